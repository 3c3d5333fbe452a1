// The operations page against a real redis-server and the demo engine: console
// commands and their messages, time-outs, engine text shown as text, the log
// stream's start, stop and bounded output, the command list, the SIP status
// view and its buttons, and the host switch.
#include "ChannelWatcher.h"
#include "DemoEngine.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "PlainEngine.h"
#include "RedisServer.h"

#include "qz_cli.h"
#include "qz_json.h"
#include "qz_memory.h"
#include "qz_redis.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include <hiredis.h>

#include <functional>

namespace {

// A host's key is its field name in cti_host when the entry has a Cti-Version, and its Cti-Domain
// otherwise. The key names the engine channel ("config@fs-a", "config@dom-b") and the command list
// hash ("cti_assist@fs-a"), while the SIP hashes written in init() go by the domain, as in
// "cti_sip_profile@dom-a". Mixing up the two sends a message or a lookup to a name nobody uses.
const QString HostA = QStringLiteral("fs-a"); // key "fs-a" (has a Cti-Version), domain "dom-a"
const QString HostB = QStringLiteral("dom-b"); // key of host "fs-b" (no Cti-Version)

// Members of a JSON object text in order, "name=value"; empty when it does not parse.
QStringList members(const QByteArray &json)
{
    QStringList result;
    qz_json_value *value = qz_json_parse_string(json.constData());
    const qz_json_object *object = qz_json_value_get_object(value);
    // The object test in the condition ends the loop before its first pass when there is no
    // object, so the value is still freed at the one exit below.
    for (size_t i = 0; object && i < qz_json_object_get_count(object); ++i) {
        // A member without a string value keeps its place as "<not a string>" instead of being
        // dropped. A comparison with the expected list thus also checks the JSON type:
        // "expire=120" matches the string "120" but not the number 120.
        const char *text = qz_json_value_get_string(qz_json_object_get_value_at(object, i));
        result << QString::fromUtf8(qz_json_object_get_name(object, i)) + QLatin1Char('=')
                + QString::fromUtf8(text ? text : "<not a string>");
    }
    qz_json_value_free(value);
    return result;
}

// "cmd arg" of a "cli" message; empty for anything else.
QString cliText(const QByteArray &json)
{
    const QStringList m = members(json);
    if (m.value(0) != QLatin1String("type=cli"))
        return QString();
    // Both prefixes, "cmd=" and "arg=", are four characters long. The space is added even when
    // there is no argument, so cmd "reloadacl" with an empty arg gives "reloadacl " with a
    // trailing space. value() returns an empty string past the end of the list, so a short message
    // does not fail here.
    return m.value(1).mid(4) + QLatin1Char(' ') + m.value(2).mid(4);
}

// Follows path from the top level down, one segment per tree level, comparing the text of column
// 0. For "external/gw1" it finds "external" among the top-level items and then "gw1" among its
// children. The first match on a level wins, and a segment without a match gives null. The tree
// owns the row, so the pointer is dead once the view is cleared.
QTreeWidgetItem *sipRow(QTreeWidget *tree, const QString &path)
{
    QTreeWidgetItem *item = nullptr;
    for (const QString &name : path.split(QLatin1Char('/'))) {
        QTreeWidgetItem *found = nullptr;
        const int count = item ? item->childCount() : tree->topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem *candidate = item ? item->child(i) : tree->topLevelItem(i);
            if (candidate->text(0) == name)
                found = candidate;
        }
        if (!found)
            return nullptr;
        item = found;
    }
    return item;
}

// A null item gives an empty list, so the result of sipRow() can be passed in directly. The texts
// come in display order, which lets callers check the order of the rows as well as their names.
QStringList childTexts(QTreeWidgetItem *item, int column)
{
    QStringList texts;
    for (int i = 0; item && i < item->childCount(); ++i)
        texts << item->child(i)->text(column);
    return texts;
}

// True when some text of the document carries a format of its own: an image,
// a link, bold type. Plain text inserted as such has none.
bool hasMarkup(const QTextDocument *document)
{
    // A block is one paragraph and each of its fragments is a run of text with a single character
    // format, so looking at every fragment finds markup that covers even one word.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() || format.isAnchor() || format.fontWeight() > QFont::Normal)
                return true;
        }
    }
    return false;
}

// Publishes each message on channel, pipelined, from a connection of its own.
bool publishAll(quint16 port, const QByteArray &channel, const QList<QByteArray> &messages)
{
    // redisAppendCommand puts the commands into the output buffer; the first redisGetReply sends
    // them and each call reads one reply, so there must be as many reads as commands. %b takes a
    // pointer and a size_t length, hence the casts, and passes bytes that are not valid UTF-8
    // unchanged. The result tells whether the exchange worked, not whether anyone received the
    // messages, so callers first wait until the channel has a subscriber.
    redisContext *context = redisConnect("127.0.0.1", port);
    bool ok = context && !context->err;
    for (int i = 0; ok && i < messages.size(); ++i)
        ok = redisAppendCommand(context, "PUBLISH %b %b", channel.constData(), size_t(channel.size()),
                                messages.at(i).constData(), size_t(messages.at(i).size()))
            == REDIS_OK;
    for (int i = 0; ok && i < messages.size(); ++i) {
        void *reply = nullptr;
        ok = redisGetReply(context, &reply) == REDIS_OK;
        freeReplyObject(reply);
    }
    if (context)
        redisFree(context);
    return ok;
}

// Runs action with real message boxes, as the user sees them: each box that
// opens is handed to inspect and then answered with Return, that is with its
// preselected button (a box without one is closed).
void withRealBoxes(const std::function<void()> &action, const std::function<void(QMessageBox *)> &inspect)
{
    // action blocks inside the nested event loop of the modal box it opens, so nothing after the
    // call could answer that box. The timer is started first and fires inside the nested loop.
    // Test mode has to be off for the box to appear at all, and is switched on again for the code
    // that follows.
    MessageBox::setTestMode(false);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&inspect] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A tick that finds no message box, or one not yet on screen, does nothing and leaves the
        // work to the next tick 10 ms later. Boxes opened one after another by the same action are
        // handled in turn.
        if (!box || !box->isVisible())
            return;
        inspect(box);
        if (box->defaultButton())
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->reject();
    });
    poll.start();
    action();
    poll.stop();
    MessageBox::setTestMode(true);
}

} // namespace

