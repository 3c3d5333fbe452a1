// The entity pages of the main window against a real redis-server: the
// shared add/del/find/update/select pattern on every page, host switches,
// the queue-dialer views, the SIP presets, the line-group upgrade, the flow
// import and the test buttons. Change notices are watched by a subscriber
// of the test's own.
#include "GeneralAttributeModel.h"
#include "KeyModel.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "RedisServer.h"
#include "TestAutoDialDialog.h"

#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QMenu>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <hiredis.h>

namespace {

// The server side of the change notices: every message on "config@*".
class NoticeWatcher
{
public:
    // A Redis connection in subscriber mode takes almost no other commands, so the watcher opens a
    // connection of its own. A failed connect returns early with m_ok still false, and a context
    // that carries an error is kept so that the destructor can free it.
    explicit NoticeWatcher(quint16 port)
    {
        m_context = redisConnect("127.0.0.1", port);
        if (!m_context || m_context->err)
            return;
        // Every later read is bounded to five seconds, so a test that waits for a notice which
        // never comes ends with an empty string instead of hanging. hiredis does not recover a
        // context after a read error, so once a time-out has happened this watcher yields nothing
        // more.
        const struct timeval timeout = {5, 0};
        redisSetTimeout(m_context, timeout);
        // redisCommand waits for the server's confirmation, so the subscription is in force when
        // the constructor returns. Redis keeps no published message for later subscribers: a
        // notice sent before this point would be lost.
        auto *reply = static_cast<redisReply *>(redisCommand(m_context, "PSUBSCRIBE config@*"));
        m_ok = reply && reply->type == REDIS_REPLY_ARRAY;
        if (reply)
            freeReplyObject(reply);
    }
    ~NoticeWatcher()
    {
        if (m_context)
            redisFree(m_context);
    }
    bool isSubscribed() const { return m_ok; }

    // The next message as "channel message"; empty on time-out.
    QString next()
    {
        // redisGetReply blocks until a pushed message arrives or the time-out strikes. After a
        // failed subscription it is not called at all, because m_ok is tested first.
        void *raw = nullptr;
        if (!m_ok || redisGetReply(m_context, &raw) != REDIS_OK || !raw)
            return QString();
        auto *reply = static_cast<redisReply *>(raw);
        QString message;
        // A pattern subscription delivers four elements: the word pmessage, the pattern, the
        // channel and the payload. Elements 2 and 3 therefore give, for example, "config@all
        // {...}". A reply of any other shape leaves the message empty, which callers can't tell
        // from a time-out.
        if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 4)
            message = QString::fromUtf8(reply->element[2]->str, int(reply->element[2]->len)) + QLatin1Char(' ')
                      + QString::fromUtf8(reply->element[3]->str, int(reply->element[3]->len));
        freeReplyObject(reply);
        return message;
    }

private:
    // Owned here and freed in the destructor. It may be null or hold a connect error, so it is
    // used for reading only when m_ok is true.
    redisContext *m_context = nullptr;
    bool m_ok = false;
};

// Values in a template are strings; the type decides what is stored. "true" with type boolean
// becomes a bare true and "hello" stays quoted, which gives the text in kGenericDefaults. Changing
// a name, value or the order here means changing that constant too.
const char kGenericTemplate[] =
    R"({"children":[{"name":"enabled","display":"enabled","type":"boolean","input_type":"boolean","value":"true"},)"
    R"({"name":"note","display":"note","type":"string","value":"hello"}]})";
// The first child has no value, so it gets a row in the tree but no member in a new record. That
// is why the QueueDialer page expects the same defaults as the pages with the generic template.
const char kQueueDialerTemplate[] =
    R"({"children":[{"name":"号码队列","display":"号码队列","type":"string","editable":true},)"
    R"({"name":"enabled","display":"enabled","type":"boolean","input_type":"boolean","value":"true"},)"
    R"({"name":"note","display":"note","type":"string","value":"hello"}]})";
// Neither G1 nor G2 has a value, so a new record gets no "line" object at all, not even an empty
// one: its expected text is just {"enabled":true}.
const char kLineGroupTemplate[] =
    R"({"children":[{"name":"line","display":"line","type":"object","children":[)"
    R"({"name":"G1","display":"G1","type":"string"},{"name":"G2","display":"G2","type":"string"}]},)"
    R"({"name":"enabled","display":"enabled","type":"boolean","input_type":"boolean","value":"true"}]})";
// The parameter group is the fourth top-level row; one label differs from its name.
QByteArray sipTemplate(bool withDisableHold)
{
    // auth-calls-acl-only has no value. A plain Add therefore leaves it out, while the presets
    // write it as false; sipPresets_data shows it landing at the end of params although its row is
    // the third here.
    QByteArray params =
        R"({"name":"auth-calls","display":"呼叫鉴权","type":"boolean","input_type":"boolean","value":"true"},)"
        R"({"name":"disable-register","display":"disable-register","type":"boolean","input_type":"boolean","value":"false"},)"
        R"({"name":"auth-calls-acl-only","display":"AUTH-CALLS-ACL-ONLY","type":"boolean","input_type":"boolean"},)";
    // This row can be left out so that a preset also meets a template that doesn't know
    // disable-hold. init() gives dom-a the row and dom-b none.
    if (withDisableHold)
        params += R"({"name":"disable-hold","display":"disable-hold","type":"boolean","input_type":"boolean","value":"false"},)";
    params += R"({"name":"apply-inbound-acl","display":"apply-inbound-acl","type":"string","value":"domains"},)"
              R"({"name":"dbname","display":"dbname","type":"string","value":"sofia_reg"})";
    // sip-port carries the string "5060" with input type integer and is expected in the record as
    // the number 5060, without quotes. The position of params matters: sipPresets reaches it as
    // row 3 instead of by its label.
    return R"({"children":[{"name":"sip-ip","display":"sip-ip","type":"string","value":"10.0.0.1"},)"
           R"({"name":"sip-port","display":"sip-port","type":"number","input_type":"integer","value":"5060"},)"
           R"({"name":"context","display":"context","type":"string","value":"public"},)"
           R"({"name":"params","display":"params","type":"object","children":[)"
           + params
           + R"(]},{"name":"enabled","display":"enabled","type":"boolean","input_type":"boolean","value":"true"}]})";
}

// Compared as exact text, so member order and the absence of spaces count as well as the values.
const QString kGenericDefaults = QStringLiteral("{\"enabled\":true,\"note\":\"hello\"}");

}  // namespace

// Each test seeds Redis through m_raw, calls open() to build the window, works the widgets by
// object name and then reads the result back through m_raw or m_server. Records must be seeded
// before open() when the test expects them in the lists from the start.
class TestEntityPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around every data row, not just once per test function,
    // so each row starts with an emptied database and a new window.
    void init();
    void cleanup();

    void addShowsAndEdits_data();
    void addShowsAndEdits();
    void addExisting_data();
    void addExisting();
    void findWholeTextAnyCase_data();
    void findWholeTextAnyCase();
    void deleteAsks_data();
    void deleteAsks();
    void updatePublishes_data();
    void updatePublishes();
    void hostSwitchRetargets_data();
    void hostSwitchRetargets();

    void extenReturnAddsAndKeepsBlanks();
    void queueDialerViews();
    void sipPresets_data();
    void sipPresets();
    void sipPresetOnExistingName();
    void sipFindFallsBackToAttributes();
    void upgradeLineGroup_data();
    void upgradeLineGroup();
    void upgradeRereadsShownRecord();
    void flowImport_data();
    void flowImport();
    void flowSelectionShowsText();
    void testButtons_data();
    void testButtons();

    void deletedMeanwhileIsReportedNotRecreated();
    void recordOfAnotherKind_data();
    void recordOfAnotherKind();
    void undecodableFieldName();
    void sipExternalPresetFormatsCleanly();
    void queueDialerViewShownTwiceReadsOnce();
    void readOnlyUserWritesNothing_data();
    void readOnlyUserWritesNothing();

private:
    // withFlow adds the Flow page, which has no template defaults. updateOnly leaves just the
    // pages whose Row has the update flag set.
    void addPageRows(bool withFlow, bool updateOnly);
    // host is the index in the host combo box: 0 for A with domain dom-a, 1 for B with domain
    // dom-b.
    void open(int host = 0);
    // Returns an empty string for a field that doesn't exist as well as for one stored empty.
    // Tests that expect an empty result rely on the first meaning.
    QString hget(const QString &key, const QString &field);
    void hset(const QString &key, const QString &field, const QByteArray &value);
    void seedTemplates(const QString &domain, bool sipWithDisableHold);
    // Confirms that nothing was published before this point.
    void expectNoNotice(NoticeWatcher &watcher);
    // Looks only at direct children of parent, so a nested attribute needs its group's index
    // passed in. Without a match the index is invalid, and so is the siblingAtColumn() taken from
    // it.
    QModelIndex rowByLabel(QAbstractItemModel *model, const QString &label, const QModelIndex &parent = QModelIndex());

    template <typename T>
    T *child(const QString &name)
    {
        // Widgets are looked up by object name and type below the window. A wrong name gives null,
        // and many callers use the result at once, so the warning is what names the culprit in the
        // log before the crash.
        T *widget = m_window->findChild<T *>(name);
        if (!widget)
            qWarning("no widget %s", qPrintable(name));
        return widget;
    }
    QString findButtonName(const QString &word) const
    {
        // The SIP page's button has a name of its own, since its search also covers attributes.
        // For any other word the name is put together, for example "Exten" gives
        // toolButton_Find_Exten.
        return word == QLatin1String("SipProfile") ? QStringLiteral("toolButton_Find_SipProfile_And_Attribute")
                                                   : QStringLiteral("toolButton_Find_") + word;
    }

    RedisServer m_server;
    // A second connection beside the program's default one. What the tests read and write here
    // doesn't pass through the code under test, and it keeps its full rights when the program logs
    // in as a restricted user.
    redisContext *m_raw = nullptr;
    QScopedPointer<OrvaneWidget> m_window;
    // Holds the file that flowImport writes; the directory goes away with the test object.
    QTemporaryDir m_dir;
};

