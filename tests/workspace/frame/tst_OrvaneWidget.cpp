// The main window frame against a real redis-server: host list and host
// switch, navigation, host page, change notices, keep-alive and the Redis
// command log.
#include "ConfigStore.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "RedisServer.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include <hiredis.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>

#include <signal.h>
#include <sys/types.h>

namespace {

// A plain hiredis subscriber: what the server side of the notices sees.
class Subscriber
{
public:
    // Waits for the server's confirmation before returning, so a message published after
    // construction cannot be missed. On failure the object stays usable: isSubscribed() is false
    // and next() returns a null array.
    Subscriber(quint16 port, const QByteArray &channel)
    {
        m_context = redisConnect("127.0.0.1", port);
        if (!m_context || m_context->err)
            return;
        // Limits each blocking read to five seconds, so a notice that never comes fails the test
        // instead of hanging it.
        const struct timeval timeout = { 5, 0 };
        redisSetTimeout(m_context, timeout);
        // %b takes a pointer and a size_t length. The cast is needed because a variadic call does
        // not convert the int that size() may return.
        auto *reply = static_cast<redisReply *>(
            redisCommand(m_context, "SUBSCRIBE %b", channel.constData(), size_t(channel.size())));
        // A confirmed subscription arrives as an array; a refusal would be an error reply and
        // leave m_ok false.
        m_ok = reply && reply->type == REDIS_REPLY_ARRAY;
        if (reply)
            freeReplyObject(reply);
    }
    ~Subscriber()
    {
        // redisConnect() can return a context that carries an error, and that one has to be freed
        // as well.
        if (m_context)
            redisFree(m_context);
    }
    bool isSubscribed() const { return m_ok; }

    // The next message on the channel; channel receives its name. Null on time-out.
    QByteArray next(QByteArray *channel = nullptr)
    {
        void *raw = nullptr;
        // Blocks until a message or the time-out. hiredis keeps the error in the context, so after
        // a time-out later calls fail too and the object is of no further use.
        if (!m_ok || redisGetReply(m_context, &raw) != REDIS_OK || !raw)
            return QByteArray();
        auto *reply = static_cast<redisReply *>(raw);
        QByteArray message;
        // A pushed message has three elements: the word "message", the channel and the payload.
        if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3) {
            if (channel)
                *channel = QByteArray(reply->element[1]->str, int(reply->element[1]->len));
            // Built from the stored length, so a zero byte in the payload would not cut it short.
            // The bytes are copied, which allows the reply to be freed below.
            message = QByteArray(reply->element[2]->str, int(reply->element[2]->len));
        }
        freeReplyObject(reply);
        return message;
    }

private:
    redisContext *m_context = nullptr;
    bool m_ok = false;
};

// Walks down one level per part of the path, taking the first item whose first column matches:
// "基础配置/分机" finds the top-level item "基础配置" and then its child "分机". Returns null as soon as a
// part is missing. An item whose own text contains a slash cannot be reached.
QTreeWidgetItem *itemAt(QTreeWidget *tree, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    QTreeWidgetItem *item = nullptr;
    for (const QString &part : parts) {
        QTreeWidgetItem *found = nullptr;
        const int count = item ? item->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem *candidate = item ? item->child(i) : tree->topLevelItem(i);
            if (candidate->text(0) == part)
                found = candidate;
        }
        if (!found)
            return nullptr;
        item = found;
    }
    return item;
}

// Gives one string per text block. Even an empty document has one block, so the callers may take
// constLast() without checking for an empty list.
QStringList documentLines(const QTextDocument *document)
{
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

} // namespace

// Tests the window as a whole: what it reads from a real Redis server, what it publishes there and
// what it logs. One server serves all tests; init() restarts it if a test stopped it, empties it
// and makes a new default connection before any window is built. A test usually stores hosts with
// seed(), builds the window with newWindow() and then acts on its widgets, which are looked up by
// object name. Warnings are read from MessageBox, and the current host from the application
// object. Both outlive the window and are therefore reset in init().
class TestOrvaneWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostList_data();
    void hostList();
    void hostListFailures_data();
    void hostListFailures();
    void hostSwitch_data();
    void hostSwitch();
    void refreshAfterChanges_data();
    void refreshAfterChanges();
    void hostPageShowsLineBreaks();

    void frame();
    void treeRowHeight_data();
    void treeRowHeight();
    void navigation_data();
    void navigation();
    void groupHeaderKeepsPage_data();
    void groupHeaderKeepsPage();
    void templateNames_data();
    void templateNames();

    void publishConfigChange_data();
    void publishConfigChange();
    void publishTargets_data();
    void publishTargets();
    void publishWithServerDown();
    void publishErrorReply();

    void keepAlive();
    void keepAliveAfterStall_data();
    void keepAliveAfterStall();
    void redisLogShowsCommands();
    void redisLogKeepsLastLines();
    void redisLogFromOtherThread();
    void traceHookBelongsToLatestWindow();