// Each test runs on its own OrvaneWidget, with freshly written Redis data and a newly started demo
// engine; the Redis server is the one thing carried over from test to test. Tests act through the
// page's widgets or the window's cli functions and check three sides: what the page shows, what
// arrives on the engine's channel (ChannelWatcher) and what Redis itself reports. Slots ending in
// _data supply the rows for the test of the same name.
class TestConsolePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void commandList();
    void exec_data();
    void exec();
    void engineTextIsPlain_data();
    void engineTextIsPlain();
    void headingAndTimeout();
    void noEngineTimesOut();
    void logStartStop();
    void logOutputBounded();
    void logStopWithoutLog();
    void logStopWhileRedisDown();
    void sipView();
    void sipNamesWhole();
    void sipButtons_data();
    void sipButtons();
    void sipRowRemoval();
    void questionsDefaultToNo();
    void popupPlainFixedPitch();
    void hostSwitchDuringLog();
    void closeWithLogRunning();

private:
    // Finds a child of the window by object name and type. A missing widget ends the whole run
    // through qFatal, because the callers use the result without a null check; renaming a widget
    // in the form therefore shows up here with its name.
    template<typename T>
    T *widget(const char *name)
    {
        T *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QString output() { return widget<QTextBrowser>("textBrowser_cli_result")->toPlainText(); }
    // Reads the last block alone, which suits the repeated checks of a QTRY macro better than
    // output(), which converts the whole document to text each time.
    QString lastOutputLine()
    {
        return widget<QTextBrowser>("textBrowser_cli_result")->document()->lastBlock().text();
    }
    QToolButton *sipButton(const QString &path, int column);

    // Started once in initTestCase() and shared by the tests. A test may stop it, since init()
    // starts it again when it is not running.
    RedisServer m_server;
    DemoEngine m_engine;
    QScopedPointer<OrvaneWidget> m_window;
};

void TestConsolePage::initTestCase()
{
    // The subscribers draw on the memory pool, as in the program.
    qz_memory_init();
    REDIS_START(m_server);
}

// cleanup() has run after the last test by now, so the window and its log subscriber are gone
// before the pool they draw on is closed.
void TestConsolePage::cleanupTestCase()
{
    qz_memory_term();
}

// The order counts: the data must be in Redis and the default connection set before the window is
// created, because the window has its host and command list from the start. commandList(), for
// example, checks the combo box without any step to load it.
void TestConsolePage::init()
{
    if (!m_server.isRunning())
        REDIS_START(m_server);
    m_server.cli({QStringLiteral("FLUSHALL")});
    // HSET replies with the number of fields it added. After FLUSHALL every field is new, so the
    // four strings for cti_host must give "2"; a field listed twice would give less. A failing
    // QCOMPARE leaves just the lambda, but the test still counts as failed.
    const auto hset = [this](const QString &key, const QStringList &fieldsAndValues) {
        QCOMPARE(m_server.cli(QStringList{QStringLiteral("HSET"), key} + fieldsAndValues),
                 QString::number(fieldsAndValues.size() / 2));
    };
    hset(QStringLiteral("cti_host"),
         {QStringLiteral("fs-a"), QStringLiteral("{\"Cti-Domain\":\"dom-a\",\"Domain\":\"a\",\"Cti-Version\":\"2\"}"),
          QStringLiteral("fs-b"), QStringLiteral("{\"Cti-Domain\":\"dom-b\",\"Domain\":\"b\"}")});
    // Five rows of which three are to be offered: the "..." row and the row without a name must be
    // left out, and "nodesc" stays although it has no description.
    hset(QStringLiteral("cti_assist@fs-a"),
         {QStringLiteral("api"),
          QStringLiteral("{\"rows\":[{\"name\":\"status\",\"description\":\"Engine status\",\"syntax\":\"status\"},"
                         "{\"name\":\"...\",\"description\":\"more\",\"syntax\":\"\"},"
                         "{\"name\":\"nodesc\",\"syntax\":\"nodesc <x>\"},"
                         "{\"description\":\"no name\",\"syntax\":\"x\"},"
                         "{\"name\":\"sofia\",\"description\":\"SIP stack\",\"syntax\":\"sofia status|profile\"}]}")});
    // One command that the first host does not have, so hostSwitchDuringLog() can tell the two
    // lists apart.
    hset(QStringLiteral("cti_assist@dom-b"),
         {QStringLiteral("api"),
          QStringLiteral("{\"rows\":[{\"name\":\"version\",\"description\":\"Version\",\"syntax\":\"version\"}]}")});
    hset(QStringLiteral("cti_sip_profile@dom-a"),
         {QStringLiteral("internal"), QStringLiteral("{\"sip-ip\":\"10.0.0.1\",\"sip-port\":5080,\"context\":\"default\"}"),
          QStringLiteral("external"), QStringLiteral("{\"sip-ip\":\"10.0.0.1\",\"sip-port\":5060,\"context\":\"public\"}")});
    // gw1 and gw2 share a profile but differ in "register", which yields one REGED and one NOREG
    // row. gw3 belongs to the other profile, so a test can see that killing the gateways of one
    // profile leaves the other alone.
    hset(QStringLiteral("cti_gateway@dom-a"),
         {QStringLiteral("gw1"),
          QStringLiteral("{\"profile\":\"external\",\"realm\":\"r1.example\",\"username\":\"u1\",\"password\":\"p1\","
                         "\"register\":true,\"proxy\":\"r1.example\"}"),
          QStringLiteral("gw2"), QStringLiteral("{\"profile\":\"external\",\"realm\":\"r2.example\",\"register\":false}"),
          QStringLiteral("gw3"), QStringLiteral("{\"profile\":\"internal\",\"realm\":\"r3.example\",\"register\":true}")});
    // Of these four extensions the SIP tests expect 8001 to 8003 as registrations on "internal";
    // 8004 must not show up.
    hset(QStringLiteral("cti_exten@dom-a"),
         {QStringLiteral("8001"), QStringLiteral("{}"), QStringLiteral("8002"), QStringLiteral("{}"),
          QStringLiteral("8003"), QStringLiteral("{}"), QStringLiteral("8004"), QStringLiteral("{}")});
    ENGINE_START(m_engine, m_server.port());

    // Each test gets a new connection, since an earlier test may have stopped the server and
    // broken the previous one. It must be in place before the window is created below.
    qz_redis_set_default(qz_redis_create("127.0.0.1", m_server.port(), "", 0, 1000));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    MessageBox::reset();
    m_window.reset(new OrvaneWidget);
    QCOMPARE(OrvaneApplication::instance()->hostKey(), HostA);
}