void TestEntityPages::initTestCase()
{
    REDIS_START(m_server);
    QVERIFY(m_dir.isValid());
}

void TestEntityPages::init()
{
    // A server that is no longer running is started again, so one row that loses it doesn't take
    // the following rows down too.
    if (!m_server.isRunning())
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // Has to come before the seeding below. It empties the databases but leaves ACL users in
    // place, so the viewer of readOnlyUserWritesNothing outlives its row.
    m_server.cli({QStringLiteral("FLUSHALL")});
    // The default connection is set anew for each row. This also replaces the restricted login
    // that readOnlyUserWritesNothing makes the default.
    qz_redis_set_default(qz_redis_create("127.0.0.1", m_server.port(), "", 0, 1000));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    m_raw = redisConnect("127.0.0.1", m_server.port());
    QVERIFY(m_raw && !m_raw->err);
    // Texts, counts and prepared answers of these dialogs are held outside the test object. Left
    // over from the previous row they would spoil checks such as shownCount() being 0 or
    // askedCount() being 1.
    MessageBox::reset();
    FileDialog::reset();
    InputDialog::reset();

    // Host A has a Cti-Version, so its host key is its name; B's is its domain.
    hset("cti_host", "A", R"({"Cti-Domain":"dom-a","Domain":"a.example","Cti-Version":"3.1"})");
    // Both hosts must exist before open(), which expects exactly two entries in the host combo
    // box.
    hset("cti_host", "B", R"({"Cti-Domain":"dom-b","Domain":"b.example"})");
    seedTemplates(QStringLiteral("dom-a"), true);
    seedTemplates(QStringLiteral("dom-b"), false);
}

void TestEntityPages::cleanup()
{
    // The window goes first, while the connections it was used with still exist. Clearing m_raw
    // after the free keeps a later cleanup() from freeing the same connection twice.
    m_window.reset();
    if (m_raw)
        redisFree(m_raw);
    m_raw = nullptr;
}

namespace {

int commandCalls(RedisServer &server, const QString &command)
{
    // The section has lines such as "cmdstat_hget:calls=3,usec=...". Redis lists no line for a
    // command not called since the last reset, hence 0 without a match. The colon in the pattern
    // keeps "hset" from matching the line of "hsetnx". The count covers all connections, so a test
    // must not issue the counted command itself between the reset and this call.
    const QString info = server.cli({QStringLiteral("INFO"), QStringLiteral("commandstats")});
    const QRegularExpression pattern(QStringLiteral("cmdstat_%1:calls=(\\d+)").arg(command));
    const QRegularExpressionMatch match = pattern.match(info);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Global because a Qt message handler is a plain function pointer and can't capture anything. The
// user clears it before installing the handler.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Other message types are dropped, and nothing is passed on to the handler that was there
    // before. While this one is installed the log stays silent, so keep that stretch short.
    if (type == QtWarningMsg)
        g_warnings << text;
}

}  // namespace

// A record another administrator deleted while it is still listed: selecting
// it says so, writes nothing and drops the row.
void TestEntityPages::deletedMeanwhileIsReportedNotRecreated()
{
    hset(QStringLiteral("cti_exten@dom-a"), QStringLiteral("8001"), "{}");
    hset(QStringLiteral("cti_exten@dom-a"), QStringLiteral("8002"), "{}");
    open();
    m_window->showWidget(NAVIGATION_EXTEN);
    auto *list = child<QListView>(QStringLiteral("listView_Exten_ID"));
    auto *keys = static_cast<KeyModel *>(list->model());
    QCOMPARE(keys->rowCount(), 2);
    m_server.cli({QStringLiteral("HDEL"), QStringLiteral("cti_exten@dom-a"), QStringLiteral("8001")});
    // The reset comes after the records were seeded with HSET and the window was opened. From here
    // the counters show only what the selection causes.
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("RESETSTAT")});
    // The row is found through the key list, not assumed. Setting the current index runs the
    // selection code before it returns, so the message can be checked on the next line.
    list->setCurrentIndex(keys->index(keys->keys().indexOf(QStringLiteral("8001")), 0));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("8001 no longer exists"));
    QCOMPARE(m_server.cli({QStringLiteral("HEXISTS"), QStringLiteral("cti_exten@dom-a"), QStringLiteral("8001")}),
             QStringLiteral("0"));
    // HEXISTS alone would miss a write that was undone again; the counters show that neither form
    // of the hash write was even tried.
    QCOMPARE(commandCalls(m_server, QStringLiteral("hset")) + commandCalls(m_server, QStringLiteral("hsetnx")), 0);
    // The row may go only when the event loop runs, after the selection signal has been dealt
    // with. QTRY_COMPARE keeps processing events until the list matches or its time-out ends.
    QTRY_COMPARE(keys->keys(), QStringList{QStringLiteral("8002")});
}

// A record holding JSON of another kind, or text that is not JSON, is left
// alone on selection and explained over the tree; the first can be replaced
// with defaults when the user confirms.
void TestEntityPages::recordOfAnotherKind_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("replaceable");
    // Valid JSON of the wrong kind offers the replace button; text that can't be parsed gets the
    // explanation alone.
    QTest::newRow("JSON array") << R"(["8002","Sales 1",30])" << true;
    QTest::newRow("not JSON") << "Sales 1; 8002" << false;
}