private:
    // Takes field, value, field, value and so on for the cti_host hash. The fields must be new,
    // because the count that HSET returns is checked.
    void seed(const QStringList &fieldsAndValues);
    void connectDefault();
    OrvaneWidget *newWindow();
    // This and the next accessors search the current window on each call, so they stay right after
    // newWindow() but need a window to exist.
    QComboBox *hostBox() const { return m_window->findChild<QComboBox *>(QStringLiteral("comboBox_Host")); }
    QStackedWidget *stack() const
    {
        return m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget_Admin"));
    }
    QTreeWidget *tree() const { return m_window->findChild<QTreeWidget *>(QStringLiteral("treeWidget_Navigation")); }
    QTextBrowser *redisLog() const
    {
        return m_window->findChild<QTextBrowser *>(QStringLiteral("textBrowser_redislog"));
    }

    RedisServer m_server;
    QScopedPointer<OrvaneWidget> m_window;
};

void TestOrvaneWidget::initTestCase()
{
    REDIS_START(m_server);
}

void TestOrvaneWidget::init()
{
    // Several tests stop the server and leave it down, so it is brought back here.
    if (!m_server.isRunning())
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    m_server.cli({ QStringLiteral("FLUSHALL") });
    // Every test starts on a fresh connection (a lost one waits 10 s before reconnecting).
    connectDefault();
    MessageBox::reset();
    // The application object outlives the windows; without this a test could pass on the host that
    // an earlier one had chosen.
    OrvaneApplication::instance()->setCtiDomain(QString());
    OrvaneApplication::instance()->setHostKey(QString());
}

void TestOrvaneWidget::cleanup()
{
    m_window.reset();
}

void TestOrvaneWidget::connectDefault()
{
    // Replaces the connection of the previous test, which cleanup() leaves in place.
    qz_redis_set_default(qz_redis_create("127.0.0.1", m_server.port(), "", 0, 1000));
    // A failed check returns from this helper alone, not from its caller. Called from init(), the
    // recorded failure still makes Qt Test skip the test function.
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
}

void TestOrvaneWidget::seed(const QStringList &fieldsAndValues)
{
    // HSET without any pair is an error, and an empty list simply means that no hash exists.
    if (fieldsAndValues.isEmpty())
        return;
    QStringList args { QStringLiteral("HSET"), QStringLiteral("cti_host") };
    args << fieldsAndValues;
    // HSET answers with the number of fields it added: six strings are three pairs, so "3". A
    // field that already exists is not counted and would fail this check.
    QCOMPARE(m_server.cli(args), QString::number(fieldsAndValues.size() / 2));
}

OrvaneWidget *TestOrvaneWidget::newWindow()
{
    // The new window is complete before reset() deletes an old one, so for a moment both exist.
    m_window.reset(new OrvaneWidget);
    return m_window.data();
}

// hostA has no Cti-Version and hostB has one; hostSwitch() depends on that difference.
static const QString hostA = QStringLiteral("{\"Cti-Domain\":\"dom-a\",\"Domain\":\"a.example\"}");
static const QString hostB
    = QStringLiteral("{\"Cti-Domain\":\"dom-b\",\"Domain\":\"b.example\",\"Cti-Version\":\"3.1\"}");

void TestOrvaneWidget::hostList_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("firstData");

    QTest::newRow("two hosts") << QStringList { "A", hostA, "B", hostB }
                               << QStringList { "a.example-A<dom-a>", "b.example-B<dom-b>" }
                               << QStringList { "A", "dom-a" };
    // Without a Domain the part before the dash stays empty, but the host is still listed.
    QTest::newRow("no Domain") << QStringList { "C", "{\"Cti-Domain\":\"dom-c\"}" } << QStringList { "-C<dom-c>" }
                               << QStringList { "C", "dom-c" };
    // Of the five fields four are left out: one is not JSON, one lacks Cti-Domain, one has a
    // number there and one is an array. Only B remains.
    QTest::newRow("unusable members skipped") << QStringList { "text", "plain words", "nodomain", "{\"Domain\":\"x\"}",
        "numeric", "{\"Cti-Domain\":7}", "array", "[1,2]", "B", hostB }
                                              << QStringList { "b.example-B<dom-b>" } << QStringList { "B", "dom-b" };
    // seed() stores nothing here, so the key does not exist. Redis answers HGETALL with an empty
    // list, not an error, and no warning may appear.
    QTest::newRow("none") << QStringList() << QStringList() << QStringList();
}

void TestOrvaneWidget::hostList()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, firstData);
    seed(stored);

    newWindow();
    QStringList shown;
    for (int i = 0; i < hostBox()->count(); ++i)
        shown << hostBox()->itemText(i);
    QCOMPARE(shown, texts);
    // Holds for the skipped members and for the empty list too: neither is reported to the user.
    QCOMPARE(MessageBox::shownCount(), 0);
    // With no host to work on, the pages and the navigation are disabled, and there is no item
    // data to compare.
    if (texts.isEmpty()) {
        QCOMPARE(hostBox()->currentIndex(), -1);
        QVERIFY(!stack()->isEnabled());
        QVERIFY(!tree()->isEnabled());
        return;
    }
    QCOMPARE(hostBox()->currentIndex(), 0);
    QCOMPARE(hostBox()->itemData(0).toStringList(), firstData);
    QVERIFY(stack()->isEnabled());
    QVERIFY(tree()->isEnabled());
    QCOMPARE(stack()->currentIndex(), int(OrvaneWidget::PAGE_HOST));
    // The first host is chosen by itself and opens the host page, with the first navigation row as
    // its current item.
    QCOMPARE(tree()->currentItem(), tree()->topLevelItem(0));
}