// Runs after a failed test too. The window goes first, while the engine and Redis are still there.
// Some tests have already reset the window or stopped the engine, so both steps must cope with
// being done twice.
void TestConsolePage::cleanup()
{
    m_window.reset();
    m_engine.stop();
}

// Gives null both for a missing row and for a cell without a button; sipView() relies on the
// second case. The button columns are 5 details, 6 refresh of the registrations, 7 register, 8
// unregister, 9 kill, 10 rescan and 11 restart, and the tests use these numbers directly.
QToolButton *TestConsolePage::sipButton(const QString &path, int column)
{
    QTreeWidget *tree = widget<QTreeWidget>("treeWidget_cli_sip");
    QTreeWidgetItem *row = sipRow(tree, path);
    return row ? qobject_cast<QToolButton *>(tree->itemWidget(row, column)) : nullptr;
}

void TestConsolePage::commandList()
{
    QComboBox *combo = widget<QComboBox>("comboBox_cli_command");
    QLabel *syntax = widget<QLabel>("label_cli_syntax");
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    // An empty first item; no "..." row, no row without a name.
    QCOMPARE(texts, (QStringList{QString(), QStringLiteral("status"), QStringLiteral("nodesc"), QStringLiteral("sofia")}));
    QCOMPARE(combo->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("Engine status"));
    // The window is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the label itself was hidden.
    QVERIFY(syntax->isHidden());

    combo->setCurrentIndex(3);
    QVERIFY(!syntax->isHidden());
    // The line is the command's name, a space and its syntax text. The syntax stored for this row
    // starts with the name as well, so "sofia" is expected twice.
    QCOMPARE(syntax->text(), QStringLiteral("sofia sofia status|profile"));
    // Without a description: offered, but neither tool tip nor syntax line.
    combo->setCurrentIndex(2);
    QVERIFY(syntax->isHidden());
    QCOMPARE(combo->itemData(2, Qt::ToolTipRole).toString(), QString());
}

void TestConsolePage::exec_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<QString>("answer");
    QTest::newRow("reloadxml") << "reloadxml" << "reloadxml" << "" << "+OK [Success]\n";
    // The text is split at its first space: "bogus a  b" gives cmd "bogus" and arg "a  b". The
    // double space must survive, both in the message and in the engine's answer.
    QTest::newRow("unknown with arguments")
        << "bogus a  b" << "bogus" << "a  b" << "-ERR bogus a  b Command not found!\n";
    // Quotes and backslashes need escaping in the JSON message, so this row shows whether they
    // come through unchanged.
    QTest::newRow("quote and backslash")
        << "echo \"x\\y\"" << "echo" << "\"x\\y\"" << "-ERR echo \"x\\y\" Command not found!\n";
}

void TestConsolePage::exec()
{
    QFETCH(QString, text);
    QFETCH(QString, cmd);
    QFETCH(QString, arg);
    QFETCH(QString, answer);
    // Redis does not keep published messages for late subscribers, so the watcher has to be
    // subscribed before the click.
    ChannelWatcher engineSide(m_server.port(), "config@" + HostA.toUtf8());
    QVERIFY(engineSide.isSubscribed());

    widget<QComboBox>("comboBox_cli_command")->setEditText(text);
    widget<QPushButton>("pushButton_cli_exec")->click();

    const QByteArray message = engineSide.next(2000);
    const QStringList m = members(message);
    QCOMPARE(m.mid(0, 3), (QStringList{QStringLiteral("type=cli"), "cmd=" + cmd, "arg=" + arg}));
    // The fourth member holds an identifier that differs from run to run, so only its form can be
    // checked: lower-case hexadecimal digits in groups of 8-4-4-4-12, 36 characters with the
    // hyphens.
    const QString response = m.value(3).mid(QStringLiteral("response=").size());
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")).match(response).hasMatch(),
             qPrintable(response));
    // With the identifier known, the whole message can be built again and compared byte for byte.
    // This also catches extra members and a change in formatting, which the list of the first
    // three members would not show.
    QCOMPARE(message, QByteArray::fromStdString(qz_cli_command_message(text.toStdString(), response.toStdString())));
    // The echo, then the answer.
    QVERIFY2(output().endsWith(text + QLatin1Char('\n') + answer), qPrintable(output()));
}

void TestConsolePage::engineTextIsPlain_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("payload");
    const QList<QPair<const char *, QByteArray>> payloads{
        {"bold", QByteArray("<b>bold</b>")},
        {"entities", QByteArray("&lt;x&gt; &amp;")},
        {"image", QByteArray("<img src=\"/nonexistent\">")},
        {"1 MB line", QByteArray(1 << 20, 'x')},
        {"not UTF-8", QByteArray("a\xff\xfe b \xc3 \xe4\xb8 <i>c</i>")},
    };
    // The three ways in which foreign text reaches the output: the typed command, the engine's
    // answer and a line of the log. Each is combined with each of the five payloads, which makes
    // 15 rows.
    for (const char *kind : {"echo", "result", "log line"}) {
        for (const auto &payload : payloads)
            QTest::addRow("%s, %s", kind, payload.first) << QString::fromLatin1(kind) << payload.second;
    }
}

