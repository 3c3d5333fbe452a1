// Logging facility: disabled state, levels, message lengths, destinations,
// thresholds and file rotation.
#include "FdCapture.h"
#include "qz_log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <thread>
#include <vector>

// QZ_LOG hands this text to the destinations as the source file; thresholds() compares the hook's
// file argument with it.
#define QZ_LOG_SOURCE "tests/tst_qz_log"

namespace {

// One hook invocation. The texts are deep copies, so a record stays valid after the hook returns,
// whatever happens to the buffers it was given.
struct Call {
    QByteArray timeText;
    QByteArray file;
    QByteArray function;
    int line;
    int level;
    QByteArray message;
};

// Serves as both message hook and console hook. The user pointer must be a QList<Call> that
// outlives the registration. The append takes no lock, so the list suits tests that log from a
// single thread.
void recordCall(const char *time_text, const char *file, const char *function, int line, int level,
                const char *message, void *user)
{
    static_cast<QList<Call> *>(user)->append(Call{time_text, file, function, line, level, message});
}

// Returns an empty array for a missing file as well as for an empty one, so a comparison with
// QByteArray() cannot tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Captures 1 to 5 are file, line, function, level and message. The time in front is 26 characters:
// 10 for the date, a space, 8 for the time, a dot and 6 digits. The dot in the last group does not
// match a newline, so a message spread over two lines fails.
const QRegularExpression kLinePattern(QStringLiteral(
    "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6} (\\S+):(\\d+) (\\S+) (\\S+) (.*)\\n$"));

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot with the same name plus _data
// exists. The tests share the logger's process-wide state, so they rely on cleanup() to separate
// them.
class TestQzLog : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void disabledHasNoEffect();
    void enableCounts();
    void levelNames_data();
    void levelNames();
    void messageLength_data();
    void messageLength();
    void emptyMessageWritesNothing();
    void thresholds_data();
    void thresholds();
    void consoleLine();
    void warnFlushesFile();
    void rotation_data();
    void rotation();
    void sizeLimitCountsExistingFile();
    void concurrentLinesStayWhole();
    void localCodePageKeepsText();
};

// Runs after every test function and data row, also after a failed one. A failing QCOMPARE returns
// from the test at once, so resetting here rather than at the end of each test keeps a failure
// from spreading into the next one.
void TestQzLog::cleanup()
{
    // Enabling is counted, and a test may stop at any count, so a single disable might leave
    // logging on.
    while (qz_log_enabled())
        qz_log_disable();
    qz_log_close_file();
    // The hooks point at lists on the finished test's stack. They have to be gone before anything
    // logs again.
    qz_log_set_hook(nullptr, nullptr, QZ_LOG_DEBUG);
    qz_log_set_console_hook(nullptr, nullptr);
    // CRIT for the console and DEBUG for the file are the 4 and 0 that the "defaults" rows of
    // thresholds_data() use.
    qz_log_set_console_level(QZ_LOG_CRIT);
    qz_log_set_file_level(QZ_LOG_DEBUG);
    qz_log_set_file_limits(123289600, 10);
    qz_log_set_local_code_page(0);
}

// Sets up hook, console and file so that each would accept every level, then logs with the enable
// count at zero. The second half repeats the logging with the count at one, which shows that the
// silence came from the disabled state and not from a faulty set-up.
void TestQzLog::disabledHasNoEffect()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quiet.log"));
    QList<Call> hooked;
    QList<Call> consoled;
    QCOMPARE(qz_log_enabled(), 0);
    QCOMPARE(qz_log_open_file(path.toUtf8().constData()), 0);
    qz_log_set_hook(recordCall, &hooked, QZ_LOG_DEBUG);
    qz_log_set_console_hook(recordCall, &consoled);
    qz_log_set_console_level(QZ_LOG_DEBUG);

    QByteArray out;
    {
        // The capture covers descriptor 1, standard output, and lives only in this block. It is
        // destroyed before the comparisons below can print a failure.
        FdCapture capture(1);
        for (int level = QZ_LOG_DEBUG; level <= QZ_LOG_CONSOLE; ++level)
            QZ_LOG(level, "message %d", level);
        out = capture.text();
    }
    qz_log_close_file();
    QCOMPARE(out, QByteArray());
    QCOMPARE(hooked.size(), 0);
    QCOMPARE(consoled.size(), 0);
    QCOMPARE(readFile(path), QByteArray());

    // The same set-up writes everywhere once enabled.
    QCOMPARE(qz_log_open_file(path.toUtf8().constData()), 0);
    qz_log_enable();
    {
        FdCapture capture(1);
        QZ_LOG(QZ_LOG_INFO, "now %s", "on");
        out = capture.text();
    }
    // Closing comes before reading because an INFO line may still sit in a buffer;
    // warnFlushesFile() expects an immediate write only after WARN and CRIT.
    qz_log_close_file();
    QCOMPARE(hooked.size(), 1);
    QCOMPARE(consoled.size(), 1);
    QVERIFY(out.endsWith(" INFO now on\n"));
    QVERIFY(readFile(path).endsWith(" INFO now on\n"));
}