void TestOrvaneWidget::hostListFailures_data()
{
    QTest::addColumn<bool>("serverDown");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no reply") << true << "HGETALL cti_host fail";
    // The server's error text is expected in double quotes here, unlike the plain text in the row
    // above.
    QTest::newRow("not a hash") << false << "\"WRONGTYPE Operation against a key holding the wrong kind of value\"";
}

void TestOrvaneWidget::hostListFailures()
{
    QFETCH(bool, serverDown);
    QFETCH(QString, expected);
    // The connection was made in init(), so it breaks under the window's first command. In the
    // other case cti_host becomes a string, which HGETALL refuses with WRONGTYPE.
    if (serverDown)
        m_server.stop();
    else
        m_server.cli({ QStringLiteral("SET"), QStringLiteral("cti_host"), QStringLiteral("x") });

    newWindow();
    QCOMPARE(MessageBox::lastText(), expected);
    QCOMPARE(MessageBox::lastTitle(), QString());
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    QCOMPARE(hostBox()->count(), 0);
    QVERIFY(!stack()->isEnabled());
    QVERIFY(!tree()->isEnabled());
}

void TestOrvaneWidget::hostSwitch_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("ctiDomain");
    QTest::addColumn<QString>("hostKey");
    QTest::addColumn<QString>("version");

    // The host key follows Cti-Version. Without one, or with an empty one, it is the CTI domain
    // (dom-a, dom-e); with "3.1" it is the field name, B.
    QTest::newRow("without Cti-Version") << 0 << "dom-a"
                                         << "dom-a"
                                         << "";
    QTest::newRow("with Cti-Version") << 1 << "dom-b"
                                      << "B"
                                      << "3.1";
    QTest::newRow("empty Cti-Version") << 2 << "dom-e"
                                       << "dom-e"
                                       << "";
}

void TestOrvaneWidget::hostSwitch()
{
    QFETCH(int, index);
    QFETCH(QString, ctiDomain);
    QFETCH(QString, hostKey);
    QFETCH(QString, version);
    seed({ "A", hostA, "B", hostB, "E", "{\"Cti-Domain\":\"dom-e\",\"Cti-Version\":\"\"}" });

    newWindow();
    QCOMPARE(hostBox()->count(), 3);
    // Start from another host and from another page, so the switch must change both.
    const int other = index == 1 ? 0 : 1;
    hostBox()->setCurrentIndex(other);
    // Selecting an item is enough to turn the page, so the switch below has to lead back from the
    // extension page to the host page.
    tree()->setCurrentItem(itemAt(tree(), QStringLiteral("基础配置/分机")));
    QCOMPARE(stack()->currentIndex(), int(OrvaneWidget::PAGE_EXTEN));

    hostBox()->setCurrentIndex(index);
    OrvaneApplication *app = OrvaneApplication::instance();
    QCOMPARE(app->ctiDomain(), ctiDomain);
    QCOMPARE(app->hostKey(), hostKey);
    QCOMPARE(m_window->ctiVersion(), version);
    QCOMPARE(stack()->currentIndex(), int(OrvaneWidget::PAGE_HOST));
    QCOMPARE(tree()->currentItem()->text(0), QStringLiteral("系统信息"));
    QVERIFY(m_window->findChild<QLabel *>(QStringLiteral("label_host_display"))->text().contains(ctiDomain));
    // Keys built from now on use the new host.
    QCOMPARE(ConfigStore::domainKey(QStringLiteral("cti_exten")), QStringLiteral("cti_exten@") + ctiDomain);
}

void TestOrvaneWidget::refreshAfterChanges_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("selected");

    // The added host moves B from row 1 to row 2, so a refresh that kept the row number would end
    // on the wrong host.
    QTest::newRow("selected host still there")
        << QStringList() << QStringList { "0first", hostA } << "b.example-B<dom-b>";
    // When the chosen host is gone, the refresh falls back to the first one left.
    QTest::newRow("selected host removed") << QStringList { "B" } << QStringList() << "a.example-A<dom-a>";
    QTest::newRow("all hosts removed") << QStringList { "A", "B" } << QStringList() << "";
}

void TestOrvaneWidget::refreshAfterChanges()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, added);
    QFETCH(QString, selected);
    seed({ "A", hostA, "B", hostB });

    newWindow();
    // Choose the second host, because row 0 is what a refresh would pick without remembering
    // anything.
    hostBox()->setCurrentIndex(1);
    QCOMPARE(OrvaneApplication::instance()->hostKey(), QStringLiteral("B"));
    // A fresh hash puts the added host first.
    if (!added.isEmpty()) {
        // Deleting the hash first also keeps seed() content: all three fields are new again, so
        // HSET answers 3.
        m_server.cli({ QStringLiteral("DEL"), QStringLiteral("cti_host") });
        seed(QStringList(added) << "A" << hostA << "B" << hostB);
    }
    for (const QString &name : removed)
        m_server.cli({ QStringLiteral("HDEL"), QStringLiteral("cti_host"), name });

    m_window->refreshFS();
    QCOMPARE(hostBox()->currentText(), selected);
    QCOMPARE(MessageBox::shownCount(), 0);
    if (selected.isEmpty()) {
        QVERIFY(!stack()->isEnabled());
        QVERIFY(!tree()->isEnabled());
        return;
    }
    QVERIFY(stack()->isEnabled());
    const QStringList data = hostBox()->currentData().toStringList();
    // Box and application must agree after the refresh. When B was removed, the domain has to move
    // on to dom-a together with the visible row.
    QCOMPARE(OrvaneApplication::instance()->ctiDomain(), data.value(1));
}