void TestConsolePage::engineTextIsPlain()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, payload);
    // A plain engine answers with the payload's bytes (or "ok" for the echo).
    m_engine.stop();
    // The demo engine is stopped first so that it cannot answer as well; two engines on one
    // channel would both reply to the command.
    PlainEngine::Options options;
    options.answer = kind == QLatin1String("result") ? payload.toStdString() : std::string("ok");
    PlainEngine engine(m_server.port(), HostA.toStdString(), options);
    QVERIFY(engine.start());
    QTextBrowser *browser = widget<QTextBrowser>("textBrowser_cli_result");
    // The output must start empty because the test compares all of it below, not just its end.
    widget<QPushButton>("pushButton_cli_clean")->click();
    QCOMPARE(output(), QString());

    const QString text = QString::fromUtf8(payload); // undecodable bytes become U+FFFD
    QString expected;
    if (kind == QLatin1String("echo")) {
        // Here the payload is the command itself. The answer "ok" has no line end of its own, so
        // the expected text stops right after it.
        QCOMPARE(m_window->cliCommand(text), QStringLiteral("ok"));
        expected = text + QStringLiteral("\nok");
    } else if (kind == QLatin1String("result")) {
        QCOMPARE(m_window->cliCommand(QStringLiteral("status")), text);
        expected = QStringLiteral("status\n") + text;
    } else {
        m_window->cliStartLog();
        const QByteArray channel = m_window->cliLogChannel().toUtf8();
        // A message published before the subscription exists is lost, so the test waits for the
        // channel's subscriber count. redis-cli prints the reply on two lines, the channel name
        // and then the number, hence the "\n1".
        QTRY_COMPARE(m_server.cli({QStringLiteral("PUBSUB"), QStringLiteral("NUMSUB"), QString::fromUtf8(channel)}),
                     QString::fromUtf8(channel) + QStringLiteral("\n1"));
        QVERIFY(publishAll(m_server.port(), channel, {payload}));
        QTRY_VERIFY_WITH_TIMEOUT(!output().isEmpty(), 5000);
        expected = text;
    }
    // A plain QVERIFY2 with the first 200 characters keeps a failure readable; one of the payloads
    // is a line of 1048576 characters.
    QVERIFY2(output() == expected, qPrintable(output().left(200)));
    // Shown as text: no image (nothing to load from disk), no link, no bold.
    QVERIFY(!hasMarkup(browser->document()));
}

void TestConsolePage::headingAndTimeout()
{
    QLabel *heading = widget<QLabel>("label_cli_heading");
    QCOMPARE(heading->textFormat(), Qt::PlainText);
    QVERIFY2(heading->text().contains(HostA), qPrintable(heading->text()));
    // The heading repeats the command, so the tags in it must appear as typed; this is why the
    // label's text format is checked first.
    m_window->cliCommand(QStringLiteral("<b>sofia</b> status"));
    QVERIFY2(heading->text().contains(HostA) && heading->text().contains(QStringLiteral("<b>sofia</b> status")),
             qPrintable(heading->text()));

    // The time-out says it is in seconds, and cannot freeze the window for long.
    QSpinBox *timeout = widget<QSpinBox>("spinBox_cli_timeout");
    // The spin box is held to the constant and the constant to 30, so raising the limit takes a
    // deliberate change here too.
    QCOMPARE(timeout->maximum(), OrvaneWidget::CliTimeoutMax);
    QCOMPARE(OrvaneWidget::CliTimeoutMax, 30);
    QCOMPARE(timeout->minimum(), 1);
    QCOMPARE(timeout->value(), 3);
    QVERIFY2(timeout->toolTip().contains(QStringLiteral("秒")), qPrintable(timeout->toolTip()));
    QCOMPARE(timeout->suffix(), QStringLiteral(" s"));
}

void TestConsolePage::noEngineTimesOut()
{
    m_engine.stop();
    widget<QSpinBox>("spinBox_cli_timeout")->setValue(1);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(m_window->cliCommand(QStringLiteral("status")), QString());
    // The lower bound shows that the call waited the full second set above; the upper one leaves
    // 1.5 seconds for a slow machine while still catching a wait of the default 3 seconds.
    QVERIFY2(clock.elapsed() >= 1000 && clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(output().endsWith(QStringLiteral("status\nwait exec result timeout")), qPrintable(output()));
}

void TestConsolePage::logStartStop()
{
    // Watches the engine's side from before the start, so the start and stop messages are read in
    // the order in which they were sent.
    ChannelWatcher engineSide(m_server.port(), "config@" + HostA.toUtf8());
    widget<QComboBox>("comboBox_log_loglevel")->setCurrentText(QStringLiteral("Warning"));
    widget<QLineEdit>("lineEdit_log_filter")->setText(QStringLiteral("sofia"));
    widget<QSpinBox>("spinBox_log_expire")->setValue(120);
    QToolButton *start = widget<QToolButton>("toolButton_log_start");

    start->click();
    const QString channel = m_window->cliLogChannel();
    // The members are compared in order, and the spin box's 120 must arrive as a JSON string. The
    // channel name is made by the window at each start, so it is read back from there.
    QCOMPARE(members(engineSide.next(2000)),
             (QStringList{QStringLiteral("type=log"), QStringLiteral("state=start"), QStringLiteral("level=Warning"),
                          "channel=" + channel, QStringLiteral("filter=sofia"), QStringLiteral("expire=120")}));
    QVERIFY(!start->isEnabled());
    // A second start publishes nothing and keeps the channel.
    m_window->cliStartLog();
    // Silence can only be shown by waiting: drain() collects for 300 ms and must come back with
    // nothing.
    QCOMPARE(engineSide.drain(300), QList<QByteArray>());
    QCOMPARE(m_window->cliLogChannel(), channel);

    // Lines at Warning or above that contain the filter, trimmed.
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("[Warning] sofia_reg.c")), 5000);
    QVERIFY(!output().contains(QStringLiteral("[Error]")));   // filtered out
    QVERIFY(!output().contains(QStringLiteral("[Info]")));    // below the level
    QVERIFY(!output().contains(QStringLiteral("\n\n")));

    widget<QToolButton>("toolButton_log_stop")->click();
    QCOMPARE(members(engineSide.next(2000)),
             (QStringList{QStringLiteral("type=log"), QStringLiteral("state=stop"), "channel=" + channel}));
    QVERIFY(start->isEnabled());
    QCOMPARE(m_window->cliLogChannel(), QString());
    // The unsubscribe happens apart from the click, so the count is polled until it drops to 0.
    QTRY_COMPARE(m_server.cli({QStringLiteral("PUBSUB"), QStringLiteral("NUMSUB"), channel}), channel + QStringLiteral("\n0"));
}

