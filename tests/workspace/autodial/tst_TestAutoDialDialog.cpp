// The test auto-dial dialog against a real redis-server: what each mode and
// target stores, number files, variables, the single pipeline and its
// failure report.
#include "OrvaneTestMain.h"
#include "RedisServer.h"
#include "TestAutoDialDialog.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QDateTimeEdit>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <hiredis.h>

#include <cstdlib>
#include <ctime>

using Variables = QList<QPair<QString, QString>>;
// Lets the list of name and value pairs travel through QVariant, which addColumn and QFETCH need.
// The alias is required because a type with a comma in it cannot be passed to this macro directly.
Q_DECLARE_METATYPE(Variables)

namespace {

// Counts the command texts that pass the Redis trace hook.
int g_traced = 0;
// Looks at none of its arguments, so each traced command text counts as one whatever it says.
// entries() sets the counter to 0 and installs the hook just around the click on OK.
void countTrace(qz_redis_context *, const char *, void *)
{
    ++g_traced;
}

}  // namespace

// Each test starts with an emptied server and a fresh default connection. Input goes in through
// the dialog's own widgets, found by object name, and the result is read back with query() over a
// second, plain hiredis connection, so the check does not depend on the connection the dialog
// works with.
class TestTestAutoDialDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form_data();
    void form();
    void entries_data();
    void entries();
    void numberFile_data();
    void numberFile();
    void largeNumberFileInOnePipeline_data();
    void largeNumberFileInOnePipeline();
    void refusedInput_data();
    void refusedInput();
    void cancelSendsNothing();
    void serverDownReportsCount();
    void errorRepliesCount_data();
    void errorRepliesCount();
    void variablesAddAndDelete();
    void importNumberPutsPath();

private:
    // A command on a connection of the test's own; the reply's text lines
    // (an array gives one element per line).
    QStringList query(const QStringList &arguments);
    void fill(TestAutoDialDialog &dialog, const QString &number, const Variables &variables);
    QString writeFile(const QString &name, const QByteArray &content);

    // Shared by all tests of the run. serverDownReportsCount() leaves it stopped, and init()
    // starts it again.
    RedisServer m_server;
    // Owned by the test object: opened in init(), freed and set back to null in cleanup().
    redisContext *m_raw = nullptr;
    QTemporaryDir m_dir;
};

void TestTestAutoDialDialog::initTestCase()
{
    // Call times are entered in local time; a zone away from UTC shows that
    // the scores are seconds since 1970-01-01 UTC.
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library take over the TZ value set above; the expected times in entries_data()
    // are for that zone.
    tzset();
    // As in the program, where the main window switches the escaping of "/" off.
    qz_json_set_escape_slashes(0);
    REDIS_START(m_server);
    QVERIFY(m_dir.isValid());
}

void TestTestAutoDialDialog::init()
{
    if (!m_server.isRunning())
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // An empty database is what lets the tests compare DBSIZE with exactly 0 or 1.
    m_server.cli({QStringLiteral("FLUSHALL")});
    // The per-command call counters start at zero here. Without that,
    // largeNumberFileInOnePipeline() could not expect exactly 100000 calls, since earlier tests
    // send the same commands.
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("RESETSTAT")});
    qz_redis_set_default(qz_redis_create("127.0.0.1", m_server.port(), "", 0, 1000));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    m_raw = redisConnect("127.0.0.1", m_server.port());
    QVERIFY(m_raw && !m_raw->err);
    // The domain becomes the part behind "@" in the schedule key, so the expected key is
    // "cti_schedule_dialer_number@dom-a".
    OrvaneApplication::instance()->setCtiDomain(QStringLiteral("dom-a"));
    MessageBox::reset();
    FileDialog::reset();
}

void TestTestAutoDialDialog::cleanup()
{
    // Cleared here as well, so that no hook stays installed for the next test however this one
    // ended.
    qz_redis_set_trace_hook(nullptr, nullptr);
    // Still null when init() gave up before it connected.
    if (m_raw)
        redisFree(m_raw);
    m_raw = nullptr;
}