void TestOrvaneWidget::hostPageShowsLineBreaks()
{
    // The doubled backslash puts the two characters \n into the stored JSON, which is how JSON
    // writes a line break.
    seed({ "A", "{\"Cti-Domain\":\"dom-a\",\"Note\":\"first\\nsecond\\nthird\",\"Path\":\"/usr/local\"}" });
    newWindow();
    const QString text = m_window->findChild<QLabel *>(QStringLiteral("label_host_display"))->text();
    // Each line break in a value is followed by a tab, which indents the continued lines.
    QVERIFY2(text.contains(QStringLiteral("first\n\tsecond\n\tthird")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("\\n")));
    // Slashes are not escaped.
    QVERIFY2(text.contains(QStringLiteral("\"/usr/local\"")), qPrintable(text));

    // The host page re-reads the record when it is shown again.
    m_server.cli({ QStringLiteral("HSET"), QStringLiteral("cti_host"), QStringLiteral("A"),
        QStringLiteral("{\"Cti-Domain\":\"dom-a\",\"Note\":\"changed\"}") });
    // Leave the page and return: making the current item current again would emit no change and
    // read nothing.
    tree()->setCurrentItem(itemAt(tree(), QStringLiteral("关于我们")));
    tree()->setCurrentItem(itemAt(tree(), QStringLiteral("系统信息")));
    QVERIFY(m_window->findChild<QLabel *>(QStringLiteral("label_host_display"))
                ->text()
                .contains(QStringLiteral("changed")));
}

void TestOrvaneWidget::frame()
{
    newWindow();
    QCOMPARE(m_window->objectName(), QStringLiteral("OrvaneWidget"));
    // No host listed here: the title names the server only.
    QCOMPARE(m_window->windowTitle(),
        QStringLiteral("%1:%2 - Orvane - TavrelCTI接口客户端 1.0.14").arg(m_server.host()).arg(m_server.port()));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("label_application"))->text(),
        QStringLiteral("TavrelCTI接口客户端 1.0.14"));
    const QLabel *logo = m_window->findChild<QLabel *>(QStringLiteral("label_logo"));
    QVERIFY(logo);
    // The label has its picture, and the next check loads the same kind of resource by path, so a
    // missing resource file shows up as such.
    QVERIFY(!logo->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!QPixmap(QStringLiteral(":/Orvane/logo.png")).isNull());

    // The order matters, because the position in the stack is the page number: page_exten is 0,
    // page_host 1 and page_qc 18. The numbers in navigation_data() rest on the same order.
    const QStringList pages { "page_exten", "page_host", "page_template", "page_dialplan_extension", "page_config_file",
        "page_ops_debug", "page_dialplan_context", "page_sipprofile", "page_gateway", "page_acd", "page_line",
        "page_linegroup", "page_queuedialer", "page_scheduledialer", "page_audiofile", "page_import_export",
        "page_about", "page_flow", "page_qc" };
    QCOMPARE(stack()->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(stack()->widget(i)->objectName(), pages.at(i));
    QVERIFY(tree()->isHeaderHidden());
    // Without the expand arrows on the top level a group could not easily be opened by mouse, so
    // the groups must start expanded.
    QVERIFY(!tree()->rootIsDecorated());
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
        QVERIFY(tree()->topLevelItem(i)->childCount() == 0 || tree()->topLevelItem(i)->isExpanded());

    // JSON written from now on leaves "/" alone.
    qz_json_value *value = qz_json_value_init_string("a/b");
    char *text = qz_json_serialize_to_string(value);
    QCOMPARE(QByteArray(text), QByteArray("\"a/b\""));
    // The text and the value are separate allocations, each with its own release function.
    qz_json_free_serialized_string(text);
    qz_json_value_free(value);
}

// The row height is 25 px times the scale factor, and fractions are kept: 25 × 1.25 gives 31.25px,
// while 25 × 2 gives 50px without a decimal point.
void TestOrvaneWidget::treeRowHeight_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("styleSheet");
    QTest::newRow("96 dpi") << 1.0 << "QTreeView::item{height:25px}";
    QTest::newRow("144 dpi") << 1.5 << "QTreeView::item{height:37.5px}";
    QTest::newRow("120 dpi") << 1.25 << "QTreeView::item{height:31.25px}";
    QTest::newRow("192 dpi") << 2.0 << "QTreeView::item{height:50px}";
}

void TestOrvaneWidget::treeRowHeight()
{
    QFETCH(double, scale);
    QFETCH(QString, styleSheet);
    OrvaneApplication *app = OrvaneApplication::instance();
    // The factor matters while the window is being built. It is put back right afterwards and
    // before the check, so a failure cannot leave a changed scale to later tests.
    const double saved = app->scaleFactor;
    app->scaleFactor = scale;
    newWindow();
    app->scaleFactor = saved;
    QCOMPARE(tree()->styleSheet(), styleSheet);
}