void TestEntityPages::recordOfAnotherKind()
{
    QFETCH(QString, value);
    QFETCH(bool, replaceable);
    hset(QStringLiteral("cti_exten@dom-a"), QStringLiteral("8001"), value.toUtf8());
    open();
    m_window->showWidget(NAVIGATION_EXTEN);
    // isVisible() is false for every child of a window that isn't shown. Without this call the
    // checks on the label and the button would say nothing about the page.
    m_window->show();
    auto *list = child<QListView>(QStringLiteral("listView_Exten_ID"));
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("RESETSTAT")});
    list->setCurrentIndex(list->model()->index(0, 0));
    // A normal selection fills in the template's missing values and writes the record back. Here
    // the value must stay as it was, byte for byte, and the HSET counter shows that it wasn't
    // rewritten with the same text either.
    QCOMPARE(hget(QStringLiteral("cti_exten@dom-a"), QStringLiteral("8001")), value);
    QCOMPARE(commandCalls(m_server, QStringLiteral("hset")), 0);
    QCOMPARE(MessageBox::shownCount(), 0);
    auto *label = child<QLabel>(QStringLiteral("label_Record_Problem"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QVERIFY2(label->text().startsWith(QStringLiteral("8001 holds")) && label->text().contains(value),
             qPrintable(label->text()));
    auto *replace = child<QPushButton>(QStringLiteral("pushButton_Record_Replace"));
    QCOMPARE(replace->isVisible(), replaceable);
    if (!replaceable)
        return;
    // The refusal is tried first, because after a confirmed replacement there would be no old
    // value left to compare with.
    MessageBox::setNextAnswer(QMessageBox::No);
    replace->click();
    QCOMPARE(hget(QStringLiteral("cti_exten@dom-a"), QStringLiteral("8001")), value);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    replace->click();
    QCOMPARE(MessageBox::lastText(),
             QStringLiteral("Replace 8001 with the template's defaults? What it holds now is lost."));
    QCOMPARE(hget(QStringLiteral("cti_exten@dom-a"), QStringLiteral("8001")), kGenericDefaults);
    // The label must also go once the record has become a normal one, or it would go on covering
    // the tree.
    QVERIFY(!label->isVisible());
}

// A field name that is not UTF-8 (GBK, written by another tool) is listed
// recognisably and its own bytes are read, edited and deleted.
void TestEntityPages::undecodableFieldName()
{
    const QByteArray gbk("\xC4\xE3\xBA\xC3");  // "你好" in GBK
    const QByteArray key("cti_exten@dom-a");
    // The hset() helper takes a QString and would store UTF-8. Here the four raw bytes go in
    // through %b, which takes a pointer and a length and leaves the bytes as they are.
    auto *reply = static_cast<redisReply *>(redisCommand(m_raw, "HSET %b %b %b", key.constData(), size_t(key.size()),
                                                         gbk.constData(), size_t(gbk.size()), "{}", size_t(2)));
    QVERIFY(reply);
    freeReplyObject(reply);
    open();
    m_window->showWidget(NAVIGATION_EXTEN);
    auto *list = child<QListView>(QStringLiteral("listView_Exten_ID"));
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_Exten"));
    auto *tree = child<QTreeView>(QStringLiteral("treeView_Exten_Attribute"));
    // Each byte that can't be decoded is shown as a backslash, x and two hex digits, so the four
    // bytes become sixteen characters. The doubled backslashes are only C++ escaping.
    const QString shown = QStringLiteral("\\xC4\\xE3\\xBA\\xC3");
    QCOMPARE(list->model()->index(0, 0).data().toString(), shown);
    list->setCurrentIndex(list->model()->index(0, 0));
    QCOMPARE(name->text(), shown);
    // Reads the field by its raw bytes, since hget() would encode the name as UTF-8 and miss it. A
    // missing field gives an empty array.
    auto rawGet = [&] {
        auto *r = static_cast<redisReply *>(redisCommand(m_raw, "HGET %b %b", key.constData(), size_t(key.size()),
                                                         gbk.constData(), size_t(gbk.size())));
        const QByteArray text = r && r->type == REDIS_REPLY_STRING ? QByteArray(r->str, int(r->len)) : QByteArray();
        if (r)
            freeReplyObject(r);
        return text;
    };
    // The defaults went into the real field; no field with a mangled name.
    QCOMPARE(rawGet(), kGenericDefaults.toUtf8());
    // Had the write used the displayed name as the field, there would now be two fields: the
    // original and one named with the escaped text. One field proves that the displayed name was
    // mapped back to its bytes.
    QCOMPARE(m_server.cli({QStringLiteral("HLEN"), QStringLiteral("cti_exten@dom-a")}), QStringLiteral("1"));
    auto *attributes = tree->model();
    QVERIFY(attributes->setData(rowByLabel(attributes, "note").siblingAtColumn(1), QStringLiteral("edited")));
    QCOMPARE(rawGet(), QByteArray(R"({"enabled":true,"note":"edited"})"));
    QCOMPARE(m_server.cli({QStringLiteral("HLEN"), QStringLiteral("cti_exten@dom-a")}), QStringLiteral("1"));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    // The line edit holds the escaped text, so deletion has to find the raw bytes as well. Sending
    // the text itself to HDEL would remove nothing and leave the length at 1.
    child<QToolButton>(QStringLiteral("toolButton_Del_Exten"))->click();
    QCOMPARE(m_server.cli({QStringLiteral("HLEN"), QStringLiteral("cti_exten@dom-a")}), QStringLiteral("0"));
    QCOMPARE(list->model()->rowCount(), 0);
}

// The "external" preset puts the profile name into dbname only, without
// the formatter's warnings about missing arguments.
void TestEntityPages::sipExternalPresetFormatsCleanly()
{
    open();
    m_window->showWidget(NAVIGATION_SIP);
    child<QLineEdit>(QStringLiteral("lineEdit_SipProfile"))->setText(QStringLiteral("ext1"));
    g_warnings.clear();
    // The handler is in place only around the call under test and is put back before the first
    // check. A failing QVERIFY2 returns from the function, so restoring it later could leave it
    // installed for the tests that follow.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    m_window->addSipProfileExternal();
    qInstallMessageHandler(previous);
    // Qt starts its complaint with "QString::arg" when arg() finds no place marker left in the
    // text. Other warnings collected in the meantime are ignored here.
    QVERIFY2(g_warnings.filter(QStringLiteral("QString::arg")).isEmpty(), qPrintable(g_warnings.join('\n')));
    const QString stored = hget(QStringLiteral("cti_sip_profile@dom-a"), QStringLiteral("ext1"));
    // The name goes between "file:" and "?mode": with ext1 typed, dbname ends in
    // file:ext1?mode=memory&cache=shared. The inbound value checked below is fixed and doesn't
    // depend on the name.
    QVERIFY2(stored.contains(QStringLiteral("\"dbname\":\"sqlite://memory://file:ext1?mode=memory&cache=shared\"")),
             qPrintable(stored));
    QVERIFY2(stored.contains(QStringLiteral("\"apply-inbound-acl\":\"inbound\"")), qPrintable(stored));
}

// Showing the same queue-dialer view twice must not read each selection twice.
void TestEntityPages::queueDialerViewShownTwiceReadsOnce()
{
    const QString table = QStringLiteral("cti_queue_dialer_task@dom-a");
    hset(table, "t1", kGenericDefaults.toUtf8());
    hset(table, "t2", kGenericDefaults.toUtf8());
    open();
    auto *list = child<QListView>(QStringLiteral("listView_QueueDialer_Name"));
    m_window->showWidget(NAVIGATION_QUEUE_DIALER);
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("RESETSTAT")});
    list->setCurrentIndex(list->model()->index(0, 0));
    // The cost of one selection is measured, not written down as a number, so the test holds
    // however many reads a selection needs. The check that it is above zero keeps the final
    // comparison from passing as 0 against 0.
    const int once = commandCalls(m_server, QStringLiteral("hget"));
    QVERIFY(once > 0);
    m_window->showWidget(NAVIGATION_QUEUE_DIALER);
    m_window->showWidget(NAVIGATION_QUEUE_DIALER);
    // Showing the view may read from Redis itself. Resetting afterwards leaves only the reads of
    // the second selection in the count. If each showing connected the selection code once more,
    // this count would be a multiple of the first.
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("RESETSTAT")});
    // Another row than before, because setting the index that is already current emits no signal
    // and would read nothing.
    list->setCurrentIndex(list->model()->index(1, 0));
    QCOMPARE(commandCalls(m_server, QStringLiteral("hget")), once);
}

void TestEntityPages::seedTemplates(const QString &domain, bool sipWithDisableHold)
{
    const QString key = QStringLiteral("cti_template@") + domain;
    // These six pages can share one template because the tests look only at the enabled and note
    // rows there. The three templates stored below differ in structure and are needed by tests of
    // their own page.
    for (const char *name : {"ExtenTemplate", "GatewayTemplate", "AcdTemplate", "LineTemplate",
                             "ScheduleDialerTemplate", "QcTemplate"})
        hset(key, QString::fromLatin1(name), kGenericTemplate);
    hset(key, QStringLiteral("QueueDialerTemplate"), kQueueDialerTemplate);
    hset(key, QStringLiteral("LineGroupTemplate"), kLineGroupTemplate);
    hset(key, QStringLiteral("SipTemplate"), sipTemplate(sipWithDisableHold));
}

void TestEntityPages::open(int host)
{
    m_window.reset(new OrvaneWidget);
    auto *hosts = child<QComboBox>(QStringLiteral("comboBox_Host"));
    // A failed check in a helper marks the test as failed but returns only from the helper; the
    // calling test goes on with its next line.
    QVERIFY(hosts && hosts->count() == 2);
    // If this index is already current the call emits nothing. The domain check below therefore
    // matters for host 0 as well: it proves that the window selected that host when it was built.
    hosts->setCurrentIndex(host);
    QCOMPARE(OrvaneApplication::instance()->ctiDomain(), host == 0 ? QStringLiteral("dom-a") : QStringLiteral("dom-b"));
}

QString TestEntityPages::hget(const QString &key, const QString &field)
{
    const QByteArray k = key.toUtf8();
    const QByteArray f = field.toUtf8();
    // The %b arguments carry lengths, so blanks, quotes and non-ASCII names reach the server
    // unchanged. With %s the text would end at the first zero byte.
    auto *reply = static_cast<redisReply *>(
        redisCommand(m_raw, "HGET %b %b", k.constData(), size_t(k.size()), f.constData(), size_t(f.size())));
    QString text;
    // A missing field comes back as a nil reply and a refused command as an error reply; both
    // leave the text empty.
    if (reply && reply->type == REDIS_REPLY_STRING)
        text = QString::fromUtf8(reply->str, int(reply->len));
    if (reply)
        freeReplyObject(reply);
    return text;
}

void TestEntityPages::hset(const QString &key, const QString &field, const QByteArray &value)
{
    const QByteArray k = key.toUtf8();
    const QByteArray f = field.toUtf8();
    auto *reply = static_cast<redisReply *>(redisCommand(m_raw, "HSET %b %b %b", k.constData(), size_t(k.size()),
                                                         f.constData(), size_t(f.size()), value.constData(),
                                                         size_t(value.size())));
    // HSET answers with the number of fields added, so 1 for a new field and 0 for an overwritten
    // one. Both are integers and pass; an error reply does not.
    QVERIFY(reply && reply->type == REDIS_REPLY_INTEGER);
    freeReplyObject(reply);
}