// Turns an integer, nil, text or error reply into one line and an array into one line per element,
// so that a test can compare any reply with a QStringList. An error reply comes back as its
// message text, and a failed connection as an empty list.
QStringList TestTestAutoDialDialog::query(const QStringList &arguments)
{
    // Owns the UTF-8 bytes that argv points into, so it has to live until the command has been
    // sent.
    QList<QByteArray> storage;
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const QString &argument : arguments)
        storage << argument.toUtf8();
    for (const QByteArray &argument : storage) {
        argv.push_back(argument.constData());
        lengths.push_back(size_t(argument.size()));
    }
    // Sending separate arguments with their lengths means nothing is parsed out of a format
    // string: JSON with blanks, quotes or percent signs arrives as one argument.
    auto *reply = static_cast<redisReply *>(redisCommandArgv(m_raw, int(argv.size()), argv.data(), lengths.data()));
    QStringList lines;
    if (!reply)
        return lines;
    auto text = [](const redisReply *r) {
        // Integer and nil replies carry no text in str, so they are handled before it is read.
        if (r->type == REDIS_REPLY_INTEGER)
            return QString::number(r->integer);
        if (r->type == REDIS_REPLY_NIL)
            return QStringLiteral("(nil)");
        return QString::fromUtf8(r->str, int(r->len));
    };
    if (reply->type == REDIS_REPLY_ARRAY) {
        // A ZRANGE with WITHSCORES alternates member and score, which is why the schedule rows
        // expect two strings for one stored entry.
        for (size_t i = 0; i < reply->elements; ++i)
            lines << text(reply->element[i]);
    } else {
        lines << text(reply);
    }
    // Frees the nested elements too; lines holds copies of their text by now.
    freeReplyObject(reply);
    return lines;
}

// Enters the number and then one row per variable, the way a user would. The name goes through the
// open editor and the value straight into the item. A failed check in here returns from this
// helper only, not from the test that called it.
void TestTestAutoDialDialog::fill(TestAutoDialDialog &dialog, const QString &number, const Variables &variables)
{
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_number"))->setText(number);
    auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    for (const auto &variable : variables) {
        dialog.addVariable();
        QTreeWidgetItem *item = tree->currentItem();
        QVERIFY(item);
        // The name is typed into the editor addVariable opened; leaving the
        // row commits it.
        const QList<QLineEdit *> editors = tree->viewport()->findChildren<QLineEdit *>();
        QVERIFY(!editors.isEmpty());
        QLineEdit *editor = editors.last();  // earlier ones are closed, waiting for deletion
        editor->setText(variable.first);
        item->setText(1, variable.second);
        // Has to come before the next addVariable(), and before the check below: the typed name
        // reaches the item when its row is left.
        tree->setCurrentItem(nullptr);
        QCOMPARE(item->text(0), variable.first);
    }
}

// Puts a file into the test's directory and returns its path, or a null string if it cannot be
// opened. An older file of that name is overwritten. The data is flushed when the QFile goes out
// of scope on return.
QString TestTestAutoDialDialog::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

void TestTestAutoDialDialog::form_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("scheduleShown");
    QTest::newRow("queue") << int(TestAutoDialDialog::QueueMode) << false;
    QTest::newRow("schedule") << int(TestAutoDialDialog::ScheduleMode) << true;
}