void TestConsolePage::logOutputBounded()
{
    // Without the engine the test's own lines are the only ones on the channel, which makes line
    // counts and positions predictable.
    m_engine.stop();
    // The scroll bar gets a range only once the browser is laid out, so the window must be on
    // screen with this page as the current one.
    m_window->show();
    m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget_Admin"))
        ->setCurrentIndex(OrvaneWidget::PAGE_OPS_DEBUG);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
    QTextBrowser *browser = widget<QTextBrowser>("textBrowser_cli_result");
    QScrollBar *bar = browser->verticalScrollBar();
    m_window->cliStartLog();
    const QByteArray channel = m_window->cliLogChannel().toUtf8();
    QTRY_COMPARE(m_server.cli({QStringLiteral("PUBSUB"), QStringLiteral("NUMSUB"), QString::fromUtf8(channel)}),
                 QString::fromUtf8(channel) + QStringLiteral("\n1"));
    // The lines are padded with two spaces on each side and expected without them, so trimming is
    // checked along the way. Numbers run on from batch to batch, which lets the last line tell
    // when a batch has fully arrived.
    const auto lines = [](int from, int count) {
        QList<QByteArray> list;
        for (int i = from; i < from + count; ++i)
            list << "  line " + QByteArray::number(i) + "  ";
        return list;
    };

    // More lines than the output keeps: the oldest scroll out.
    const int count = OrvaneWidget::CliOutputLines + 500;
    QVERIFY(publishAll(m_server.port(), channel, lines(0, count)));
    QTRY_COMPARE_WITH_TIMEOUT(lastOutputLine(), QStringLiteral("line %1").arg(count - 1), 10000);
    QCOMPARE(browser->document()->blockCount(), OrvaneWidget::CliOutputLines);
    QCOMPARE(browser->document()->firstBlock().text(), QStringLiteral("line 500"));
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum()); // followed the new lines

    // Scrolled up, the view stays where the user put it.
    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    QVERIFY(publishAll(m_server.port(), channel, lines(count, 10)));
    // The second batch covers count to count + 9, the third below count + 10 to count + 19.
    QTRY_COMPARE(lastOutputLine(), QStringLiteral("line %1").arg(count + 9));
    QCOMPARE(bar->value(), reading);
    QVERIFY(bar->value() < bar->maximum());
    // Back at the bottom, it follows again.
    bar->setValue(bar->maximum());
    QVERIFY(publishAll(m_server.port(), channel, lines(count + 10, 10)));
    QTRY_COMPARE(lastOutputLine(), QStringLiteral("line %1").arg(count + 19));
    QCOMPARE(bar->value(), bar->maximum());
}

void TestConsolePage::logStopWithoutLog()
{
    // No log was started, so the stop must neither publish a message nor leave the Start button
    // disabled.
    ChannelWatcher engineSide(m_server.port(), "config@" + HostA.toUtf8());
    widget<QToolButton>("toolButton_log_stop")->click();
    QCOMPARE(engineSide.drain(300), QList<QByteArray>());
    QVERIFY(widget<QToolButton>("toolButton_log_start")->isEnabled());
}

void TestConsolePage::logStopWhileRedisDown()
{
    m_window->cliStartLog();
    const QString channel = m_window->cliLogChannel();
    QVERIFY(!channel.isEmpty());
    // The server stays down at the end of this test; init() starts it again for the next one.
    m_engine.stop();
    m_server.stop();

    // The stop cannot be published: the log is kept, only Start comes back.
    m_window->cliStopLog();
    // The engine was not told to stop, so the channel name is kept: it is what a later stop
    // message would have to carry.
    QCOMPARE(m_window->cliLogChannel(), channel);
    QVERIFY(widget<QToolButton>("toolButton_log_start")->isEnabled());
    // A start is ignored while the old log is kept.
    m_window->cliStartLog();
    QCOMPARE(m_window->cliLogChannel(), channel);
}