void TestEntityPages::expectNoNotice(NoticeWatcher &watcher)
{
    // Redis delivers messages to one subscriber in the order they were published. If the program
    // had sent a notice earlier, next() would return that one instead of the mark, so the absence
    // is proved without waiting for a time-out. Notices a test does expect must be read before
    // this call.
    auto *reply = static_cast<redisReply *>(redisCommand(m_raw, "PUBLISH config@sentinel mark"));
    QVERIFY(reply);
    freeReplyObject(reply);
    QCOMPARE(watcher.next(), QStringLiteral("config@sentinel mark"));
}

QModelIndex TestEntityPages::rowByLabel(QAbstractItemModel *model, const QString &label, const QModelIndex &parent)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // Compares the displayed text, which may differ from the attribute's name: auth-calls is
        // found only by its display label. The first match wins.
        if (index.data().toString() == label)
            return index;
    }
    return QModelIndex();
}

// word, table, list view, navigation code, record text after Add with the test templates.
void TestEntityPages::addPageRows(bool withFlow, bool updateOnly)
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("listName");
    QTest::addColumn<int>("navigation");
    QTest::addColumn<QString>("defaults");

    // update marks the pages whose update button publishes a change notice. defaults is the record
    // text expected after Add, written against the templates that init() stores for dom-a.
    struct Row {
        const char *word, *table, *list;
        NAVIGATION navigation;
        bool update;
        QString defaults;
    };
    // Includes disable-hold, because dom-a's template has it, and leaves out auth-calls-acl-only,
    // which has no value there. A test that compares with this text must run on host A.
    const QString sipDefaults = QStringLiteral(
        "{\"sip-ip\":\"10.0.0.1\",\"sip-port\":5060,\"context\":\"public\",\"params\":{\"auth-calls\":true,"
        "\"disable-register\":false,\"disable-hold\":false,\"apply-inbound-acl\":\"domains\",\"dbname\":\"sofia_reg\"},"
        "\"enabled\":true}");
    const Row rows[] = {
        {"Exten", "cti_exten", "listView_Exten_ID", NAVIGATION_EXTEN, false, kGenericDefaults},
        {"Gateway", "cti_gateway", "listView_Gateway_Name", NAVIGATION_GATEWAY, false, kGenericDefaults},
        {"SipProfile", "cti_sip_profile", "listView_SipProfile", NAVIGATION_SIP, false, sipDefaults},
        {"Acd", "cti_acd", "listView_Acd_Name", NAVIGATION_ACD, true, kGenericDefaults},
        {"Line", "cti_line", "listView_Line_Name", NAVIGATION_LINE, true, kGenericDefaults},
        {"LineGroup", "cti_line_group", "listView_LineGroup_Name", NAVIGATION_LINE_GROUP, true,
         QStringLiteral("{\"enabled\":true}")},
        {"QueueDialer", "cti_queue_dialer_task", "listView_QueueDialer_Name", NAVIGATION_QUEUE_DIALER, true,
         kGenericDefaults},
        {"ScheduleDialer", "cti_schedule_dialer_config", "listView_ScheduleDialer_Name", NAVIGATION_SCHEDULE_DIALER,
         true, kGenericDefaults},
        {"Flow", "cti_robot_flow", "listView_Flow_Name", NAVIGATION_FLOW, true, QString()},
        {"QcGroup", "cti_rt_call_qc_keyword", "listView_QcGroup_Name", NAVIGATION_QC, true, kGenericDefaults},
    };
    for (const Row &row : rows) {
        // With (false, false) nine of the ten rows remain, all but Flow. With (true, true) it is
        // seven: Exten, Gateway and SipProfile drop out because their update flag is false.
        if ((!withFlow && QLatin1String(row.word) == QLatin1String("Flow")) || (updateOnly && !row.update))
            continue;
        // The word doubles as the row's name in the test report and as part of the widget names.
        // Flow passes a null text for defaults; the tests that include Flow don't fetch that
        // column.
        QTest::newRow(row.word) << QString::fromLatin1(row.word) << QString::fromLatin1(row.table)
                                << QString::fromLatin1(row.list) << int(row.navigation) << row.defaults;
    }
}

void TestEntityPages::addShowsAndEdits_data()
{
    // Flow is left out: its Add button asks for a file and a name instead of taking the line
    // edit's text, which flowImport covers.
    addPageRows(false, false);
}

void TestEntityPages::addShowsAndEdits()
{
    QFETCH(QString, word);
    QFETCH(QString, table);
    QFETCH(QString, listName);
    QFETCH(int, navigation);
    QFETCH(QString, defaults);
    open();
    m_window->showWidget(NAVIGATION(navigation));
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_") + word);
    auto *list = child<QListView>(listName);
    auto *tree = child<QTreeView>(QStringLiteral("treeView_%1_Attribute").arg(word));
    QVERIFY(name && list && tree);

    name->clear();
    child<QToolButton>(QStringLiteral("toolButton_Add_") + word)->click();
    QCOMPARE(list->model()->rowCount(), 0);
    // focusWidget() tells which child last had the focus set on it, even while the window is
    // hidden or inactive, so this works without showing the window. The cast is there because
    // QCOMPARE needs both sides to have the same type.
    QCOMPARE(m_window->focusWidget(), static_cast<QWidget *>(name));

    name->setText(QStringLiteral("n1"));
    child<QToolButton>(QStringLiteral("toolButton_Add_") + word)->click();
    const QString key = table + QStringLiteral("@dom-a");
    // The new record is shown, so the template's defaults are stored.
    QCOMPARE(hget(key, QStringLiteral("n1")), defaults);
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("n1"));
    QCOMPARE(MessageBox::shownCount(), 0);

    // Every boolean shows its check box at once.
    QAbstractItemModel *attributes = tree->model();
    const QModelIndex enabled = rowByLabel(attributes, QStringLiteral("enabled"));
    QVERIFY(enabled.isValid());
    // A persistent editor is open without a click. Only the value column has it; the label in
    // column 0 is used just to find the row.
    QVERIFY(tree->isPersistentEditorOpen(enabled.siblingAtColumn(1)));
    const QModelIndex note = rowByLabel(attributes, QStringLiteral("note"));
    // The SIP and line-group templates have no note row. On those pages the index is invalid and
    // the check is skipped.
    if (note.isValid())
        QVERIFY(!tree->isPersistentEditorOpen(note.siblingAtColumn(1)));

    // An edit goes to the same record at once.
    QVERIFY(attributes->setData(enabled.siblingAtColumn(1), false, Qt::EditRole));
    QString edited = defaults;
    // Works on the expected text, so the whole record is compared after the edit:
    // {"enabled":true,"note":"hello"} must become {"enabled":false,"note":"hello"} with nothing
    // else moved or lost. The pattern occurs once in each page's defaults.
    edited.replace(QStringLiteral("\"enabled\":true"), QStringLiteral("\"enabled\":false"));
    QCOMPARE(hget(key, QStringLiteral("n1")), edited);
}

void TestEntityPages::addExisting_data()
{
    addPageRows(false, false);
}

void TestEntityPages::addExisting()
{
    QFETCH(QString, word);
    QFETCH(QString, table);
    QFETCH(QString, listName);
    QFETCH(int, navigation);
    const QString key = table + QStringLiteral("@dom-a");
    // The second record shows whether the wrong row was selected: showing it would fill in
    // defaults and change its text.
    hset(key, QStringLiteral("first"), R"({"note":"kept"})");
    hset(key, QStringLiteral("taken"), R"({"note":"mine"})");
    open();
    m_window->showWidget(NAVIGATION(navigation));
    auto *list = child<QListView>(listName);

    child<QLineEdit>(QStringLiteral("lineEdit_") + word)->setText(QStringLiteral("taken"));
    child<QToolButton>(QStringLiteral("toolButton_Add_") + word)->click();
    QCOMPARE(MessageBox::shownTexts(), QStringList{"taken already existed"});
    QCOMPARE(list->model()->rowCount(), 2);
    // The existing record is selected; showing it fills only what is missing.
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("taken"));
    // Only the beginning is compared, since values missing from the record, such as enabled, are
    // added behind the member that was there. The note must keep "mine" and not get the template's
    // value.
    QVERIFY(hget(key, QStringLiteral("taken")).startsWith(QStringLiteral("{\"note\":\"mine\"")));
    QCOMPARE(hget(key, QStringLiteral("first")), QStringLiteral("{\"note\":\"kept\"}"));
}

void TestEntityPages::findWholeTextAnyCase_data()
{
    addPageRows(true, false);
}