void TestTestAutoDialDialog::form()
{
    QFETCH(int, mode);
    QFETCH(bool, scheduleShown);
    // Taken before the dialog exists, so its preset start time must lie between this moment and
    // the time of the check. Both ends are compared in whole seconds.
    const QDateTime before = QDateTime::currentDateTime();
    TestAutoDialDialog dialog(mode, QStringLiteral("q1"));
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("TestAutoDialDialog"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.findChild<QFrame *>(QStringLiteral("frame_schedule"))->isVisible(), scheduleShown);
    auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    QCOMPARE(tree->columnCount(), 2);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("变量名"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("变量值"));
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->text(), QStringLiteral("确定"));
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_cancel"))->text(), QStringLiteral("取消"));
    // The preset times are checked only in the mode that shows them.
    if (!scheduleShown)
        return;
    auto *score = dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit_score"));
    auto *expires = dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit_expires"));
    QCOMPARE(score->displayFormat(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QCOMPARE(expires->displayFormat(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const qint64 start = score->dateTime().toSecsSinceEpoch();
    QVERIFY(start >= before.toSecsSinceEpoch() && start <= QDateTime::currentSecsSinceEpoch());
    // The preset end is one hour after the preset start.
    QCOMPARE(expires->dateTime().toSecsSinceEpoch() - start, qint64(3600));
}

// A row gives the mode, the target, the variables, the command that reads the entry back and its
// exact reply. JSON is compared as text, so member order matters: queue entries have "variables"
// before "params", schedule entries the other way round.
void TestTestAutoDialDialog::entries_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Variables>("variables");
    QTest::addColumn<QStringList>("check");     // the command that reads the stored entries back
    QTest::addColumn<QStringList>("expected");  // its reply

    const int queue = TestAutoDialDialog::QueueMode;
    const int schedule = TestAutoDialDialog::ScheduleMode;
    QTest::newRow("queue, bare number") << queue << "dialer:q1" << Variables()
                                        << QStringList{"LRANGE", "dialer:q1", "0", "-1"}
                                        << QStringList{"13900000001"};
    // The "set:" prefix is not part of the key: target "set:dialer:s1" ends up as a Redis set
    // under "dialer:s1".
    QTest::newRow("set target") << queue << "set:dialer:s1" << Variables()
                                << QStringList{"SMEMBERS", "dialer:s1"} << QStringList{"13900000001"};
    // Blanks around name and value are dropped, and a dot in a name opens a nested object:
    // "order.id" with "A/17" becomes {"order":{"id":"A/17"}}. The "/" stays unescaped because of
    // the setting made in initTestCase().
    QTest::newRow("queue, variables, dotted name")
        << queue << "dialer:q1" << Variables{{" name ", " 张三 "}, {"order.id", "A/17"}}
        << QStringList{"LRANGE", "dialer:q1", "0", "-1"}
        << QStringList{"{\"variables\":{\"name\":\"张三\",\"order\":{\"id\":\"A/17\"}},"
                       "\"params\":{\"number\":\"13900000001\"}}"};
    QTest::newRow("set target, variables")
        << queue << "set:dialer:s1" << Variables{{"k", "v"}} << QStringList{"SMEMBERS", "dialer:s1"}
        << QStringList{"{\"variables\":{\"k\":\"v\"},\"params\":{\"number\":\"13900000001\"}}"};
    // 2024-05-01 16:00:00 in Shanghai is 08:00:00 UTC: 1714550400.
    QTest::newRow("schedule, no variables")
        << schedule << "morning" << Variables()
        << QStringList{"ZRANGE", "cti_schedule_dialer_number@dom-a", "0", "-1", "WITHSCORES"}
        << QStringList{"{\"params\":{\"expires\":1714554000,\"config\":\"morning\",\"number\":\"13900000001\"}}",
                       "1714550400"};
    // The start time is the score, 1714550400, and the end time is "expires", 3600 seconds later
    // at 1714554000. The target name goes into "config". Two dots in a name give three levels of
    // objects.
    QTest::newRow("schedule, variables")
        << schedule << "morning" << Variables{{"a.b.c", "1"}}
        << QStringList{"ZRANGE", "cti_schedule_dialer_number@dom-a", "0", "-1", "WITHSCORES"}
        << QStringList{"{\"params\":{\"expires\":1714554000,\"config\":\"morning\",\"number\":\"13900000001\"},"
                       "\"variables\":{\"a\":{\"b\":{\"c\":\"1\"}}}}",
                       "1714550400"};
}

void TestTestAutoDialDialog::entries()
{
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(Variables, variables);
    QFETCH(QStringList, check);
    QFETCH(QStringList, expected);

    TestAutoDialDialog dialog(mode, target);
    dialog.show();
    // The blanks around the number are deliberate input: every expected entry holds it without
    // them.
    fill(dialog, QStringLiteral(" 13900000001 "), variables);
    const QDate day(2024, 5, 1);
    // Fixed times replace the presets, which depend on the clock. They are set in queue mode as
    // well, where the expected entries contain no times.
    dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit_score"))->setDateTime(QDateTime(day, QTime(16, 0)));
    dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit_expires"))
        ->setDateTime(QDateTime(day, QTime(17, 0)));

    g_traced = 0;
    qz_redis_set_trace_hook(&countTrace, nullptr);
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
    qz_redis_set_trace_hook(nullptr, nullptr);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(MessageBox::shownCount(), 0);
    // One number must give one traced command text, with or without variables.
    QCOMPARE(g_traced, 1);
    QCOMPARE(query(check), expected);
    // Only the one key was written.
    QCOMPARE(query({"DBSIZE"}), QStringList{"1"});
}

void TestTestAutoDialDialog::numberFile_data()
{
    // The literal is split because "\000" would be read as a single octal escape and swallow two
    // of the digits. The array length minus one keeps the inner zero byte and drops the
    // terminator.
    static const char kNulLine[] = "139000\0" "00001\n13900000002\n";
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("stored");  // LRANGE order: the last pushed first

    // A blank line between numbers is stored as an empty entry, while the line end after the last
    // number adds none.
    QTest::newRow("blank middle line") << QByteArray("13900000001\n\n13900000003\n")
                                       << QStringList{"13900000003", "", "13900000001"};
    QTest::newRow("blanks trimmed, no final line end")
        << QByteArray("  13900000001 \r\n\t13900000002") << QStringList{"13900000002", "13900000001"};
    QTest::newRow("text after a NUL byte ignored")
        << QByteArray(kNulLine, sizeof(kNulLine) - 1) << QStringList{"13900000002", "139000"};
}

void TestTestAutoDialDialog::numberFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, stored);
    const QString path = writeFile(QStringLiteral("numbers.txt"), content);
    QVERIFY(!path.isEmpty());

    TestAutoDialDialog dialog(TestAutoDialDialog::QueueMode, QStringLiteral("dialer:q1"));
    // The number field takes a path too: if it names an existing file, the file's lines are the
    // numbers.
    fill(dialog, path, Variables());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(query({"LRANGE", "dialer:q1", "0", "-1"}), stored);
}

