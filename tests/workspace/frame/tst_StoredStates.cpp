// Every page that edits stored data, in the real window offscreen against a
// real redis-server, meets the same hostile stored states: a name that is
// not UTF-8, a document the parser refuses, a document of another kind,
// another client writing the same field or another field of the same hash
// while the user edits, the field deleted meanwhile, the server stopped, a
// host switch in the middle. After the user's edit the test checks the exact
// bytes stored and what the user was told.
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "OtherClient.h"
#include "RedisServer.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <memory>

namespace {

enum Page { Exten, Template, DialplanExtension, DialplanContext, ConfigTree, ConfigText };
enum State {
    NotUtf8Name,
    ParserRefuses,
    OtherKind,
    SameFieldMeanwhile,
    OtherFieldMeanwhile,
    DeletedMeanwhile,
    ServerStopped,
    HostSwitch,
};

const QByteArray kDomainA = "dom-a";
const QByteArray kDomainB = "dom-b";
const QByteArray kTemplate = R"({"children":[{"name":"caller","display":"Caller","type":"string"}]})";

// What one page is, holds and does.
struct PageCase {
    NAVIGATION navigation;
    QByteArray table;       // the hash is table "@" domain
    QByteArray field;       // the field the user edits (a template: fixed)
    QByteArray ordinary;    // what the field holds
    QByteArray edited;      // ordinary after the user's edit
    QByteArray theirs;      // another client's version of the field
    QByteArray merged;      // theirs with the user's edit re-applied; empty: the page keeps theirs and asks
    QByteArray refused;     // a document this page cannot show as it is stored
    QByteArray otherKind;   // JSON of another kind; empty: the page shows any text
    const char *list;       // the name list; nullptr: no list
    const char *view;       // the view that shows the field
};

QByteArray pretty(const char *json)
{
    qz_json_value *value = qz_json_parse_string(json);
    char *text = qz_json_serialize_to_string_pretty(value);
    const QByteArray result(text);
    qz_json_free_serialized_string(text);
    qz_json_value_free(value);
    return result;
}

PageCase pageCase(Page page)
{
    switch (page) {
    case Exten:
        return {NAVIGATION_EXTEN, "cti_exten", "8001", R"({"caller":"x"})", R"({"caller":"mine"})",
                R"({"caller":"x","other":"t"})", R"({"caller":"mine","other":"t"})", R"({"caller":"x","n":1e400})",
                R"(["x"])", "listView_Exten_ID", "treeView_Exten_Attribute"};
    case Template:
        return {NAVIGATION_TEMPLATE_EXTEN, "cti_template", "ExtenTemplate", kTemplate,
                pretty(R"({"children":[{"name":"caller","display":"mine","type":"string"}]})"),
                R"({"children":[{"name":"caller","display":"Theirs","type":"string"}]})", QByteArray(),
                R"({"children":[],"n":1e400})", R"(["x"])", nullptr, "treeView_Template"};
    case DialplanExtension:
        return {NAVIGATION_DIALPLAN_EXTENSION, "cti_dialplan_extension", "8001", R"({"condition":[{"field":"x"}]})",
                R"({"condition":[{"field":"x"}],"continue":true})", R"({"condition":[{"field":"theirs"}]})",
                QByteArray(), R"({"condition":[{"field":"x"}],"n":1e400})", R"(["x"])",
                "listView_Dialplan_Extension_Name", "treeView_Dialplan_Extension"};
    case DialplanContext:
        return {NAVIGATION_DIALPLAN_CONTEXT, "cti_dialplan_context", "ctx", R"(["8001"])", "[]",
                R"(["8001","8002"])", QByteArray(), R"(["8001",1e400])", R"({"a":1})", "listView_Dialplan_Context",
                "listWidget_dialplan_context_extensions_use"};
    case ConfigTree:
        return {NAVIGATION_CONFIG_FILE, "cti_configfile", "f.conf", R"({"children":[{"node_name":"x"}]})",
                R"({"children":[{"node_name":"mine"}]})", R"({"children":[{"node_name":"theirs"}]})", QByteArray(),
                // Shown in the text form, where the tree edit cannot reach it.
                R"({"children":[{"node_name":"x"}],"n":1e400})", R"(["x"])", "listView_Config_File_Name",
                "treeView_Config_File_Attribute"};
    case ConfigText:
        return {NAVIGATION_CONFIG_FILE, "cti_configfile", "f.xml", "<a/>", "<mine/>", "<theirs/>", QByteArray(),
                // Not text: shown read-only.
                QByteArray("<a>\xff</a>"), QByteArray(), "listView_Config_File_Name", "plainTextEdit_Config_File"};
    }
    return {};
}

}  // namespace