void TestEntityPages::findWholeTextAnyCase()
{
    QFETCH(QString, word);
    QFETCH(QString, table);
    QFETCH(QString, listName);
    QFETCH(int, navigation);
    const QString key = table + QStringLiteral("@dom-a");
    // "abcd" comes first: a prefix or part match would take it.
    hset(key, QStringLiteral("xyz"), "{}");
    // Matches any search for "ab" or "abc" that accepts a prefix or a part, so finding it selected
    // would show that the search isn't for the whole text.
    hset(key, QStringLiteral("abcd"), "{}");
    hset(key, QStringLiteral("abc"), "{}");
    open();
    m_window->showWidget(NAVIGATION(navigation));
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_") + word);
    auto *list = child<QListView>(listName);
    auto *find = child<QToolButton>(findButtonName(word));

    name->setText(QStringLiteral("ABC"));
    find->click();
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("abc"));
    // The line edit takes over the stored spelling, so "ABC" turns into "abc". A later Delete or
    // Update that reads the field then uses the real key.
    QCOMPARE(name->text(), QStringLiteral("abc"));

    name->setText(QStringLiteral("ab"));
    find->click();
    // "ab" equals no key. The selection from the first search stays and, as the count at the end
    // shows, no message appears.
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("abc"));

    name->clear();
    find->click();
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("abc"));
    QCOMPARE(m_window->focusWidget(), static_cast<QWidget *>(name));
    QCOMPARE(MessageBox::shownCount(), 0);
}

void TestEntityPages::deleteAsks_data()
{
    addPageRows(true, false);
}

void TestEntityPages::deleteAsks()
{
    QFETCH(QString, word);
    QFETCH(QString, table);
    QFETCH(QString, listName);
    QFETCH(int, navigation);
    const QString key = table + QStringLiteral("@dom-a");
    hset(key, QStringLiteral("abc"), R"({"note":"x"})");
    open();
    m_window->showWidget(NAVIGATION(navigation));
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_") + word);
    auto *list = child<QListView>(listName);
    auto *del = child<QToolButton>(QStringLiteral("toolButton_Del_") + word);

    // Only the name is typed and no row is selected by the test: the delete button goes by the
    // line edit.
    name->setText(QStringLiteral("abc"));
    // The answer has to be set before the click, because the question is asked inside it. No comes
    // first so that record and row can be seen to survive a refusal.
    MessageBox::setNextAnswer(QMessageBox::No);
    del->click();
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Are you sure to delete abc ?"));
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
    QCOMPARE(MessageBox::lastTitle(), QString());
    QCOMPARE(hget(key, QStringLiteral("abc")), QStringLiteral("{\"note\":\"x\"}"));
    QCOMPARE(list->model()->rowCount(), 1);

    MessageBox::setNextAnswer(QMessageBox::Yes);
    del->click();
    QCOMPARE(hget(key, QStringLiteral("abc")), QString());
    QCOMPARE(list->model()->rowCount(), 0);

    // Clears the two questions asked above; otherwise the count of 0 below could not hold. With an
    // empty name nothing is asked and the line edit gets the focus.
    MessageBox::reset();
    name->clear();
    del->click();
    QCOMPARE(MessageBox::shownCount(), 0);
    QCOMPARE(m_window->focusWidget(), static_cast<QWidget *>(name));
}

void TestEntityPages::updatePublishes_data()
{
    addPageRows(true, true);
}

void TestEntityPages::updatePublishes()
{
    QFETCH(QString, word);
    QFETCH(QString, table);
    QFETCH(int, navigation);
    open();
    m_window->showWidget(NAVIGATION(navigation));
    // Subscribed after the window is open but before the first click, so the watcher sees what the
    // button sends and nothing from start-up.
    NoticeWatcher watcher(m_server.port());
    QVERIFY(watcher.isSubscribed());
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_") + word);
    auto *update = child<QToolButton>(QStringLiteral("toolButton_Update_") + word);
    QCOMPARE(update->text(), QStringLiteral("更新"));

    name->clear();
    update->click();
    QCOMPARE(m_window->focusWidget(), static_cast<QWidget *>(name));
    expectNoNotice(watcher);

    // The name need not exist; a quote and a backslash arrive escaped.
    name->setText(QStringLiteral("t \"1\"\\"));
    update->click();
    // The typed text is t, a blank, "1" in quotes and a backslash. In the JSON each quote becomes
    // \" and the backslash becomes \\, so the message stays parseable. The channel is the current
    // host's domain, and %1 takes the table without its "@dom-a" part.
    QCOMPARE(watcher.next(), QStringLiteral("config@dom-a {\"type\":\"config_change\",\"table\":\"%1\",\"key\":"
                                            "\"t \\\"1\\\"\\\\\"}")
                                 .arg(table));
    QCOMPARE(MessageBox::shownCount(), 0);
}

void TestEntityPages::hostSwitchRetargets_data()
{
    addPageRows(false, false);
}

void TestEntityPages::hostSwitchRetargets()
{
    QFETCH(QString, word);
    QFETCH(QString, table);
    QFETCH(QString, listName);
    QFETCH(int, navigation);
    // The names differ per host, so the list's text alone tells which hash it was read from.
    hset(table + QStringLiteral("@dom-a"), QStringLiteral("in-a"), "{}");
    hset(table + QStringLiteral("@dom-b"), QStringLiteral("in-b"), "{}");
    open();
    m_window->showWidget(NAVIGATION(navigation));
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_") + word);
    auto *list = child<QListView>(listName);
    auto *tree = child<QTreeView>(QStringLiteral("treeView_%1_Attribute").arg(word));
    name->setText(QStringLiteral("in-a"));
    child<QToolButton>(findButtonName(word))->click();
    // The tree has to be filled before the switch. Otherwise finding it empty afterwards would
    // prove nothing.
    QVERIFY(tree->model()->rowCount() > 0);

    child<QComboBox>(QStringLiteral("comboBox_Host"))->setCurrentIndex(1);
    QCOMPARE(OrvaneApplication::instance()->ctiDomain(), QStringLiteral("dom-b"));
    // The page is shown again after the switch, as the navigation would do it. The list must then
    // hold B's single record and the tree none of A's attributes.
    m_window->showWidget(NAVIGATION(navigation));
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("in-b"));
    QCOMPARE(tree->model()->rowCount(), 0);

    // A page could display B and still write to the hash it was set up with. Adding a record shows
    // where the writes go: n2 must turn up in dom-b only.
    name->setText(QStringLiteral("n2"));
    child<QToolButton>(QStringLiteral("toolButton_Add_") + word)->click();
    QVERIFY(!hget(table + QStringLiteral("@dom-b"), QStringLiteral("n2")).isEmpty());
    QCOMPARE(hget(table + QStringLiteral("@dom-a"), QStringLiteral("n2")), QString());
    // The attribute model holds the hash that later edits go to, so it must have followed the
    // switch too.
    QCOMPARE(static_cast<GeneralAttributeModel *>(tree->model())->hashKey(), table + QStringLiteral("@dom-b"));
}

void TestEntityPages::extenReturnAddsAndKeepsBlanks()
{
    open();
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_Exten"));
    name->setText(QStringLiteral(" 8001 "));
    QTest::keyClick(name, Qt::Key_Return);
    // The field name keeps both blanks, so " 8001 " and "8001" are different records. The SIP
    // presets trim their name instead; see sipPresets.
    QCOMPARE(hget(QStringLiteral("cti_exten@dom-a"), QStringLiteral(" 8001 ")), kGenericDefaults);
    QCOMPARE(hget(QStringLiteral("cti_exten@dom-a"), QStringLiteral("8001")), QString());
}