// Each sample suits its structure. The list has the last pushed number, 13800099999, at index 0. A
// set has no order, so membership of one entry is asked, with reply 1. In the schedule all scores
// are equal, so Redis sorts by the member text and 13800000000 comes first.
void TestTestAutoDialDialog::largeNumberFileInOnePipeline_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("count");
    QTest::addColumn<QStringList>("sample");   // reads back one stored entry
    QTest::addColumn<QString>("sampleText");
    QTest::addColumn<QString>("command");      // as counted by the server

    QTest::newRow("list") << int(TestAutoDialDialog::QueueMode) << "dialer:big"
                          << QStringList{"LLEN", "dialer:big"} << QStringList{"LINDEX", "dialer:big", "0"}
                          << "{\"variables\":{\"batch\":\"b1\"},\"params\":{\"number\":\"13800099999\"}}"
                          << "lpush";
    QTest::newRow("set") << int(TestAutoDialDialog::QueueMode) << "set:dialer:big"
                         << QStringList{"SCARD", "dialer:big"}
                         << QStringList{"SISMEMBER", "dialer:big",
                                        "{\"variables\":{\"batch\":\"b1\"},\"params\":{\"number\":\"13800012345\"}}"}
                         << "1" << "sadd";
    QTest::newRow("schedule") << int(TestAutoDialDialog::ScheduleMode) << "morning"
                              << QStringList{"ZCARD", "cti_schedule_dialer_number@dom-a"}
                              << QStringList{"ZRANGE", "cti_schedule_dialer_number@dom-a", "0", "0"}
                              << "{\"params\":{\"expires\":1714554000,\"config\":\"morning\",\"number\":"
                                 "\"13800000000\"},\"variables\":{\"batch\":\"b1\"}}"
                              << "zadd";
}