void TestOrvaneWidget::navigation_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("page");

    // The code of a child row is its position in the group times 256, plus a low byte shared by
    // the group: "基础配置/分机" is the third child in group 4, so 3 × 256 + 4 = 772. Top-level rows use
    // the low byte alone. Several codes can share a page: the three queue dialer rows all lead to
    // 12, and the template rows to 2.
    struct Row
    {
        const char *path;
        int code;
        int page;
    };
    const Row rows[] = {
        { "运维调试", 1, 5 },
        { "放音文件", 2, 14 },
        { "配置文件", 3, 4 },
        { "基础配置/SIP", 260, 7 },
        { "基础配置/网关", 516, 8 },
        { "基础配置/分机", 772, 0 },
        { "基础配置/拨号方案", 1028, 3 },
        { "基础配置/呼叫路由", 1284, 6 },
        { "呼叫中心/线路", 261, 10 },
        { "呼叫中心/线路组", 517, 11 },
        { "呼叫中心/排队", 773, 9 },
        { "呼叫中心/队列外呼[母版]", 1029, 12 },
        { "呼叫中心/队列外呼[主机]", 1285, 12 },
        { "呼叫中心/队列外呼", 1541, 12 },
        { "呼叫中心/定时外呼", 1797, 13 },
        { "机器人/话术流程", 262, 17 },
        { "机器人/实时质检", 518, 18 },
        { "配置模板/分机模板", 263, 2 },
        { "配置模板/SIP模板", 519, 2 },
        { "配置模板/网关模板", 775, 2 },
        { "配置模板/线路模板", 1031, 2 },
        { "配置模板/线路组模板", 1287, 2 },
        { "配置模板/排队模板", 1543, 2 },
        { "配置模板/队列呼叫模板", 1799, 2 },
        { "配置模板/定时呼叫模板", 2055, 2 },
        { "配置模板/实时质检模板", 2311, 2 },
        { "配置模板/CTI配置模板", 2567, 2 },
        { "导入导出", 8, 15 },
        { "关于我们", 9, 16 },
        { "系统信息", 0, 1 },
    };
    for (const Row &row : rows)
        QTest::newRow(row.path) << QString::fromUtf8(row.path) << row.code << row.page;
}

void TestOrvaneWidget::navigation()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(int, page);
    seed({ "A", hostA });
    newWindow();
    // The window has to be on screen, since item rectangles and mouse positions mean nothing
    // before the layout.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));

    QTreeWidgetItem *item = itemAt(tree(), path);
    QVERIFY2(item, qPrintable(path));
    QCOMPARE(int(OrvaneWidget::navigationCode(item)), code);
    // Start from the about page (or the extension page for the about item).
    const QString start
        = page == int(OrvaneWidget::PAGE_ABOUT) ? QStringLiteral("基础配置/分机") : QStringLiteral("关于我们");
    tree()->setCurrentItem(itemAt(tree(), start));
    // Makes sure that the final check cannot pass on a page that was already showing.
    QVERIFY(stack()->currentIndex() != page);

    // A click on the item, as the user does it.
    tree()->scrollToItem(item);
    // Taken after scrolling, because scrolling moves the rows. The rectangle is in viewport
    // coordinates, so the click goes to the viewport and not to the tree.
    const QRect rect = tree()->visualItemRect(item);
    QVERIFY(rect.isValid());
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCOMPARE(tree()->currentItem(), item);
    QCOMPARE(stack()->currentIndex(), page);
}

void TestOrvaneWidget::groupHeaderKeepsPage_data()
{
    QTest::addColumn<QString>("header");
    QTest::newRow("基础配置") << "基础配置";
    QTest::newRow("呼叫中心") << "呼叫中心";
    QTest::newRow("机器人") << "机器人";
    QTest::newRow("配置模板") << "配置模板";
}

void TestOrvaneWidget::groupHeaderKeepsPage()
{
    QFETCH(QString, header);
    seed({ "A", hostA });
    newWindow();
    // Start from a page that belongs to none of the default states, so that keeping it can be told
    // from a reset to the host page.
    tree()->setCurrentItem(itemAt(tree(), QStringLiteral("呼叫中心/线路组")));
    QCOMPARE(stack()->currentIndex(), int(OrvaneWidget::PAGE_LINEGROUP));
    // The header does become the current item; the page behind it must not change, as a group has
    // none of its own.
    tree()->setCurrentItem(itemAt(tree(), header));
    QCOMPARE(tree()->currentItem()->text(0), header);
    QCOMPARE(stack()->currentIndex(), int(OrvaneWidget::PAGE_LINEGROUP));
}

void TestOrvaneWidget::templateNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("分机模板") << 263 << "ExtenTemplate.json";
    QTest::newRow("SIP模板") << 519 << "SipTemplate.json";
    QTest::newRow("网关模板") << 775 << "GatewayTemplate.json";
    QTest::newRow("线路模板") << 1031 << "LineTemplate.json";
    QTest::newRow("线路组模板") << 1287 << "LineGroupTemplate.json";
    QTest::newRow("排队模板") << 1543 << "AcdTemplate.json";
    QTest::newRow("队列呼叫模板") << 1799 << "QueueDialerTemplate.json";
    QTest::newRow("定时呼叫模板") << 2055 << "ScheduleDialerTemplate.json";
    QTest::newRow("实时质检模板") << 2311 << "QcTemplate.json";
    QTest::newRow("CTI配置模板") << 2567 << "CtiTemplate.json";
    // Codes that name no template give an empty string: an ordinary row like 772, and 7, the bare
    // low byte of the template group.
    QTest::newRow("not a template") << 772 << "";
    QTest::newRow("group header") << 7 << "";
}