void TestEntityPages::queueDialerViews()
{
    // One table with three hashes, told apart by what follows the "@": the domain, the word
    // template, or the host key A. The note in each record names its hash, so a value left over
    // from another view is noticed although t1 exists in two of them.
    const QString table = QStringLiteral("cti_queue_dialer_task@");
    hset(table + "dom-a", "t1", R"({"note":"domain"})");
    hset(table + "dom-a", "t2", R"({"note":"domain"})");
    hset(table + "template", "t1", R"({"note":"template"})");
    hset(table + "A", "h1", R"({"note":"host"})");
    open();
    auto *list = child<QListView>(QStringLiteral("listView_QueueDialer_Name"));
    auto *tree = child<QTreeView>(QStringLiteral("treeView_QueueDialer_Attribute"));
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_QueueDialer"));
    auto *update = child<QToolButton>(QStringLiteral("toolButton_Update_QueueDialer"));
    auto *attributes = static_cast<GeneralAttributeModel *>(tree->model());
    // Unlike the other lists, this one has no model until one of the three views has been shown.
    QVERIFY(!list->model());
    NoticeWatcher watcher(m_server.port());
    QVERIFY(watcher.isSubscribed());
    // Looks the row up on each call, because changing the view rebuilds the tree and an index kept
    // from before would no longer be valid.
    auto noteShown = [&]() { return rowByLabel(attributes, "note").siblingAtColumn(1).data().toString(); };

    m_window->showWidget(NAVIGATION_QUEUE_DIALER);
    QCOMPARE(child<QStackedWidget>("stackedWidget_Admin")->currentIndex(), int(OrvaneWidget::PAGE_QUEUEDIALER));
    QCOMPARE(static_cast<KeyModel *>(list->model())->keys(), QStringList({"t1", "t2"}));
    name->setText("t1");
    child<QToolButton>("toolButton_Find_QueueDialer")->click();
    QCOMPARE(noteShown(), QStringLiteral("domain"));
    update->click();
    // The channel follows the view while the message keeps the bare table name: config@dom-a for
    // the domain, config@all for templates and config@A for the host view.
    QCOMPARE(watcher.next(), QStringLiteral("config@dom-a {\"type\":\"config_change\",\"table\":"
                                            "\"cti_queue_dialer_task\",\"key\":\"t1\"}"));

    // The same task is selected again in the template view, from its own hash.
    m_window->showWidget(NAVIGATION_QUEUE_DIALER_TEMPLATE);
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("t1"));
    QCOMPARE(attributes->hashKey(), QStringLiteral("cti_queue_dialer_task@template"));
    QCOMPARE(noteShown(), QStringLiteral("template"));
    update->click();
    QCOMPARE(watcher.next(), QStringLiteral("config@all {\"type\":\"config_change\",\"table\":"
                                            "\"cti_queue_dialer_task\",\"key\":\"t1\"}"));
    // t9 is added in the template view and must not reach the domain's hash. It also leaves a
    // selected record that the host view lacks, which the next step depends on.
    name->setText("t9");
    child<QToolButton>("toolButton_Add_QueueDialer")->click();
    QVERIFY(!hget(table + "template", "t9").isEmpty());
    QCOMPARE(hget(table + "dom-a", "t9"), QString());

    // The host view lacks t9: nothing is selected and the tree stays empty.
    m_window->showWidget(NAVIGATION_QUEUE_DIALER_HOST);
    QCOMPARE(static_cast<KeyModel *>(list->model())->keys(), QStringList{"h1"});
    QVERIFY(!list->currentIndex().isValid());
    QCOMPARE(attributes->rowCount(), 0);
    name->setText("h1");
    update->click();
    QCOMPARE(watcher.next(), QStringLiteral("config@A {\"type\":\"config_change\",\"table\":"
                                            "\"cti_queue_dialer_task\",\"key\":\"h1\"}"));
    child<QToolButton>("toolButton_Find_QueueDialer")->click();
    QCOMPARE(noteShown(), QStringLiteral("host"));

    // Back to the domain view: h1 is not there.
    m_window->showWidget(NAVIGATION_QUEUE_DIALER);
    QVERIFY(!list->currentIndex().isValid());
    QCOMPARE(attributes->rowCount(), 0);
    // Each notice above was read right after its click, so a second copy of any of them would be
    // found here in place of the mark.
    expectNoNotice(watcher);
}

void TestEntityPages::sipPresets_data()
{
    QTest::addColumn<int>("host");
    QTest::addColumn<bool>("external");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("authCallsChecked");
    const QString head = QStringLiteral("{\"sip-ip\":\"10.0.0.1\",\"sip-port\":5060,\"context\":\"public\",\"params\":");
    const QString db = QStringLiteral("\"dbname\":\"sqlite://memory://file:sp1?mode=memory&cache=shared\"");
    // Compared with the template, internal keeps the switches as they are, puts the trimmed name
    // sp1 into dbname and adds auth-calls-acl-only as false. That last member stands at the end of
    // params because the new record had none to overwrite.
    QTest::newRow("internal") << 0 << false
                              << head + "{\"auth-calls\":true,\"disable-register\":false,\"disable-hold\":false,"
                                        "\"apply-inbound-acl\":\"domains\"," + db
                                     + ",\"auth-calls-acl-only\":false},\"enabled\":true}"
                              << true;
    // Here auth-calls, disable-register, disable-hold and apply-inbound-acl all change from the
    // template's value, so each of them shows that the preset was applied.
    QTest::newRow("external") << 0 << true
                              << head + "{\"auth-calls\":false,\"disable-register\":true,\"disable-hold\":true,"
                                        "\"apply-inbound-acl\":\"inbound\"," + db
                                     + ",\"auth-calls-acl-only\":false},\"enabled\":true}"
                              << false;
    // Host 1 uses the template without disable-hold, and the preset must not bring that member in.
    // auth-calls-acl-only is still written, because the template does have a row for it.
    QTest::newRow("external, no disable-hold in the template")
        << 1 << true
        << head + "{\"auth-calls\":false,\"disable-register\":true,\"apply-inbound-acl\":\"inbound\"," + db
               + ",\"auth-calls-acl-only\":false},\"enabled\":true}"
        << false;
}

void TestEntityPages::sipPresets()
{
    QFETCH(int, host);
    QFETCH(bool, external);
    QFETCH(QString, stored);
    QFETCH(bool, authCallsChecked);
    open(host);
    const QString key = host == 0 ? QStringLiteral("cti_sip_profile@dom-a") : QStringLiteral("cti_sip_profile@dom-b");
    auto *add = child<QToolButton>(QStringLiteral("toolButton_Add_SipProfile"));
    // In this mode only the arrow opens the menu; a click on the button itself remains the plain
    // Add that the shared tests use.
    QCOMPARE(add->popupMode(), QToolButton::MenuButtonPopup);
    QVERIFY(add->menu());
    const QList<QAction *> actions = add->menu()->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("internal"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("external"));

    child<QLineEdit>(QStringLiteral("lineEdit_SipProfile"))->setText(QStringLiteral("  sp1 "));
    // Triggering the action runs the preset without opening the menu, which would wait for input.
    actions.at(external ? 1 : 0)->trigger();
    QCOMPARE(hget(key, QStringLiteral("sp1")), stored);
    // The blanks around the name are gone before the record is created, so no second record exists
    // under the untrimmed name.
    QCOMPARE(hget(key, QStringLiteral("  sp1 ")), QString());
    QCOMPARE(MessageBox::shownCount(), 0);

    // The reopened check box shows the preset.
    auto *tree = child<QTreeView>(QStringLiteral("treeView_SipProfile_Attribute"));
    // Row 3 is params in sipTemplate(). Its child is looked up by the display label, which differs
    // from the name auth-calls.
    const QModelIndex params = tree->model()->index(3, 0);
    const QModelIndex authCalls = rowByLabel(tree->model(), QStringLiteral("呼叫鉴权"), params).siblingAtColumn(1);
    QVERIFY(tree->isPersistentEditorOpen(authCalls));
    auto *box = tree->indexWidget(authCalls) ? tree->indexWidget(authCalls)->findChild<QCheckBox *>() : nullptr;
    QVERIFY(box);
    // The check box is a live widget and not painted from the model. In the external rows it must
    // show false although the template's default was true, so an editor left over from before the
    // preset would be caught.
    QCOMPARE(box->isChecked(), authCallsChecked);
}

void TestEntityPages::sipPresetOnExistingName()
{
    hset(QStringLiteral("cti_sip_profile@dom-a"), QStringLiteral("sp1"), R"({"params":{"auth-calls":true}})");
    open();
    child<QLineEdit>(QStringLiteral("lineEdit_SipProfile"))->setText(QStringLiteral("sp1"));
    // The preset is called directly, without the menu. The name is taken, so it must stop after
    // selecting the existing profile; the missing "sqlite" below shows that dbname still has the
    // template's value.
    m_window->addSipProfileExternal();
    QCOMPARE(MessageBox::shownTexts(), QStringList{"sp1 already existed"});
    // Shown (so defaults are filled in) but no preset applied.
    const QString stored = hget(QStringLiteral("cti_sip_profile@dom-a"), QStringLiteral("sp1"));
    QVERIFY2(stored.contains(QStringLiteral("\"auth-calls\":true")), qPrintable(stored));
    QVERIFY2(!stored.contains(QStringLiteral("sqlite")), qPrintable(stored));
}

void TestEntityPages::sipFindFallsBackToAttributes()
{
    hset(QStringLiteral("cti_sip_profile@dom-a"), QStringLiteral("internal"), "{}");
    open();
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_SipProfile"));
    auto *list = child<QListView>(QStringLiteral("listView_SipProfile"));
    auto *tree = child<QTreeView>(QStringLiteral("treeView_SipProfile_Attribute"));
    auto *find = child<QToolButton>(QStringLiteral("toolButton_Find_SipProfile_And_Attribute"));
    QCOMPARE(find->popupMode(), QToolButton::MenuButtonPopup);
    QCOMPARE(find->menu()->actions().value(0)->text(), QStringLiteral("查找参数"));

    // Blanks and case are ignored in the search for a profile.
    name->setText(QStringLiteral(" INTERNAL "));
    find->click();
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("internal"));

    // No profile of that name: the attribute tree is searched instead.
    name->setText(QStringLiteral("dbname"));
    find->click();
    // The selected profile must stay, since it is the one whose attributes are searched. The hit
    // lies below params, so the search goes down into groups.
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("internal"));
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("dbname"));
    QCOMPARE(tree->currentIndex().parent().data().toString(), QStringLiteral("params"));

    // The attribute search accepts part of a label: "sip-p" finds sip-port. The menu action goes
    // straight to the attributes without trying the profiles first.
    name->setText(QStringLiteral("sip-p"));
    find->menu()->actions().value(0)->trigger();
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("sip-port"));
}