// The count goes 1, 2, 1, so "one" is recorded, then 0, so "two" is dropped. The extra disable
// must leave it at 0: at -1 the next enable would only reach 0 and "three" would be lost as well.
void TestQzLog::enableCounts()
{
    QList<Call> hooked;
    qz_log_set_hook(recordCall, &hooked, QZ_LOG_DEBUG);
    qz_log_enable();
    qz_log_enable();
    qz_log_disable();
    QZ_LOG(QZ_LOG_DEBUG, "one");
    qz_log_disable();
    QZ_LOG(QZ_LOG_DEBUG, "two");
    qz_log_disable(); // never below zero
    qz_log_enable();
    QZ_LOG(QZ_LOG_DEBUG, "three");
    QCOMPARE(hooked.size(), 2);
    QCOMPARE(hooked[0].message, QByteArray("one"));
    QCOMPARE(hooked[1].message, QByteArray("three"));
}

// Levels 0 to 5 have names. A value outside that range, on either side, is shown as its decimal
// number.
void TestQzLog::levelNames_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name");

    QTest::newRow("0") << 0 << "DEBUG";
    QTest::newRow("1") << 1 << "INFO";
    QTest::newRow("2") << 2 << "NOTIFY";
    QTest::newRow("3") << 3 << "WARN";
    QTest::newRow("4") << 4 << "CRIT";
    QTest::newRow("5") << 5 << "CONSOLE";
    QTest::newRow("6") << 6 << "6";
    QTest::newRow("9") << 9 << "9";
    QTest::newRow("-1") << -1 << "-1";
}

// Checks the name twice: straight from qz_log_level_name() and as the fourth field of a line
// written to a file.
void TestQzLog::levelNames()
{
    QFETCH(int, level);
    QFETCH(QString, name);

    // The caller supplies the buffer, which gives number texts such as "-1" a place to be written.
    char buffer[16] = "";
    QCOMPARE(QString::fromLatin1(qz_log_level_name(level, buffer, sizeof buffer)), name);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("levels.log"));
    QCOMPARE(qz_log_open_file(path.toUtf8().constData()), 0);
    // The file threshold lies below the -1 row, so even that level is written. The console
    // threshold of 100 lies above the highest row, 9, and keeps standard output quiet.
    qz_log_set_file_level(-100);
    qz_log_set_console_level(100);
    qz_log_enable();
    // Calls the function behind the macro's job directly, so file, function and line are fixed
    // values. The message is compared letter for letter below, spelling included.
    qz_log("base/qz_redis", "qz_redis_connect", 321, level, "redis:%s:%u connect faluse cause:%s", "h", 6379u,
           "x y");
    qz_log_close_file();

    const QString line = QString::fromUtf8(readFile(path));
    const QRegularExpressionMatch match = kLinePattern.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(match.captured(1), QStringLiteral("base/qz_redis"));
    QCOMPARE(match.captured(2), QStringLiteral("321"));
    QCOMPARE(match.captured(3), QStringLiteral("qz_redis_connect"));
    QCOMPARE(match.captured(4), name);
    QCOMPARE(match.captured(5), QStringLiteral("redis:h:6379 connect faluse cause:x y"));
}