void TestOrvaneWidget::templateNames()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    // The function is static, so neither a window nor a host is needed.
    QCOMPARE(OrvaneWidget::navigationTemplate(static_cast<NAVIGATION>(code)), name);
}

void TestOrvaneWidget::publishConfigChange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("notice");

    // The start shared by all expected notices; each row adds the key as JSON writes it, plus the
    // closing brace. The fields are compared as bytes, so their order counts too.
    const QByteArray head = "{\"type\":\"config_change\",\"table\":\"cti_acd\",\"key\":";
    QTest::newRow("plain") << "sales" << head + "\"sales\"}";
    QTest::newRow("empty") << "" << head + "\"\"}";
    QTest::newRow("quote") << "sa\"les" << head + "\"sa\\\"les\"}";
    QTest::newRow("backslash") << "c:\\q" << head + "\"c:\\\\q\"}";
    QTest::newRow("control characters") << QString::fromLatin1("a\nb\x02", 4) << head + "\"a\\nb\\u0002\"}";
    // Both blanks between the words must survive, which they would not if the command text were
    // split at blanks with the key already in it.
    QTest::newRow("spaces stay one argument") << "queue one  two" << head + "\"queue one  two\"}";
    // The key must travel as an argument: used as part of the format string, %s and %d would ask
    // for arguments that do not exist.
    QTest::newRow("printf directives") << "%s%d%b" << head + "\"%s%d%b\"}";
    QTest::newRow("unicode") << QStringLiteral("排队😀") << head + QStringLiteral("\"排队😀\"}").toUtf8();
    QTest::newRow("slash") << "a/b" << head + "\"a/b\"}";
    const QByteArray longKey(2000, 'q');
    // A notice holds at most 1023 bytes. The shared start takes 48 and the opening quote one more,
    // so 974 of the 2000 letters arrive.
    QTest::newRow("2000-byte key") << QString::fromLatin1(longKey) << QByteArray(head + '"' + longKey).left(1023);
}

void TestOrvaneWidget::publishConfigChange()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, notice);
    seed({ "A", hostA });
    newWindow();
    // Subscribe before publishing, as Redis does not keep messages for those who come later.
    Subscriber subscriber(m_server.port(), "config@dom-a");
    QVERIFY(subscriber.isSubscribed());

    m_window->publishConfigChange(QStringLiteral("cti_acd"), key);
    QCOMPARE(MessageBox::shownCount(), 0);
    QByteArray channel;
    const QByteArray received = subscriber.next(&channel);
    QCOMPARE(channel, QByteArray("config@dom-a"));
    QCOMPARE(received, notice);
    QCOMPARE(received.size(), qMin(notice.size(), 1023));
}

void TestOrvaneWidget::publishTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("channel");
    // Without a target the notice goes to the current host's CTI domain. A given target is used as
    // it stands, so "B" and "all" end up directly after "config@".
    QTest::newRow("default: CTI domain") << "" << QByteArray("config@dom-b");
    QTest::newRow("host key") << "B" << QByteArray("config@B");
    QTest::newRow("all") << "all" << QByteArray("config@all");
}

void TestOrvaneWidget::publishTargets()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, channel);
    seed({ "B", hostB });
    newWindow();
    Subscriber subscriber(m_server.port(), channel);
    QVERIFY(subscriber.isSubscribed());

    m_window->publishConfigChange(QStringLiteral("cti_queue_dialer_task"), QStringLiteral("t1"), target);
    // Despite its name this takes the channel, through the out-parameter of next(); the message is
    // the return value.
    QByteArray received;
    QCOMPARE(subscriber.next(&received).constData(),
        "{\"type\":\"config_change\",\"table\":\"cti_queue_dialer_task\",\"key\":\"t1\"}");
    QCOMPARE(received, channel);
}

void TestOrvaneWidget::publishWithServerDown()
{
    seed({ "A", hostA });
    newWindow();
    // Stopped after the window has read its hosts, so the one warning counted below comes from
    // publishing.
    m_server.stop();
    m_window->publishConfigChange(QStringLiteral("cti_acd"), QStringLiteral("sales"));
    QCOMPARE(MessageBox::shownCount(), 1);
    QCOMPARE(MessageBox::lastText(), QStringLiteral("redisPublish failed"));
    QCOMPARE(MessageBox::lastTitle(), QString());
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
}

void TestOrvaneWidget::publishErrorReply()
{
    seed({ "A", hostA });
    newWindow();
    // The connection's user may no longer publish: the server answers with an error.
    QCOMPARE(m_server.cli({ QStringLiteral("ACL"), QStringLiteral("SETUSER"), QStringLiteral("default"),
                 QStringLiteral("-publish") }),
        QStringLiteral("OK"));
    // Running the same command through the command line client yields the server's own wording, so
    // the test does not fix the text for one server version.
    const QString expected
        = m_server.cli({ QStringLiteral("PUBLISH"), QStringLiteral("config@dom-a"), QStringLiteral("x") }).trimmed();
    m_window->publishConfigChange(QStringLiteral("cti_acd"), QStringLiteral("sales"));
    // Given back before any check: a failed check returns at once, and FLUSHALL does not restore
    // permissions, so later tests could not publish.
    m_server.cli(
        { QStringLiteral("ACL"), QStringLiteral("SETUSER"), QStringLiteral("default"), QStringLiteral("+publish") });
    // Confirms that the client really was refused; otherwise the comparison below could match some
    // other text.
    QVERIFY2(expected.startsWith(QStringLiteral("NOPERM")), qPrintable(expected));
    QCOMPARE(MessageBox::shownCount(), 1);
    QCOMPARE(MessageBox::lastText(), expected);
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
}