void TestEntityPages::upgradeLineGroup_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("expected");

    // Inside line, the value of "1" moves to "G1" and that of "2" to "G2", but only when it is a
    // string with text. Here "a" moves and the empty "2" stays where it is. The result is compact
    // JSON, so the blanks of the stored text disappear.
    QTest::newRow("1 moved, empty 2 kept")
        << QByteArray(R"({"line": {"1": "a", "2": ""}, "x": 1})") << R"({"line":{"G1":"a","2":""},"x":1})";
    QTest::newRow("both moved") << QByteArray(R"({"line":{"1":"a","2":"b"}})") << R"({"line":{"G1":"a","G2":"b"}})";
    QTest::newRow("only 2") << QByteArray(R"({"line":{"1":"","2":"b"}})") << R"({"line":{"1":"","G2":"b"}})";
    // The value of the old key wins over a G1 that is already there, and G1 keeps its place in the
    // object.
    QTest::newRow("old G1 replaced in place")
        << QByteArray(R"({"line":{"G1":"old","1":"new"}})") << R"({"line":{"G1":"new"}})";
    // The stored text has blanks after its colons. They survive only if the record isn't written
    // back, so the expected text shows that nothing was stored. The rows below depend on the same
    // thing.
    QTest::newRow("current layout not written") << QByteArray(R"({"line": {"G1": "a"}})")
                                                << R"({"line": {"G1": "a"}})";
    QTest::newRow("not a string") << QByteArray(R"({"line": {"1": 5}})") << R"({"line": {"1": 5}})";
    QTest::newRow("line not an object") << QByteArray(R"({"line": "1"})") << R"({"line": "1"})";
    QTest::newRow("not JSON") << QByteArray("line 1") << "line 1";
}

void TestEntityPages::upgradeLineGroup()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, expected);
    hset(QStringLiteral("cti_line_group@dom-a"), QStringLiteral("g"), stored);
    // The same record name on the other host, in the old layout. It would change if the upgrade
    // went over more than the current host's table.
    hset(QStringLiteral("cti_line_group@dom-b"), QStringLiteral("g"), R"({"line":{"1":"other host"}})");
    open();
    auto *upgrade = child<QToolButton>(QStringLiteral("toolButton_Upgrade_LineGroup"));
    QCOMPARE(upgrade->text(), QStringLiteral("升级"));
    // No record is selected and no page is shown first: the upgrade works on the stored table.
    // Records it can't convert are passed over without a message.
    upgrade->click();
    QCOMPARE(hget(QStringLiteral("cti_line_group@dom-a"), QStringLiteral("g")), expected);
    QCOMPARE(hget(QStringLiteral("cti_line_group@dom-b"), QStringLiteral("g")),
             QStringLiteral("{\"line\":{\"1\":\"other host\"}}"));
    QCOMPARE(MessageBox::shownCount(), 0);
}

void TestEntityPages::upgradeRereadsShownRecord()
{
    hset(QStringLiteral("cti_line_group@dom-a"), QStringLiteral("legacy"), R"({"line":{"1":"a","2":"b"}})");
    open();
    child<QLineEdit>(QStringLiteral("lineEdit_LineGroup"))->setText(QStringLiteral("legacy"));
    // Loads the record into the tree in its old layout, so that the model holds a copy which the
    // upgrade makes outdated.
    child<QToolButton>(QStringLiteral("toolButton_Find_LineGroup"))->click();
    m_window->upgradeLineGroup();

    // An edit after the upgrade keeps the new layout.
    auto *tree = child<QTreeView>(QStringLiteral("treeView_LineGroup_Attribute"));
    QAbstractItemModel *model = tree->model();
    const QModelIndex line = rowByLabel(model, QStringLiteral("line"));
    QCOMPARE(rowByLabel(model, QStringLiteral("G1"), line).siblingAtColumn(1).data().toString(), QStringLiteral("a"));
    // An edit writes the whole record from the model's copy. Had the model not read the record
    // again, this would put "1" and "2" back and undo the upgrade.
    QVERIFY(model->setData(rowByLabel(model, QStringLiteral("enabled")).siblingAtColumn(1), false, Qt::EditRole));
    QCOMPARE(hget(QStringLiteral("cti_line_group@dom-a"), QStringLiteral("legacy")),
             QStringLiteral("{\"line\":{\"G1\":\"a\",\"G2\":\"b\"},\"enabled\":false}"));
}

void TestEntityPages::flowImport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("answered");  // the name dialog is answered, not cancelled
    QTest::addColumn<QString>("answer");
    // An empty warning also means that the content was accepted and the name was asked for. That
    // holds for the cancelled and the empty name too, where nothing is stored all the same.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("stored");

    // The address contains slashes, so the test can tell whether they come through the formatting
    // unescaped.
    const QByteArray flow = R"({"name":"r","flow":{"start":{"say":"see https://demo.example/a"}}})";
    QTest::newRow("imported") << flow << true << "reminder" << QString() << true;
    QTest::newRow("name cancelled") << flow << false << "reminder" << QString() << false;
    QTest::newRow("empty name") << flow << true << "" << QString() << false;
    QTest::newRow("not JSON") << QByteArray("{\"flow\":") << true << "x" << "JSON格式错误" << false;
    QTest::newRow("no flow member") << QByteArray(R"({"name":"r","steps":{}})") << true << "x"
                                    << "不是有效的话术流程文件" << false;
    QTest::newRow("flow not an object") << QByteArray(R"({"flow":[1,2]})") << true << "x"
                                        << "不是有效的话术流程文件" << false;
    QTest::newRow("top level not an object") << QByteArray(R"([{"flow":{}}])") << true << "x"
                                             << "不是有效的话术流程文件" << false;
}

void TestEntityPages::flowImport()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, answered);
    QFETCH(QString, answer);
    QFETCH(QString, warning);
    QFETCH(bool, stored);
    const QString path = m_dir.filePath(QStringLiteral("reminder.v2.json"));
    QFile file(path);
    // All rows use the same path, so the file must be truncated or a short content would keep the
    // tail of a longer one. It is closed before the click so that the import reads everything
    // written.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    open();

    // Both dialogs are asked inside the click, so their answers have to be ready before it.
    // answered set to false stands for Cancel.
    FileDialog::setNextFileName(path);
    InputDialog::setNextText(answer, answered);
    child<QToolButton>(QStringLiteral("toolButton_Add_Flow"))->click();

    QCOMPARE(MessageBox::shownTexts(), warning.isEmpty() ? QStringList() : QStringList{warning});
    // The content is checked before the name is asked for: a file that causes a warning never gets
    // as far as the name dialog.
    QCOMPARE(InputDialog::askedCount(), warning.isEmpty() ? 1 : 0);
    if (warning.isEmpty()) {
        QCOMPARE(InputDialog::lastTitle(), QStringLiteral("rename"));
        QCOMPARE(InputDialog::lastLabel(), QStringLiteral("flow name:"));
    }
    const QString text = hget(QStringLiteral("cti_robot_flow@dom-a"), QStringLiteral("reminder"));
    auto *list = child<QListView>(QStringLiteral("listView_Flow_Name"));
    if (!stored) {
        QCOMPARE(text, QString());
        // The row count covers the rows whose answer isn't "reminder", where the look-up under
        // that name would be empty in any case.
        QCOMPARE(list->model()->rowCount(), 0);
        return;
    }
    // The whole document, indented, "/" as it stands.
    QCOMPARE(QJsonDocument::fromJson(text.toUtf8()), QJsonDocument::fromJson(content));
    // A line break shows that the text was indented, as the content written to the file has none.
    // The JSON comparison before it ignores layout and so could not tell.
    QVERIFY(text.contains(QLatin1Char('\n')));
    QVERIFY(text.contains(QStringLiteral("https://demo.example/a")));
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("reminder"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("lineEdit_Flow"))->text(), QStringLiteral("reminder"));
    QCOMPARE(child<QTextEdit>(QStringLiteral("textEdit_Flow_Content"))->toPlainText(), text);
}

void TestEntityPages::flowSelectionShowsText()
{
    hset(QStringLiteral("cti_robot_flow@dom-a"), QStringLiteral("f1"), "{\n  \"flow\": {}\n}");
    // This record is deleted later while its row is still listed.
    hset(QStringLiteral("cti_robot_flow@dom-a"), QStringLiteral("f2"), "");
    open();
    auto *list = child<QListView>(QStringLiteral("listView_Flow_Name"));
    auto *content = child<QTextEdit>(QStringLiteral("textEdit_Flow_Content"));
    QVERIFY(content->isReadOnly());
    list->setCurrentIndex(list->model()->index(0, 0));
    QCOMPARE(content->toPlainText(), QStringLiteral("{\n  \"flow\": {}\n}"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("lineEdit_Flow"))->text(), QStringLiteral("f1"));

    // A field deleted meanwhile leaves no text.
    QCOMPARE(m_server.cli({"HDEL", "cti_robot_flow@dom-a", "f2"}), QStringLiteral("1"));
    // Row 1 is still there because the deletion went past the program. Selecting it reads a field
    // that no longer exists, and the text of f1 must not stay on screen under the name f2.
    list->setCurrentIndex(list->model()->index(1, 0));
    QCOMPARE(content->toPlainText(), QString());

    // Puts text back first, so that the empty editor after the host switch is the switch's doing.
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(!content->toPlainText().isEmpty());
    // A host switch empties it.
    child<QComboBox>(QStringLiteral("comboBox_Host"))->setCurrentIndex(1);
    QCOMPARE(content->toPlainText(), QString());
}