// The rows sit on both sides of two sizes. Crossing from 1023 to 1024 bytes must lose nothing, and
// 131071 bytes still arrive whole. From 131072 on, only the first 1023 bytes are kept.
void TestQzLog::messageLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("kept");

    QTest::newRow("short") << 10 << 10;
    QTest::newRow("1023") << 1023 << 1023;
    QTest::newRow("1024") << 1024 << 1024;
    QTest::newRow("2000") << 2000 << 2000;
    QTest::newRow("131071") << 131071 << 131071;
    QTest::newRow("131072") << 131072 << 1023;
    QTest::newRow("200000") << 200000 << 1023;
}

void TestQzLog::messageLength()
{
    QFETCH(int, length);
    QFETCH(int, kept);

    QByteArray text(length, 'm');
    // Puts a changing letter at every hundredth byte: 'a' at 0, 'b' at 100, and 'a' again at 2600.
    // In a text of equal bytes, a shifted or repeated block would go unnoticed.
    for (int i = 0; i < length; i += 100)
        text[i] = char('a' + (i / 100) % 26);
    QList<Call> hooked;
    qz_log_set_hook(recordCall, &hooked, QZ_LOG_DEBUG);
    qz_log_set_console_level(100);
    qz_log_enable();
    QZ_LOG(QZ_LOG_INFO, "%s", text.constData());
    // Checked first because the lines below index element 0.
    QCOMPARE(hooked.size(), 1);
    QCOMPARE(hooked[0].message.size(), kept);
    QVERIFY(hooked[0].message == text.left(kept));
}

// The format string is not empty but the formatted text is, and it is the formatted text that
// decides: the hook is not called at all.
void TestQzLog::emptyMessageWritesNothing()
{
    QList<Call> hooked;
    qz_log_set_hook(recordCall, &hooked, QZ_LOG_DEBUG);
    qz_log_enable();
    QZ_LOG(QZ_LOG_INFO, "%s", "");
    QCOMPARE(hooked.size(), 0);
}

// A destination takes a message when the level is equal to or above its own threshold. With the
// hook at 3, level 2 is refused and level 3 passes. The three thresholds are independent of each
// other.
void TestQzLog::thresholds_data()
{
    QTest::addColumn<int>("hookLevel");
    QTest::addColumn<int>("consoleLevel");
    QTest::addColumn<int>("fileLevel");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("toHook");
    QTest::addColumn<bool>("toConsole");
    QTest::addColumn<bool>("toFile");

    QTest::newRow("defaults, debug") << 0 << 4 << 0 << 0 << true << false << true;
    QTest::newRow("defaults, warn") << 0 << 4 << 0 << 3 << true << false << true;
    QTest::newRow("defaults, crit") << 0 << 4 << 0 << 4 << true << true << true;
    QTest::newRow("hook above level") << 3 << 4 << 0 << 2 << false << false << true;
    QTest::newRow("hook at level") << 3 << 4 << 0 << 3 << true << false << true;
    QTest::newRow("file above level") << 0 << 4 << 3 << 2 << true << false << false;
    // Only the console threshold of 1 is met by level 1; hook and file stand at 5.
    QTest::newRow("console at level") << 5 << 1 << 5 << 1 << false << true << false;
    QTest::newRow("all above") << 5 << 5 << 5 << 4 << false << false << false;
}

// Sends one message through all three destinations and compares each with its own expected flag.
void TestQzLog::thresholds()
{
    QFETCH(int, hookLevel);
    QFETCH(int, consoleLevel);
    QFETCH(int, fileLevel);
    QFETCH(int, level);
    QFETCH(bool, toHook);
    QFETCH(bool, toConsole);
    QFETCH(bool, toFile);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.log"));
    QList<Call> hooked;
    QList<Call> consoled;
    QCOMPARE(qz_log_open_file(path.toUtf8().constData()), 0);
    qz_log_set_hook(recordCall, &hooked, hookLevel);
    qz_log_set_console_hook(recordCall, &consoled);
    qz_log_set_console_level(consoleLevel);
    qz_log_set_file_level(fileLevel);
    qz_log_enable();
    QByteArray out;
    {
        FdCapture capture(1);
        QZ_LOG(level, "level %d", level);
        out = capture.text();
    }
    qz_log_close_file();

    QCOMPARE(hooked.size(), toHook ? 1 : 0);
    // The console hook and standard output obey the same threshold. Both are checked against
    // toConsole, so the hook is called in addition to the printed line, not in place of it.
    QCOMPARE(consoled.size(), toConsole ? 1 : 0);
    QCOMPARE(!out.isEmpty(), toConsole);
    QCOMPARE(!readFile(path).isEmpty(), toFile);
    if (toHook) {
        QCOMPARE(hooked[0].level, level);
        QCOMPARE(hooked[0].file, QByteArray(QZ_LOG_SOURCE));
        // The function is reported by its bare name, without the class.
        QCOMPARE(hooked[0].function, QByteArray("thresholds"));
        QCOMPARE(hooked[0].message, QByteArray("level ") + QByteArray::number(level));
    }
}