void TestTestAutoDialDialog::largeNumberFileInOnePipeline()
{
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(QStringList, count);
    QFETCH(QStringList, sample);
    QFETCH(QString, sampleText);
    QFETCH(QString, command);

    const int total = 100000;
    QByteArray content;
    // Twelve bytes a line: "138", eight digits and the line end. For i = 12345 the line is
    // 13800012345.
    content.reserve(total * 12);
    for (int i = 0; i < total; ++i)
        content += "138" + QByteArray::number(i).rightJustified(8, '0') + '\n';
    const QString path = writeFile(QStringLiteral("big.txt"), content);
    QVERIFY(!path.isEmpty());

    TestAutoDialDialog dialog(mode, target);
    fill(dialog, path, Variables{{"batch", "b1"}});
    const QDate day(2024, 5, 1);
    dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit_score"))->setDateTime(QDateTime(day, QTime(16, 0)));
    dialog.findChild<QDateTimeEdit *>(QStringLiteral("dateTimeEdit_expires"))
        ->setDateTime(QDateTime(day, QTime(17, 0)));
    dialog.accept();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(MessageBox::shownCount(), 0);
    QCOMPARE(query(count), QStringList{QString::number(total)});
    QCOMPARE(query(sample), QStringList{sampleText});
    // Every number was sent exactly once.
    const QStringList stats = query({"INFO", "commandstats"}).join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    // The comma after the count is part of the prefix, so that calls=1000000 could not pass for
    // calls=100000.
    const QString prefix = QStringLiteral("cmdstat_%1:calls=%2,").arg(command).arg(total);
    bool seen = false;
    for (const QString &line : stats)
        seen = seen || line.startsWith(prefix);
    QVERIFY2(seen, qPrintable(stats.join(QLatin1Char('\n'))));
}

void TestTestAutoDialDialog::refusedInput_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("emptyFile");
    QTest::addColumn<bool>("allSelected");
    QTest::newRow("empty field") << "" << false << false;
    QTest::newRow("blank field") << "   " << false << false;
    QTest::newRow("empty number file") << "" << true << true;
}

void TestTestAutoDialDialog::refusedInput()
{
    QFETCH(QString, number);
    QFETCH(bool, emptyFile);
    QFETCH(bool, allSelected);
    // The row cannot know the directory of this run, so the path of the empty file is filled in
    // here.
    if (emptyFile)
        number = writeFile(QStringLiteral("empty.txt"), QByteArray());

    TestAutoDialDialog dialog(TestAutoDialDialog::QueueMode, QStringLiteral("dialer:q1"));
    dialog.show();
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_number"));
    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_ok"));
    // Focus starts on the OK button, so finding it in the number field afterwards shows that the
    // refusal moved it there.
    ok->setFocus();
    edit->setText(number);
    ok->click();

    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget *>(edit));
    QCOMPARE(edit->hasSelectedText(), allSelected);
    if (allSelected)
        QCOMPARE(edit->selectedText(), number);
    QCOMPARE(MessageBox::shownCount(), 0);
    QCOMPARE(query({"DBSIZE"}), QStringList{"0"});
}

void TestTestAutoDialDialog::cancelSendsNothing()
{
    TestAutoDialDialog dialog(TestAutoDialDialog::ScheduleMode, QStringLiteral("morning"));
    dialog.show();
    fill(dialog, QStringLiteral("13900000001"), Variables{{"k", "v"}});
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_cancel"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(query({"DBSIZE"}), QStringList{"0"});
}

void TestTestAutoDialDialog::serverDownReportsCount()
{
    const QString path = writeFile(QStringLiteral("two.txt"), "13900000001\n13900000002\n");
    TestAutoDialDialog dialog(TestAutoDialDialog::QueueMode, QStringLiteral("dialer:q1"));
    dialog.show();
    fill(dialog, path, Variables());
    // Stopped only after the dialog is filled in, so the loss of the server is met when OK is
    // pressed.
    m_server.stop();
    dialog.findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();

    QVERIFY(dialog.isVisible());
    // The count is the file's two lines. No "cause:" part follows, since no server reply was
    // received that could supply one.
    QCOMPARE(MessageBox::shownTexts(), QStringList{"count:2 succeed:0"});
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    QCOMPARE(MessageBox::lastTitle(), QString());
    // The inputs stay for another try.
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_number"))->text(), path);
}