void TestConsolePage::sipView()
{
    QTreeWidget *tree = widget<QTreeWidget>("treeWidget_cli_sip");
    QVERIFY(tree->isHidden());
    QStringList headers;
    for (int i = 0; i < tree->columnCount(); ++i)
        headers << tree->headerItem()->text(i);
    // Fixes the column order that the button numbers in the other SIP tests depend on.
    QCOMPARE(headers.join(QLatin1Char(',')),
             QStringLiteral("name,data,type,state,in-use,info,user,reg,unreg,killgw,rescan,restart"));

    // The button is a toggle: the first click fills and shows the tree, the next one empties and
    // hides it.
    widget<QPushButton>("pushButton_cli_sip")->click();
    QVERIFY(!tree->isHidden());
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem *internal = sipRow(tree, QStringLiteral("internal"));
    QTreeWidgetItem *external = sipRow(tree, QStringLiteral("external"));
    QVERIFY(internal && external);
    QCOMPARE(QStringList({external->text(0), external->text(1), external->text(2), external->text(3), external->text(4)}),
             (QStringList{"external", "sip:mod_sofia@10.0.0.1:5060", "profile", "RUNNING (0)", "0"}));
    // Three, against 0 on "external": the same number of users as sipRowRemoval() finds on this
    // profile.
    QCOMPARE(internal->text(4), QStringLiteral("3"));
    // The profile row keeps its details text in column 0 under UserRole + 1. init() stores
    // sip-port as the number 5080, yet the text is expected to show it in quotes.
    QVERIFY(internal->data(0, Qt::UserRole + 1).toString().contains(QStringLiteral("\"sip-port\": \"5080\"")));
    QCOMPARE(childTexts(external, 0), (QStringList{"gw1", "gw2"}));
    QCOMPARE(childTexts(external, 2), (QStringList{"gateway", "gateway"}));
    // Follows the "register" flag from init(): true for gw1, false for gw2.
    QCOMPARE(childTexts(external, 3), (QStringList{"REGED", "NOREG"}));
    QCOMPARE(childTexts(internal, 0), (QStringList{"gw3"}));
    QVERIFY(internal->isExpanded());

    // Buttons: seven on a profile row, four on a gateway row.
    const QStringList profileCaptions{"...", "⟳", "regAll", "unregAll", "killAll", "rescan", "restart"};
    for (int column = 5; column < 12; ++column)
        QCOMPARE(sipButton(QStringLiteral("external"), column)->text(), profileCaptions.at(column - 5));
    // Columns 6, 10 and 11 are missing from the map, so value() gives an empty string there. A
    // cell without a button gives the same, and the loop thereby also proves that gateway rows
    // have no button in those columns.
    const QMap<int, QString> gatewayCaptions{{5, "..."}, {7, "reg"}, {8, "unreg"}, {9, "kill"}};
    for (int column = 5; column < 12; ++column) {
        QToolButton *button = sipButton(QStringLiteral("external/gw1"), column);
        QCOMPARE(button ? button->text() : QString(), gatewayCaptions.value(column));
    }

    // Turning the view off clears and hides it.
    widget<QPushButton>("pushButton_cli_sip")->click();
    QVERIFY(tree->isHidden());
    QCOMPARE(tree->topLevelItemCount(), 0);
}

// A long gateway name and a long address are shown whole: the name column
// is as wide as the name, and every text cell has its full text as tool tip.
void TestConsolePage::sipNamesWhole()
{
    const QString name = QStringLiteral("carrier-north-primary-trunk-with-a-long-descriptive-name");
    // Added before the view is switched on, because the tree is filled at that moment.
    m_server.cli({QStringLiteral("HSET"), QStringLiteral("cti_gateway@dom-a"), name,
                  QStringLiteral("{\"profile\":\"external\",\"realm\":\"r9.example\",\"register\":true}")});
    m_window->resize(900, 600);
    m_window->showWidget(NAVIGATION_OPS_DEBUG);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
    QTreeWidget *tree = widget<QTreeWidget>("treeWidget_cli_sip");
    widget<QPushButton>("pushButton_cli_sip")->click();
    QTreeWidgetItem *external = sipRow(tree, QStringLiteral("external"));
    QVERIFY(external);
    QTreeWidgetItem *gateway = nullptr;
    for (int i = 0; i < external->childCount(); ++i)
        if (external->child(i)->text(0) == name)
            gateway = external->child(i);
    QVERIFY(gateway);
    QCOMPARE(gateway->toolTip(0), name);
    QCOMPARE(external->toolTip(1), external->text(1));
    QVERIFY(!external->text(1).isEmpty());
    // The rectangle is valid only for a row that is laid out under an expanded parent, so this
    // confirms that the gateway can really be seen.
    const QRect cell = tree->visualItemRect(gateway);
    QVERIFY(cell.isValid());
    // A gateway sits on the second level, so its text starts two indentations in. With 20 px per
    // level the column must be 40 px wider than the name.
    const int needed = tree->fontMetrics().horizontalAdvance(name) + 2 * tree->indentation();
    QVERIFY2(tree->columnWidth(0) >= needed,
             qPrintable(QStringLiteral("column %1 px, name %2 px").arg(tree->columnWidth(0)).arg(needed)));
}

void TestConsolePage::sipButtons_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("answer"); // preset answer of the first box, 0 for none
    QTest::addColumn<QString>("command"); // empty: nothing published
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("regAll") << "external" << 7 << 0 << "sofia profile external register all" << "external"
                            << "+OK register all gateways of external\n";
    QTest::newRow("unregAll") << "external" << 8 << 0 << "sofia profile external unregister all" << "external"
                              << "+OK unregister all gateways of external\n";
    QTest::newRow("rescan") << "internal" << 10 << 0 << "sofia profile internal rescan" << "internal"
                            << "+OK scan complete\n";
    // After "No" the question is the last box shown, so its own text and empty title are expected.
    // After "Yes", as in the row below, a second box with the engine's answer follows and is the
    // one compared.
    QTest::newRow("killAll declined") << "internal" << 9 << int(QMessageBox::No) << "" << ""
                                      << "killAll stops every gateway of internal,Are you sure to execute?";
    QTest::newRow("killAll") << "external" << 9 << int(QMessageBox::Yes) << "sofia profile external killgw _all_"
                             << "external" << "+OK every gateway of external marked for deletion.\n";
    QTest::newRow("restart declined") << "internal" << 11 << int(QMessageBox::No) << "" << ""
                                      << "Restart will hangup call,Are you sure to execute?";
    QTest::newRow("restart") << "internal" << 11 << int(QMessageBox::Yes) << "sofia profile internal restart"
                             << "internal" << "Reload XML [Success]\nrestarting: internal\n";
    // Gateway buttons name the parent profile in the command too: row "external/gw1" becomes
    // "profile external register gw1", while the box is titled with the gateway alone.
    QTest::newRow("reg") << "external/gw1" << 7 << 0 << "sofia profile external register gw1" << "gw1"
                         << "+OK register gw1 of external\n";
    QTest::newRow("unreg") << "external/gw2" << 8 << 0 << "sofia profile external unregister gw2" << "gw2"
                           << "+OK unregister gw2 of external\n";
    // The gateway status without its "=" separator lines.
    QTest::newRow("gateway details")
        << "external/gw1" << 5 << 0 << "sofia status gateway gw1" << "gw1"
        << "Name    \texternal::gw1\nProfile \texternal\nScheme  \tDigest\nRealm   \tr1.example\n"
           "Username\tu1\nPassword\tyes\nFrom    \t<sip:@>\nProxy   \tsip:r1.example\nContext \t\nExpires \t\n"
           "Ping    \t\nState   \tREGED\nStatus  \tUP\nCallsIN \t0\nCallsOUT\t0\n";
}