// No console threshold is set here: CONSOLE is 5 and passes the CRIT threshold of 4 that cleanup()
// restores.
void TestQzLog::consoleLine()
{
    QList<Call> consoled;
    qz_log_set_console_hook(recordCall, &consoled);
    qz_log_enable();
    QByteArray out;
    {
        FdCapture capture(1);
        qz_log("base/qz_redis_async", "on_connect", 77, QZ_LOG_CONSOLE, "connected %s", "ok");
        out = capture.text();
    }
    const QRegularExpressionMatch match = kLinePattern.match(QString::fromUtf8(out));
    QVERIFY2(match.hasMatch(), out.constData());
    QCOMPARE(match.captured(1), QStringLiteral("base/qz_redis_async"));
    QCOMPARE(match.captured(2), QStringLiteral("77"));
    QCOMPARE(match.captured(3), QStringLiteral("on_connect"));
    QCOMPARE(match.captured(4), QStringLiteral("CONSOLE"));
    QCOMPARE(match.captured(5), QStringLiteral("connected ok"));
    QCOMPARE(consoled.size(), 1);
    // The printed line and the hook must carry the same time text, so the time is taken once per
    // message and not once per destination.
    QVERIFY(out.startsWith(consoled[0].timeText + " "));
    QCOMPARE(consoled[0].timeText.size(), 26);
    QCOMPARE(consoled[0].line, 77);
}

void TestQzLog::warnFlushesFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flush.log"));
    QCOMPARE(qz_log_open_file(path.toUtf8().constData()), 0);
    qz_log_set_console_level(100);
    qz_log_enable();
    QZ_LOG(QZ_LOG_WARN, "warned");
    // Read while the file is still open: the line must be on disk already.
    QVERIFY(readFile(path).endsWith(" WARN warned\n"));
    QZ_LOG(QZ_LOG_INFO, "informed");
    QZ_LOG(QZ_LOG_CRIT, "critical");
    // The INFO line is looked for only after the CRIT line has been logged. Flushing for CRIT also
    // brings out whatever was buffered before it, in order.
    const QByteArray text = readFile(path);
    QVERIFY(text.contains(" INFO informed\n"));
    QVERIFY(text.endsWith(" CRIT critical\n"));
}

// Every message triggers one rotation, so the message count is also the rotation count. The rows
// cover more rotations than backups, where the oldest lines are dropped, and fewer, where no
// unused backup names may appear.
void TestQzLog::rotation_data()
{
    QTest::addColumn<int>("backups");
    QTest::addColumn<int>("messages");

    QTest::newRow("11 rotations, 10 backups") << 10 << 11;
    QTest::newRow("5 rotations, 3 backups") << 3 << 5;
    QTest::newRow("2 rotations, 10 backups") << 10 << 2;
}

void TestQzLog::rotation()
{
    QFETCH(int, backups);
    QFETCH(int, messages);

    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("B.E"));
    QCOMPARE(qz_log_open_file(live.toUtf8().constData()), 0);
    qz_log_set_file_limits(10, backups); // every line passes the limit
    qz_log_set_console_level(100);
    qz_log_enable();
    for (int i = 1; i <= messages; ++i)
        QZ_LOG(QZ_LOG_INFO, "message %d", i);
    qz_log_close_file();

    // Rotation follows the write, so even the last line has already moved to B_1.E and the live
    // file is left empty.
    QCOMPARE(readFile(live), QByteArray());
    QStringList expected{QStringLiteral("B.E")};
    for (int n = 1; n <= qMin(backups, messages); ++n) {
        expected << QStringLiteral("B_%1.E").arg(n);
        // B_1 holds the newest line, each older one a higher number.
        QVERIFY(readFile(dir.filePath(QStringLiteral("B_%1.E").arg(n)))
                    .endsWith(" INFO message " + QByteArray::number(messages + 1 - n) + "\n"));
    }
    // Lists the whole directory, so a backup beyond the limit or a stray file fails the test too.
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    // Both lists need the same string order, in which B_10.E comes before B_2.E.
    expected.sort();
    QCOMPARE(files, expected);
}