void TestEntityPages::testButtons_data()
{
    QTest::addColumn<bool>("queue");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("select");      // a record is selected first
    QTest::addColumn<QString>("rowLabel");  // attribute row made current before Test
    QTest::addColumn<QString>("target");    // empty: nothing opens
    QTest::addColumn<bool>("setTarget");

    // The dialer's target comes from the record's number queue. In the next row the "set:" in
    // front is cut off and reported through isSetTarget() instead: "set:dialer:s1" gives
    // "dialer:s1" and true.
    QTest::newRow("queue, number queue") << true << QByteArray(R"({"号码队列":"dialer:q1"})") << true << ""
                                         << "dialer:q1" << false;
    QTest::newRow("queue, set") << true << QByteArray(R"({"号码队列":"set:dialer:s1"})") << true << "note"
                                << "dialer:s1" << true;
    QTest::newRow("queue, empty number queue") << true << QByteArray("{}") << true << "" << "" << false;
    QTest::newRow("queue, nothing selected") << true << QByteArray("{}") << false << "" << "" << false;
    // A schedule dialer needs nothing from the record: the target is the name of the selected
    // record, "task". Without a selection there is no name and nothing opens.
    QTest::newRow("schedule") << false << QByteArray("{}") << true << "" << "task" << false;
    QTest::newRow("schedule, nothing selected") << false << QByteArray("{}") << false << "" << "" << false;
}

void TestEntityPages::testButtons()
{
    QFETCH(bool, queue);
    QFETCH(QByteArray, record);
    QFETCH(bool, select);
    QFETCH(QString, rowLabel);
    QFETCH(QString, target);
    QFETCH(bool, setTarget);
    const QString word = queue ? QStringLiteral("QueueDialer") : QStringLiteral("ScheduleDialer");
    // The record exists in every row, so in the "nothing selected" rows it is the lack of a
    // selection, not an empty list, that keeps the dialog away.
    hset(queue ? QStringLiteral("cti_queue_dialer_task@dom-a") : QStringLiteral("cti_schedule_dialer_config@dom-a"),
         QStringLiteral("task"), record);
    open();
    m_window->showWidget(queue ? NAVIGATION_QUEUE_DIALER : NAVIGATION_SCHEDULE_DIALER);
    if (select) {
        child<QLineEdit>(QStringLiteral("lineEdit_") + word)->setText(QStringLiteral("task"));
        child<QToolButton>(QStringLiteral("toolButton_Find_") + word)->click();
    }
    if (!rowLabel.isEmpty()) {
        // The search for the number queue starts below this row and wraps.
        auto *tree = child<QTreeView>(QStringLiteral("treeView_%1_Attribute").arg(word));
        tree->setCurrentIndex(rowByLabel(tree->model(), rowLabel));
        QVERIFY(tree->currentIndex().isValid());
    }

    int opened = 0;
    QString seenTarget;
    // Starts at a value set apart from the two modes, so a dialog that was never inspected can't
    // pass for one.
    int seenMode = -1;
    bool seenSet = false;
    QTimer timer;
    timer.setSingleShot(true);
    // A modal dialog runs its own event loop inside click(), which returns only when the dialog is
    // closed. The timer fires within that loop, notes what the dialog holds and rejects it so that
    // the test can go on. Without it the test would wait there forever.
    connect(&timer, &QTimer::timeout, [&]() {
        if (auto *dialog = qobject_cast<TestAutoDialDialog *>(QApplication::activeModalWidget())) {
            ++opened;
            seenTarget = dialog->target();
            seenMode = dialog->mode();
            seenSet = dialog->isSetTarget();
            dialog->reject();
        }
    });
    // Must be started before the click, since no code of this function runs while the dialog is
    // open.
    timer.start(0);
    auto *test = child<QToolButton>(QStringLiteral("toolButton_Test_") + word);
    QCOMPARE(test->text(), QStringLiteral("测试"));
    test->click();
    // When no dialog opens, the timer hasn't fired yet. Processing events lets it run now; it
    // finds no modal dialog and opened stays 0.
    QCoreApplication::processEvents();

    QCOMPARE(opened, target.isEmpty() ? 0 : 1);
    if (target.isEmpty())
        return;
    QCOMPARE(seenTarget, target);
    QCOMPARE(seenMode, int(queue ? TestAutoDialDialog::QueueMode : TestAutoDialDialog::ScheduleMode));
    QCOMPARE(seenSet, setTarget);
}

ORVANE_TEST_MAIN(TestEntityPages)
void TestEntityPages::readOnlyUserWritesNothing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");

    // An edit is stored by a server-side script, so the refused command is evalsha and not hset.
    // Adding, deleting and notifying send hsetnx, hdel and publish themselves, which is why the
    // messages differ. They are compared in full, including the server's own wording.
    const QString noScript = QStringLiteral(
        "Failed to write redis cause:NOPERM this user has no permissions to run the 'evalsha' command (this user "
        "may not run the server-side script every write of this program uses, EVALSHA/EVAL: nothing was written)");
    QTest::newRow("add") << "add"
                         << "exec redis command failed cause:NOPERM this user has no permissions to run the "
                            "'hsetnx' command";
    QTest::newRow("edit") << "edit" << noScript;
    QTest::newRow("delete") << "delete"
                            << "exec redis command failed cause:NOPERM this user has no permissions to run the "
                               "'hdel' command";
    QTest::newRow("change notice") << "update"
                                   << "NOPERM this user has no permissions to run the 'publish' command";
}

void TestEntityPages::readOnlyUserWritesNothing()
{
    QFETCH(QString, action);
    QFETCH(QString, message);
    const QString key = QStringLiteral("cti_acd@dom-a");
    // The record has a value for both attributes of the template. Selecting it therefore has
    // nothing to fill in, and the first refused write is the one the test makes.
    hset(key, QStringLiteral("abc"), R"({"note":"x","enabled":true})");
    // The user may touch all keys and all channels but run only read and connection commands. So
    // publish is refused because of the command and not because of the channel, as the expected
    // text says. Repeating this for the next row changes nothing, as the user is already there.
    QCOMPARE(m_server.cli({"ACL", "SETUSER", "viewer", "on", ">viewer-pass", "~*", "&*", "+@read", "+@connection"}),
             QStringLiteral("OK"));
    qz_redis_login login {};
    login.host = "127.0.0.1";
    login.port = m_server.port();
    login.user = "viewer";
    login.password = "viewer-pass";
    // Must come before open(), so that the window works with the restricted login from the start.
    // m_raw and m_server are not affected and still see and change everything.
    qz_redis_set_default(qz_redis_create_login(&login));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    open();
    m_window->showWidget(NAVIGATION_ACD);
    auto *name = child<QLineEdit>(QStringLiteral("lineEdit_Acd"));
    auto *list = child<QListView>(QStringLiteral("listView_Acd_Name"));
    // The whole hash is kept as text before the action and compared after it, so an added, changed
    // or deleted field would all show.
    const QString before = m_server.cli({"HGETALL", key});

    if (action == QLatin1String("add")) {
        name->setText(QStringLiteral("n1"));
        child<QToolButton>(QStringLiteral("toolButton_Add_Acd"))->click();
    } else if (action == QLatin1String("edit")) {
        list->setCurrentIndex(list->model()->index(0, 0));
        QAbstractItemModel *attributes = child<QTreeView>(QStringLiteral("treeView_Acd_Attribute"))->model();
        const QModelIndex enabled = rowByLabel(attributes, QStringLiteral("enabled"));
        QVERIFY(enabled.isValid());
        // The result of setData() is not checked here; the test looks at the message, the
        // displayed value and the stored hash.
        attributes->setData(enabled.siblingAtColumn(1), false, Qt::EditRole);
        // The refused edit keeps what the user chose on screen.
        QCOMPARE(enabled.siblingAtColumn(1).data(Qt::EditRole).toBool(), false);
    } else if (action == QLatin1String("delete")) {
        name->setText(QStringLiteral("abc"));
        // The question must be answered with Yes, or the delete would stop there and never reach
        // the server's refusal.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        child<QToolButton>(QStringLiteral("toolButton_Del_Acd"))->click();
        // The row may go only when the server has really deleted the record; after a refusal it
        // stays in the list.
        QCOMPARE(list->model()->rowCount(), 1);
    } else {
        name->setText(QStringLiteral("abc"));
        child<QToolButton>(QStringLiteral("toolButton_Update_Acd"))->click();
    }
    QCOMPARE(MessageBox::lastText(), message);
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    QCOMPARE(m_server.cli({"HGETALL", key}), before);
    // Guards the comparison above: two empty answers would be equal as well, so the hash must be
    // shown to exist still.
    QCOMPARE(m_server.cli({"EXISTS", "cti_acd@dom-a"}), QStringLiteral("1"));
}

#include "tst_EntityPages.moc"