void TestConsolePage::sipButtons()
{
    QFETCH(QString, row);
    QFETCH(int, column);
    QFETCH(int, answer);
    QFETCH(QString, command);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // The view is opened before the watcher subscribes, so commands sent to fill it are not
    // counted as coming from the button.
    widget<QPushButton>("pushButton_cli_sip")->click();
    ChannelWatcher engineSide(m_server.port(), "config@" + HostA.toUtf8());
    MessageBox::reset();
    // The preset answer must be in place before the click, since the question appears and is
    // answered within it.
    if (answer)
        MessageBox::setNextAnswer(static_cast<QMessageBox::StandardButton>(answer));

    QToolButton *button = sipButton(row, column);
    QVERIFY(button);
    button->click();

    // drain() collects everything in the period instead of the first message, so a second,
    // unwanted command would also make the comparison fail.
    const QList<QByteArray> published = engineSide.drain(command.isEmpty() ? 300 : 500);
    QStringList commands;
    for (const QByteArray &message : published)
        commands << cliText(message);
    QCOMPARE(commands, command.isEmpty() ? QStringList() : QStringList{command});
    QCOMPARE(MessageBox::lastTitle(), title);
    QCOMPARE(MessageBox::lastText(), text);
}

void TestConsolePage::sipRowRemoval()
{
    widget<QPushButton>("pushButton_cli_sip")->click();
    QTreeWidget *tree = widget<QTreeWidget>("treeWidget_cli_sip");
    // This pointer stays usable while registrations are added and removed, since those are
    // children of the row. It is dead once the view is switched off further down.
    QTreeWidgetItem *internal = sipRow(tree, QStringLiteral("internal"));

    // "⟳" adds the registrations; pressed again it replaces them.
    sipButton(QStringLiteral("internal"), 6)->click();
    // The registrations come after the gateway rows. The same list is expected after the second
    // press, which shows that they are replaced and not added twice.
    QCOMPARE(childTexts(internal, 0), (QStringList{"gw3", "8001@dom-a", "8002@dom-a", "8003@dom-a"}));
    QCOMPARE(childTexts(internal, 2), (QStringList{"gateway", "user", "user", "user"}));
    QCOMPARE(internal->child(1)->text(1), QStringLiteral("\"8001\" <sip:8001@10.20.1.101:5060>"));
    QCOMPARE(internal->child(1)->text(3), QStringLiteral("Registered(UDP)(unknown) EXP(3600)"));
    sipButton(QStringLiteral("internal"), 6)->click();
    QCOMPARE(childTexts(internal, 0), (QStringList{"gw3", "8001@dom-a", "8002@dom-a", "8003@dom-a"}));

    // A registration's "..." shows its details without a command.
    MessageBox::reset();
    sipButton(QStringLiteral("internal/8002@dom-a"), 5)->click();
    QCOMPARE(MessageBox::lastTitle(), QStringLiteral("8002@dom-a"));
    QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("call-id\t:\tdemo-7311@10.20.1.102\nuser\t:\t8002@dom-a\n")),
             qPrintable(MessageBox::lastText()));
    QVERIFY(MessageBox::lastText().endsWith(QStringLiteral("sip-auth-realm\t:\tdom-a\n")));

    // "killAll" removes the gateway rows and keeps the registrations.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    sipButton(QStringLiteral("internal"), 9)->click();
    QCOMPARE(MessageBox::lastText(), QStringLiteral("+OK every gateway of internal marked for deletion.\n"));
    QCOMPARE(childTexts(internal, 0), (QStringList{"8001@dom-a", "8002@dom-a", "8003@dom-a"}));

    // "kill" removes its own row only.
    sipButton(QStringLiteral("external/gw1"), 9)->click();
    QCOMPARE(MessageBox::lastTitle(), QStringLiteral("gw1"));
    QCOMPARE(childTexts(sipRow(tree, QStringLiteral("external")), 0), (QStringList{"gw2"}));
    // The "kill" button sits in the row it removes and cannot be destroyed while its click is
    // being handled. This carries out deletions still pending, so a problem with them would show
    // here and not in a later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The engine forgot the killed gateways too.
    widget<QPushButton>("pushButton_cli_sip")->click();
    widget<QPushButton>("pushButton_cli_sip")->click();
    QCOMPARE(childTexts(sipRow(tree, QStringLiteral("external")), 0), (QStringList{"gw2"}));
    QCOMPARE(childTexts(sipRow(tree, QStringLiteral("internal")), 0), QStringList());
}