Q_DECLARE_METATYPE(Page)
Q_DECLARE_METATYPE(State)

class TestStoredStates : public QObject
{
    Q_OBJECT

private:
    RedisServer m_redis;
    std::unique_ptr<OtherClient> m_other;
    std::unique_ptr<OrvaneWidget> m_window;

    template<typename T>
    T *child(const char *name) const
    {
        T *widget = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QByteArray hget(const QByteArray &key, const QByteArray &field) { return m_other->hget(key, field); }
    static QByteArray keyOf(const PageCase &c, const QByteArray &domain = kDomainA) { return c.table + '@' + domain; }

    // Selects host "A" or "B" in the host box.
    void selectHost(const QString &name)
    {
        auto *hosts = child<QComboBox>("comboBox_Host");
        for (int i = 0; i < hosts->count(); ++i)
            if (hosts->itemData(i).toStringList().value(0) == name)
                hosts->setCurrentIndex(i);
    }

    // Makes the field current on the page; false when it is not listed.
    bool select(const PageCase &c, const QByteArray &field)
    {
        m_window->showWidget(c.navigation);
        if (!c.list)
            return true;
        auto *list = child<QListView>(c.list);
        QAbstractItemModel *model = list->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(Qt::UserRole + 1).toByteArray() == field) {
                list->setCurrentIndex(index);
                return true;
            }
        }
        return false;
    }

    // The user's one edit on the page.
    void edit(Page page, const PageCase &c)
    {
        switch (page) {
        case Exten:
        case Template:
        case ConfigTree: {
            QAbstractItemModel *model = child<QTreeView>(c.view)->model();
            const QModelIndex cell = model->index(0, page == ConfigTree ? 0 : 1);
            if (cell.isValid() && (model->flags(cell) & Qt::ItemIsEditable))
                model->setData(cell, QStringLiteral("mine"));
            break;
        }
        case DialplanExtension: {
            auto *box = child<QCheckBox>("checkbox_Dialplan_Extension_Continue");
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
            break;
        }
        case DialplanContext: {
            auto *use = child<QListWidget>("listWidget_dialplan_context_extensions_use");
            if (use->count() > 0)
                use->setCurrentRow(0);
            QTest::mouseClick(child<QToolButton>("toolButton_dialplan_context_extensions_left"), Qt::LeftButton);
            break;
        }
        case ConfigText: {
            auto *text = child<QPlainTextEdit>("plainTextEdit_Config_File");
            if (!text->isReadOnly() && text->isVisible())
                text->setPlainText(QStringLiteral("<mine/>"));
            QTest::mouseClick(child<QToolButton>("toolButton_Submit_Xml_Config_File"), Qt::LeftButton);
            break;
        }
        }
    }

    // Whether the page's view shows anything of the field.
    bool showsSomething(Page page, const PageCase &c) const
    {
        if (page == ConfigText)
            return !child<QPlainTextEdit>(c.view)->toPlainText().isEmpty();
        if (page == DialplanContext)
            return child<QListWidget>(c.view)->count() > 0;
        return child<QTreeView>(c.view)->model()->rowCount() > 0;
    }

    // The line over the view that says why it shows the field read-only.
    QLabel *problem(const PageCase &c) const
    {
        QWidget *viewport = child<QAbstractScrollArea>(c.view)->viewport();
        for (const char *name : {"label_View_Problem", "label_Record_Problem"})
            if (auto *label = viewport->findChild<QLabel *>(QString::fromLatin1(name)))
                return label;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Page>();
        qRegisterMetaType<State>();
    }

    void init()
    {
        if (!m_redis.isRunning())
            REDIS_START(m_redis);
        qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
        m_other = std::make_unique<OtherClient>(m_redis.host(), m_redis.port());
        m_other->call({"FLUSHALL"});
        m_other->call({"HSET", "cti_host", "A", R"({"Cti-Domain":"dom-a"})"});
        m_other->call({"HSET", "cti_host", "B", R"({"Cti-Domain":"dom-b"})"});
        for (const QByteArray &domain : {kDomainA, kDomainB})
            m_other->call({"HSET", "cti_template@" + domain, "ExtenTemplate", kTemplate});
        m_other->call({"HSET", "cti_dialplan_extension@" + kDomainA, "8001", R"({"condition":[]})"});
        m_other->call({"HSET", "cti_dialplan_extension@" + kDomainA, "8002", R"({"condition":[]})"});
        MessageBox::reset();
        MessageBox::setTestMode(true);
    }

    void cleanup()
    {
        m_window.reset();
        qz_redis_set_default(nullptr);
    }

    void edits_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<State>("state");
        const QList<QPair<Page, const char *>> pages{{Exten, "extension"},
                                                      {Template, "template"},
                                                      {DialplanExtension, "dialplan extension"},
                                                      {DialplanContext, "dialplan context"},
                                                      {ConfigTree, "configuration file tree"},
                                                      {ConfigText, "configuration file text"}};
        const QList<QPair<State, const char *>> states{{NotUtf8Name, "name not UTF-8"},
                                                        {ParserRefuses, "parser refuses"},
                                                        {OtherKind, "other kind"},
                                                        {SameFieldMeanwhile, "same field meanwhile"},
                                                        {OtherFieldMeanwhile, "other field meanwhile"},
                                                        {DeletedMeanwhile, "deleted meanwhile"},
                                                        {ServerStopped, "server stopped"},
                                                        {HostSwitch, "host switch"}};
        for (const auto &page : pages) {
            for (const auto &state : states) {
                // A template's name is the program's own; text files have no other kind.
                if ((page.first == Template && state.first == NotUtf8Name)
                    || (pageCase(page.first).otherKind.isEmpty() && state.first == OtherKind))
                    continue;
                QTest::addRow("%s, %s", page.second, state.second) << page.first << state.first;
            }
        }
    }

    void edits()
    {
        QFETCH(Page, page);
        QFETCH(State, state);
        const PageCase c = pageCase(page);
        const QByteArray key = keyOf(c);
        const QByteArray field = state == NotUtf8Name ? QByteArray("\xff\xfe") : c.field;
        const QByteArray sibling = page == Template ? QByteArray("GatewayTemplate") : QByteArray("sibling");
        QByteArray before = c.ordinary;
        if (state == ParserRefuses)
            before = c.refused;
        else if (state == OtherKind)
            before = c.otherKind;
        m_other->call({"HSET", key, field, before});
        m_other->call({"HSET", key, sibling, page == ConfigText ? QByteArray("<s/>") : QByteArray("{}")});

        const QByteArray length = m_other->call({"HLEN", key});
        const QByteArray otherHost = hget(keyOf(c, kDomainB), field);

        m_window = std::make_unique<OrvaneWidget>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        selectHost(QStringLiteral("A"));
        QVERIFY(select(c, field));
        MessageBox::reset();

        switch (state) {
        case SameFieldMeanwhile:
            m_other->call({"HSET", key, field, c.theirs});
            break;
        case OtherFieldMeanwhile:
            m_other->call({"HSET", key, sibling, "{\"theirs\":1}"});
            break;
        case DeletedMeanwhile:
            m_other->call({"HDEL", key, field});
            break;
        case ServerStopped:
            m_redis.stop();
            break;
        case HostSwitch:
            selectHost(QStringLiteral("B"));
            QVERIFY2(!showsSomething(page, c), "the previous host's field is still shown");
            break;
        default:
            break;
        }
        edit(page, c);

        const QString told = MessageBox::shownTexts().join(QLatin1Char('\n'));
        switch (state) {
        case NotUtf8Name:
        case OtherFieldMeanwhile:
            QCOMPARE(hget(key, field), c.edited);
            QCOMPARE(hget(key, sibling).isEmpty(), false);
            // No second field under another spelling of the name.
            QCOMPARE(m_other->call({"HLEN", key}), length);
            QVERIFY2(told.isEmpty(), qPrintable(told));
            if (state == OtherFieldMeanwhile)
                QCOMPARE(hget(key, sibling), QByteArray("{\"theirs\":1}"));
            break;
        case ParserRefuses:
        case OtherKind:
            // Read-only, and the page says why.
            QCOMPARE(hget(key, field), before);
            QVERIFY2(told.isEmpty(), qPrintable(told));
            // The tree page of the configuration files shows such a file in
            // its text form instead, as the text it is.
            if (page != ConfigTree) {
                QLabel *label = problem(c);
                QVERIFY(label && label->isVisible());
                QVERIFY2(label->text().contains(QLatin1String("cannot"))
                             || label->text().contains(QLatin1String("read-only")),
                         qPrintable(label->text()));
            }
            break;
        case SameFieldMeanwhile:
            if (!c.merged.isEmpty()) {
                // One member changed: applied to their version.
                QCOMPARE(hget(key, field), c.merged);
                QVERIFY2(told.isEmpty(), qPrintable(told));
            } else {
                // A whole document: theirs stays, the user is asked (No by default).
                QCOMPARE(hget(key, field), c.theirs);
                QVERIFY2(told.contains(QLatin1String("was changed by someone else")), qPrintable(told));
                QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
            }
            break;
        case DeletedMeanwhile:
            QVERIFY(hget(key, field).isNull());
            QVERIFY2(told.contains(QLatin1String("deleted by someone else")), qPrintable(told));
            break;
        case ServerStopped:
            QVERIFY2(told.contains(QLatin1String("Failed to write redis")), qPrintable(told));
            break;
        case HostSwitch:
            QCOMPARE(hget(key, field), before);
            QCOMPARE(hget(keyOf(c, kDomainB), field), otherHost);
            QVERIFY2(told.isEmpty(), qPrintable(told));
            break;
        }
    }

    // A host whose record cannot be read is not selected: nothing of the
    // host shown before stays in use, and the user is told why.
    void failedHostReadSelectsNoHost_data()
    {
        QTest::addColumn<QByteArray>("record");  // null: deleted after listing
        QTest::addColumn<QString>("cause");
        QTest::newRow("deleted") << QByteArray() << "it no longer exists";
        QTest::newRow("not json") << QByteArray("Cti-Domain=dom-b") << "its record is not a JSON object";
        QTest::newRow("json of another kind") << QByteArray(R"(["dom-b"])") << "its record is not a JSON object";
    }

    void failedHostReadSelectsNoHost()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, cause);
        m_other->call({"HSET", "cti_host", "A", R"({"Cti-Domain":"dom-a","Cti-Version":"2"})"});
        m_other->call({"HSET", "cti_exten@" + kDomainA, "8001", R"({"caller":"x"})"});
        m_window = std::make_unique<OrvaneWidget>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        selectHost(QStringLiteral("A"));
        QCOMPARE(OrvaneApplication::instance()->hostKey(), QStringLiteral("A"));
        m_window->showWidget(NAVIGATION_EXTEN);
        QCOMPARE(child<QListView>("listView_Exten_ID")->model()->rowCount(), 1);

        if (record.isNull())
            m_other->call({"HDEL", "cti_host", "B"});
        else
            m_other->call({"HSET", "cti_host", "B", record});
        MessageBox::reset();
        selectHost(QStringLiteral("B"));
        QCOMPARE(MessageBox::lastText(),
                 QStringLiteral("The host B could not be read (%1); no host is selected.").arg(cause));
        QCOMPARE(child<QComboBox>("comboBox_Host")->currentIndex(), -1);
        QCOMPARE(OrvaneApplication::instance()->hostKey(), QString());
        QCOMPARE(OrvaneApplication::instance()->ctiDomain(), QString());
        QCOMPARE(m_window->ctiVersion(), QString());
        QCOMPARE(child<QListView>("listView_Exten_ID")->model()->rowCount(), 0);
    }
};

ORVANE_TEST_MAIN(TestStoredStates)
#include "tst_StoredStates.moc"