void TestTestAutoDialDialog::errorRepliesCount_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("numbers");  // typed, or the lines of a number file
    QTest::addColumn<QString>("message");

    // This is the server's own error text, which the dialog is expected to append after "cause:".
    const QString wrongType = QStringLiteral("WRONGTYPE Operation against a key holding the wrong kind of value");
    QTest::newRow("list command on a string") << "dialer:q1" << "13900000001"
                                              << "count:1 succeed:0 cause:" + wrongType;
    // Without its prefix this target names the same key, "dialer:q1", which the test fills with a
    // plain string.
    QTest::newRow("set command on a string") << "set:dialer:q1" << "13900000001"
                                             << "count:1 succeed:0 cause:" + wrongType;
}

// An error reply is no success: the dialog stays open and shows the first
// error's text.
void TestTestAutoDialDialog::errorRepliesCount()
{
    QFETCH(QString, target);
    QFETCH(QString, numbers);
    QFETCH(QString, message);
    // With a string under the key, both the list and the set command are answered with WRONGTYPE.
    QCOMPARE(query({"SET", "dialer:q1", "text"}), QStringList{"OK"});
    TestAutoDialDialog dialog(TestAutoDialDialog::QueueMode, target);
    fill(dialog, numbers, Variables());
    dialog.accept();
    // Rejected is also the result of a dialog that has not been closed, so this shows that
    // accept() did not go through.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(MessageBox::shownTexts(), QStringList{message});
    QCOMPARE(query({"GET", "dialer:q1"}), QStringList{"text"});
}


void TestTestAutoDialDialog::variablesAddAndDelete()
{
    TestAutoDialDialog dialog(TestAutoDialDialog::QueueMode, QStringLiteral("dialer:q1"));
    dialog.show();
    auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    dialog.findChild<QToolButton *>(QStringLiteral("toolButton_add_variable"))->click();
    dialog.findChild<QToolButton *>(QStringLiteral("toolButton_add_variable"))->click();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    QVERIFY(tree->currentItem()->flags() & Qt::ItemIsEditable);
    tree->topLevelItem(0)->setText(0, QStringLiteral("first"));
    tree->topLevelItem(1)->setText(0, QStringLiteral("second"));

    // Deletion acts on the current row, not on the one added last: with the first row current,
    // "second" is what remains.
    tree->setCurrentItem(tree->topLevelItem(0));
    dialog.findChild<QToolButton *>(QStringLiteral("toolButton_del_variable"))->click();
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("second"));

    // With no current row, deleting must leave the list alone.
    tree->setCurrentItem(nullptr);
    dialog.delVariable();
    QCOMPARE(tree->topLevelItemCount(), 1);
}

void TestTestAutoDialDialog::importNumberPutsPath()
{
    TestAutoDialDialog dialog(TestAutoDialDialog::QueueMode, QStringLiteral("dialer:q1"));
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_number"));
    edit->setText(QStringLiteral("13900000001"));
    // A cancelled file choice must keep the number typed before; a chosen path, further down,
    // replaces it.
    FileDialog::setNextFileName(QString());  // cancelled
    dialog.findChild<QToolButton *>(QStringLiteral("toolButton_selectFilename"))->click();
    QCOMPARE(edit->text(), QStringLiteral("13900000001"));

    const QString path = writeFile(QStringLiteral("n.txt"), "13900000002\n");
    FileDialog::setNextFileName(path);
    dialog.importNumber();
    QCOMPARE(edit->text(), path);
    // The file is read only on OK.
    QCOMPARE(query({"DBSIZE"}), QStringList{"0"});
    // The same file is now read through its path, and its one line becomes the one list entry.
    dialog.accept();
    QCOMPARE(query({"LRANGE", "dialer:q1", "0", "-1"}), QStringList{"13900000002"});
}

ORVANE_TEST_MAIN(TestTestAutoDialDialog)
#include "tst_TestAutoDialDialog.moc"