void TestOrvaneWidget::keepAlive()
{
    seed({ "A", hostA });
    newWindow();
    m_window->keepAlive();
    QCOMPARE(MessageBox::shownCount(), 0);
    // The log is filled a little later than the command is sent, so the text is polled.
    QTRY_VERIFY(redisLog()->toPlainText().endsWith(QStringLiteral("ping")));

    m_server.stop();
    m_window->keepAlive();
    QCOMPARE(MessageBox::shownCount(), 1);
    QCOMPARE(MessageBox::lastTitle(), QStringLiteral("redis error"));
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    char cause[1024] = {};
    // Ask the connection for its last error right after the failure; the warning must show this
    // very text.
    qz_redis_last_error(qz_redis_default(), cause);
    // Without this check an empty cause and an empty message would count as equal.
    QVERIFY(cause[0] != '\0');
    QCOMPARE(MessageBox::lastText(), QString::fromUtf8(cause));

    // Still down at the next tick: another warning.
    m_window->keepAlive();
    QCOMPARE(MessageBox::shownCount(), 2);
}

void TestOrvaneWidget::keepAliveAfterStall_data()
{
    // Two ways to stay connected but silent: a stopped process does nothing at all, while a paused
    // server runs on and holds back its answers.
    QTest::addColumn<bool>("stopped"); // SIGSTOP, else CLIENT PAUSE from another connection
    QTest::newRow("server process stopped") << true;
    QTest::newRow("clients paused") << false;
}

// A server that keeps the connection but never answers: the keep-alive gives
// up after the command time-out, warns, and the window works again once the
// server answers and the reconnect interval has passed.
void TestOrvaneWidget::keepAliveAfterStall()
{
    QFETCH(bool, stopped);
    seed({ "A", hostA });
    newWindow();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
    // Taken from the connection so that the pause length, the time limit and the expected message
    // follow it if the time-out changes.
    const int timeoutMs = qz_redis_command_timeout_ms(qz_redis_default());
    QVERIFY(timeoutMs > 0);

    // Static, because the clock hook below is a lambda without captures and could not reach a
    // local variable.
    static std::atomic<int64_t> clockOffset { 0 };
    // The static keeps its value between the data rows, so the ten seconds added by one row must
    // not carry over to the next.
    clockOffset = 0;
    qz_redis_set_clock([]() -> int64_t { return int64_t(time(nullptr)) + clockOffset; });
    const qint64 pid = m_server.pid();
    QVERIFY(pid > 0);
    // Runs on every way out, including a failed check. A server left stopped would block the tests
    // after this one, and the shifted clock would stay in force. SIGCONT does nothing to a process
    // that is already running.
    auto restore = qScopeGuard([&] {
        if (stopped)
            ::kill(pid_t(pid), SIGCONT);
        qz_redis_set_clock(nullptr);
    });
    // The pause has to outlast the time-out, or the server would answer in time: with a time-out
    // of 1000 ms it lasts 3500 ms.
    if (stopped)
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    else
        QCOMPARE(m_server.cli({ QStringLiteral("CLIENT"), QStringLiteral("PAUSE"), QString::number(timeoutMs + 2500),
                     QStringLiteral("ALL") }),
            QStringLiteral("OK"));

    QElapsedTimer timer;
    timer.start();
    m_window->keepAlive();
    // Three seconds of slack for a busy machine, while a keep-alive that waits without limit still
    // fails.
    QVERIFY2(timer.elapsed() < timeoutMs + 3000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(MessageBox::shownCount(), 1);
    QCOMPARE(MessageBox::lastTitle(), QStringLiteral("redis error"));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("no reply from the server within %1 ms").arg(timeoutMs));

    // Wake the server here, inside the test, because the guard runs only at the end and the window
    // needs an answer before that.
    if (stopped)
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
    QCOMPARE(m_server.cli({ QStringLiteral("PING") }), QStringLiteral("PONG")); // waits out a pause
    // Moves the connection's clock past the reconnect interval without waiting ten real seconds.
    clockOffset += 10;

    // The window answers: the refresh button reads the host list again.
    QTest::mouseClick(m_window->findChild<QToolButton *>(QStringLiteral("toolButton_refresh")), Qt::LeftButton);
    // Still the one warning from the stall: the refresh reconnects without a new message.
    QCOMPARE(MessageBox::shownCount(), 1);
    QCOMPARE(hostBox()->count(), 1);
    QCOMPARE(hostBox()->currentText(), QStringLiteral("a.example-A<dom-a>"));
    QVERIFY(stack()->isEnabled());
    m_window->keepAlive();
    QCOMPARE(MessageBox::shownCount(), 1);
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    QTRY_VERIFY(redisLog()->toPlainText().endsWith(QStringLiteral("ping")));
}