void TestConsolePage::questionsDefaultToNo()
{
    widget<QPushButton>("pushButton_cli_sip")->click();
    QTreeWidget *tree = widget<QTreeWidget>("treeWidget_cli_sip");
    ChannelWatcher engineSide(m_server.port(), "config@" + HostA.toUtf8());
    // A user who presses Return on the question kills and restarts nothing.
    for (int column : {9, 11}) {
        QList<QMessageBox::StandardButton> defaults;
        QStringList texts;
        // Return presses whatever button is preselected. If that were "Yes", the command would go
        // out and the watcher below would see it.
        withRealBoxes([&] { sipButton(QStringLiteral("external"), column)->click(); },
                      [&](QMessageBox *box) {
                          defaults << box->standardButton(box->defaultButton());
                          texts << box->text();
                      });
        // Compares the whole list, so exactly one box must have opened; a result box after the
        // question would add a second entry.
        QCOMPARE(defaults, QList<QMessageBox::StandardButton>{QMessageBox::No});
        QVERIFY2(texts.value(0).contains(QStringLiteral("Are you sure")), qPrintable(texts.value(0)));
    }
    QCOMPARE(engineSide.drain(300), QList<QByteArray>());
    QCOMPARE(childTexts(sipRow(tree, QStringLiteral("external")), 0), (QStringList{"gw1", "gw2"}));
}

void TestConsolePage::popupPlainFixedPitch()
{
    widget<QPushButton>("pushButton_cli_sip")->click();
    // Adds the registration rows, without which "internal/8001@dom-a" would not exist.
    sipButton(QStringLiteral("internal"), 6)->click();
    QVERIFY(QFontInfo(widget<QTextBrowser>("textBrowser_cli_result")->font()).fixedPitch());
    // The registration details and a command's result, as shown.
    for (const QString &row : {QStringLiteral("internal/8001@dom-a"), QStringLiteral("external/gw1")}) {
        QString text;
        // The starting values are the wrong ones on purpose: if no box opens, the checks below
        // fail instead of passing on leftovers.
        Qt::TextFormat format = Qt::AutoText;
        bool fixedPitch = false;
        withRealBoxes([&] { sipButton(row, 5)->click(); },
                      [&](QMessageBox *box) {
                          text = box->text();
                          format = box->textFormat();
                          // Qt gives the text label inside a message box this object name. The
                          // font is read from the label because that is where the text is drawn.
                          auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                          fixedPitch = label && QFontInfo(label->font()).fixedPitch();
                      });
        // The details are laid out with tabs, and their columns line up only in a fixed-pitch
        // font.
        QVERIFY2(text.contains(QLatin1Char('\t')), qPrintable(row + text));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(fixedPitch);
    }
}

void TestConsolePage::hostSwitchDuringLog()
{
    ChannelWatcher engineSide(m_server.port(), "config@" + HostA.toUtf8());
    widget<QPushButton>("pushButton_cli_sip")->click();
    m_window->cliStartLog();
    const QString channel = m_window->cliLogChannel();
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("#")), 5000);
    m_window->cliCommand(QStringLiteral("status"));
    QVERIFY(output().contains(QStringLiteral("status\n")));
    // Takes the start of the log and the "status" command off the watcher, so that the next
    // message it returns is the one caused by the switch.
    engineSide.drain(100);

    // Index 1 is the second host, "fs-b", whose key is its domain.
    widget<QComboBox>("comboBox_Host")->setCurrentIndex(1);
    QCOMPARE(OrvaneApplication::instance()->hostKey(), HostB);
    // Nothing of the old host stays on the page, and no late line of its log
    // comes after the switch; the heading names the new host.
    QCOMPARE(output(), QString());
    // Log lines are collected and written at intervals, so a line received before the switch could
    // still appear a little later. Three intervals give such a line time to show.
    QTest::qWait(3 * OrvaneWidget::CliLogFlushMs);
    QCOMPARE(output(), QString());
    QLabel *heading = widget<QLabel>("label_cli_heading");
    QVERIFY2(heading->text().contains(HostB) && !heading->text().contains(QStringLiteral("status")),
             qPrintable(heading->text()));
    // The log of the old host is stopped there.
    QCOMPARE(members(engineSide.next(2000)),
             (QStringList{QStringLiteral("type=log"), QStringLiteral("state=stop"), "channel=" + channel}));
    QCOMPARE(m_window->cliLogChannel(), QString());
    QVERIFY(widget<QToolButton>("toolButton_log_start")->isEnabled());
    // The SIP view is hidden and empty, its button released.
    QTreeWidget *tree = widget<QTreeWidget>("treeWidget_cli_sip");
    QVERIFY(tree->isHidden());
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(!widget<QPushButton>("pushButton_cli_sip")->isChecked());
    // The new host's command list.
    QComboBox *combo = widget<QComboBox>("comboBox_cli_command");
    // The empty first item and "version", the one command stored for this host.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(1), QStringLiteral("version"));
    // Commands now go to the new host's engine channel.
    ChannelWatcher newSide(m_server.port(), "config@" + HostB.toUtf8());
    QCOMPARE(m_window->cliCommand(QStringLiteral("reloadacl")), QStringLiteral("+OK acl reloaded\n"));
    QCOMPARE(cliText(newSide.next(1000)), QStringLiteral("reloadacl "));
    // The whole output is compared, so nothing but the new command's echo and answer may be there.
    QCOMPARE(output(), QStringLiteral("reloadacl\n+OK acl reloaded\n"));
}

void TestConsolePage::closeWithLogRunning()
{
    ChannelWatcher engineSide(m_server.port(), "config@" + HostA.toUtf8());
    m_window->cliStartLog();
    const QString channel = m_window->cliLogChannel();
    QTRY_COMPARE(m_server.cli({QStringLiteral("PUBSUB"), QStringLiteral("NUMSUB"), channel}), channel + QStringLiteral("\n1"));
    // Removes the start message, so that anything drained after the window is closed was caused by
    // closing it.
    engineSide.drain(100);

    m_window.reset();
    // No stop message; the subscription is gone.
    QCOMPARE(engineSide.drain(300), QList<QByteArray>());
    // Redis drops the subscription when the subscriber's connection goes, which may come slightly
    // after the window's end, so the count is polled.
    QTRY_COMPARE(m_server.cli({QStringLiteral("PUBSUB"), QStringLiteral("NUMSUB"), channel}), channel + QStringLiteral("\n0"));
}

// The test class is declared in this source file, so its moc output has to be included after it.
ORVANE_TEST_MAIN(TestConsolePage)
#include "tst_ConsolePage.moc"