void TestQzLog::sizeLimitCountsExistingFile()
{
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("grow.log"));
    {
        // The block closes the file, so its 500 bytes are written before the logger opens it.
        QFile file(live);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(500, '#'));
    }
    QCOMPARE(qz_log_open_file(live.toUtf8().constData()), 0);
    // The new line takes under 100 bytes and could not reach 520 alone. Together with the 500
    // bytes already present it does, so a rotation happens only if the existing size is counted.
    qz_log_set_file_limits(520, 10);
    qz_log_set_console_level(100);
    qz_log_enable();
    QZ_LOG(QZ_LOG_INFO, "first");
    qz_log_close_file();
    // 500 bytes already there plus one line pass the limit: rotated once.
    const QByteArray rotated = readFile(dir.filePath(QStringLiteral("grow_1.log")));
    QVERIFY(rotated.startsWith(QByteArray(500, '#')));
    QVERIFY(rotated.endsWith(" INFO first\n"));
    QCOMPARE(readFile(live), QByteArray());
}

// Four threads write 300 lines each while the file rotates under them. Afterwards each of the 1200
// lines must be present and whole; their order is not checked.
void TestQzLog::concurrentLinesStayWhole()
{
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral("threads.log"));
    QCOMPARE(qz_log_open_file(live.toUtf8().constData()), 0);
    qz_log_set_console_level(100);
    qz_log_set_file_limits(100000, 3); // about 276000 bytes: three rotations
    qz_log_enable();
    const QByteArray filler(150, 'f');
    std::vector<std::thread> threads;
    // The thread number is captured by value because t changes while the threads run. The filler
    // can be a reference because it outlives the joins below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &filler] {
            for (int i = 0; i < 300; ++i)
                QZ_LOG(QZ_LOG_INFO, "thread %d line %d %s", t, i, filler.constData());
        });
    for (auto &thread : threads)
        thread.join();
    qz_log_close_file();

    QByteArray all;
    // Goes from the oldest file to the live one. A backup that does not exist adds nothing, since
    // readFile() returns an empty array for it.
    for (const QString &name : {QStringLiteral("threads_3.log"), QStringLiteral("threads_2.log"),
                                QStringLiteral("threads_1.log"), QStringLiteral("threads.log")})
        all += readFile(dir.filePath(name));
    const QList<QByteArray> lines = all.split('\n');
    QCOMPARE(lines.size(), 1201); // 1200 lines and the empty rest after the last newline
    // Splitting removed the newline that the pattern demands, so it is put back. The filler at the
    // end shows that the line was neither cut nor mixed with another.
    for (int i = 0; i < 1200; ++i)
        QVERIFY2(kLinePattern.match(QString::fromUtf8(lines[i] + "\n")).hasMatch()
                     && lines[i].endsWith(filler),
                 lines[i].constData());
}

// With the local code page option on and a UTF-8 locale, valid text has to arrive unchanged. So
// does a text holding the byte 0xff, which cannot occur in UTF-8: it must be passed on as it is,
// not dropped or replaced.
void TestQzLog::localCodePageKeepsText()
{
    if (!setlocale(LC_CTYPE, "C.UTF-8"))
        QSKIP("no UTF-8 locale");
    QList<Call> hooked;
    qz_log_set_hook(recordCall, &hooked, QZ_LOG_DEBUG);
    qz_log_set_local_code_page(1);
    qz_log_enable();
    QZ_LOG(QZ_LOG_INFO, "%s", "网关 café");
    QZ_LOG(QZ_LOG_INFO, "%s", "bad \xff byte");
    // The locale belongs to the whole process and cleanup() does not touch it. It is reset before
    // the comparisons because a failing one would leave the function.
    setlocale(LC_CTYPE, "C");
    QCOMPARE(hooked.size(), 2);
    QCOMPARE(hooked[0].message, QByteArray("网关 café"));
    QCOMPARE(hooked[1].message, QByteArray("bad \xff byte"));
}

QTEST_GUILESS_MAIN(TestQzLog)
#include "tst_qz_log.moc"