void TestOrvaneWidget::redisLogShowsCommands()
{
    seed({ "A", hostA });
    newWindow();
    // The document itself drops its oldest lines beyond this number, which bounds the memory the
    // log can take.
    QVERIFY(redisLog()->document()->maximumBlockCount() == OrvaneWidget::RedisLogLines);
    QTRY_VERIFY(!redisLog()->toPlainText().isEmpty());
    const QStringList lines = documentLines(redisLog()->document());
    QVERIFY2(lines.contains(QStringLiteral("HGETALL cti_host")), qPrintable(lines.join('|')));
    // After listing the hosts the window reads the record of the chosen one again, which is the
    // second command expected here.
    QVERIFY2(lines.contains(QStringLiteral("HGET cti_host A")), qPrintable(lines.join('|')));

    // Text that looks like markup is shown as it is; surrounding blanks go.
    redisReply *reply = qz_redis_command(qz_redis_default(), "SET %s %s", "k", "<b>bold</b>  ");
    QVERIFY(reply);
    // A reply belongs to the caller and goes back through the library's own function.
    qz_redis_free_reply(qz_redis_default(), reply);
    QTRY_COMPARE(documentLines(redisLog()->document()).constLast(), QStringLiteral("SET k <b>bold</b>"));
}

void TestOrvaneWidget::redisLogKeepsLastLines()
{
    newWindow();
    // Let the commands from building the window appear first, so they are not mixed up with the
    // timing below.
    QTRY_VERIFY(!redisLog()->toPlainText().isEmpty());
    const int total = 1000000;
    QElapsedTimer timer;
    timer.start();
    // The commands a bulk import formats, each passing the trace hook.
    for (int i = 0; i < total; ++i) {
        // Formatting alone passes the trace hook; nothing is sent, so the speed of the server
        // plays no part.
        char *command = nullptr;
        const QByteArray prefix = QByteArray::number(i);
        QVERIFY(qz_redis_format_command(&command, "hset cti_phoneattribution %s %s", prefix.constData(), "Demo") > 0);
        qz_redis_free_command(command);
    }
    // The loop above never returns to the event loop, so this is the cost of the hook calls by
    // themselves. The second time includes showing the lines.
    const qint64 traced = timer.elapsed();
    // Waiting here runs the event loop, which lets the window catch up. One million entries have
    // to end in the last one within the usual time limit of QTRY.
    QTRY_COMPARE(documentLines(redisLog()->document()).constLast(),
        QStringLiteral("hset cti_phoneattribution %1 Demo").arg(total - 1));
    const qint64 shown = timer.elapsed();
    const QStringList lines = documentLines(redisLog()->document());
    // An exact count: the log is full, and the commands from building the window have been pushed
    // out.
    QCOMPARE(lines.size(), OrvaneWidget::RedisLogLines);
    // The lines must be the newest ones, in order and without gaps. If the log held 100 lines,
    // they would run from 999900 to 999999.
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i),
            QStringLiteral("hset cti_phoneattribution %1 Demo").arg(total - OrvaneWidget::RedisLogLines + i));
    qInfo("%d traced commands: traced in %lld ms, last %d lines shown after %lld ms", total, traced,
        OrvaneWidget::RedisLogLines, shown);
}

void TestOrvaneWidget::redisLogFromOtherThread()
{
    newWindow();
    const int total = 50000;
    // join() holds up this thread's event loop until the worker is done, so the hook has to accept
    // lines without waiting for the window. A blocking call into the window's thread would hang
    // here.
    std::thread worker([total] {
        for (int i = 0; i < total; ++i) {
            char *command = nullptr;
            qz_redis_format_command(&command, "lpush queue %d", i);
            qz_redis_free_command(command);
        }
    });
    // The window stays responsive while another thread traces.
    worker.join();
    // The event loop runs again from here on, and the lines from the other thread appear.
    QTRY_COMPARE(documentLines(redisLog()->document()).constLast(), QStringLiteral("lpush queue %1").arg(total - 1));
    const QStringList lines = documentLines(redisLog()->document());
    QCOMPARE(lines.size(), OrvaneWidget::RedisLogLines);
    // With the count checked above and the last line known, the first line shows that nothing in
    // between was lost.
    QCOMPARE(lines.constFirst(), QStringLiteral("lpush queue %1").arg(total - OrvaneWidget::RedisLogLines));
}

void TestOrvaneWidget::traceHookBelongsToLatestWindow()
{
    newWindow();
    // Built while the first window still exists, so the trace hook passes from one to the other
    // with both alive.
    QScopedPointer<OrvaneWidget> second(new OrvaneWidget);
    // The older window goes first; the newer one keeps its log.
    m_window.reset();
    char *command = nullptr;
    // If the older window cleared the hook on its way out without looking whose it was, this
    // command would never reach the log of the newer one.
    qz_redis_format_command(&command, "get %s", "after-close");
    qz_redis_free_command(command);
    QTextBrowser *log = second->findChild<QTextBrowser *>(QStringLiteral("textBrowser_redislog"));
    QTRY_COMPARE(documentLines(log->document()).constLast(), QStringLiteral("get after-close"));

    // With no window left the hook is gone: tracing now must not reach the
    // freed window (the sanitizer build catches a use after free here).
    second.reset();
    qz_redis_format_command(&command, "get %s", "no-window");
    qz_redis_free_command(command);
}

ORVANE_TEST_MAIN(TestOrvaneWidget)
#include "tst_OrvaneWidget.moc"
