// Child-process runner, boot time, file-name check, error text, path and
// string helpers.
#include "qz_util.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs a command with separate output and error buffers of the given size.
struct Run {
    // The child's exit code, or -1 when it could not be started, ran into the timeout or was ended
    // by a signal.
    int exit = 0;
    QByteArray output;
    QByteArray error;
    // Goes in as the number of input bytes offered and comes back as the number written to the
    // child.
    size_t written = 0;
    // Both lengths go in as buffer sizes and come back as text lengths without the terminator.
    size_t outputLength = 0;
    size_t errorLength = 0;
};

// Wraps qz_process_run with buffers of its own. A null input is passed on as a null pointer, and a
// size of 0 passes a null buffer, which is how the tests ask for "no error buffer".
Run run(const QByteArray &command, int timeoutMs = 10000, const QByteArray &input = QByteArray(),
        size_t outputSize = 65536, size_t errorSize = 65536, const char *directory = nullptr)
{
    // Filled with 'x' instead of zeros, so the text compares equal only if the call wrote its own
    // terminator.
    std::vector<char> output(outputSize + 1, 'x');
    std::vector<char> error(errorSize + 1, 'x');
    Run result;
    result.written = size_t(input.size());
    result.outputLength = outputSize;
    result.errorLength = errorSize;
    result.exit = qz_process_run(directory, command.constData(), timeoutMs,
                                 input.isNull() ? nullptr : input.constData(), &result.written,
                                 outputSize ? output.data() : nullptr, &result.outputLength,
                                 errorSize ? error.data() : nullptr, &result.errorLength);
    // Reads up to the first zero byte. Whatever follows a zero in the child's output is visible
    // through the length alone.
    if (outputSize)
        result.output = QByteArray(output.data());
    if (errorSize)
        result.error = QByteArray(error.data());
    return result;
}

// Needed because constData() of a null QByteArray is an empty string, not a null pointer. Rows use
// QByteArray() for "no text" and QByteArray("") for an empty one, and the functions under test
// treat the two differently in places.
const char *orNull(const QByteArray &text)
{
    return text.isNull() ? nullptr : text.constData();
}

} // namespace

// The slots share no state and can run alone or in any order. Tests with a _data slot run once for
// each of its rows.
class TestQzUtil : public QObject
{
    Q_OBJECT

private slots:
    void processRun_data();
    void processRun();
    void processRunTimeout_data();
    void processRunTimeout();
    void processRunSameBuffer();
    void processRunFailures_data();
    void processRunFailures();
    void processRunWorkingDirectory();
    void processRunLargeStreams();
    void processRunCutsBuffersAndCommandLine();
    void processRunInputNotRead();
    void commandLineSplit_data();
    void commandLineSplit();

    void bootTime();
    void fileNameValid_data();
    void fileNameValid();
    void errorText_data();
    void errorText();
    void pathKind_data();
    void pathKind();
    void pathBasename_data();
    void pathBasename();

    void emptyAndDup();
    void ndup_data();
    void ndup();
    void copy_data();
    void copy();
    void append_data();
    void append();
    void compareNocase_data();
    void compareNocase();
    void trim_data();
    void trim();
    void token_data();
    void token();
    void vformat();
};

void TestQzUtil::processRun_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("exit 0") << QByteArray("true") << QByteArray() << 0 << QByteArray("") << QByteArray("");
    QTest::newRow("exit 1") << QByteArray("false") << QByteArray() << 1 << QByteArray("") << QByteArray("");
    QTest::newRow("exit 3") << QByteArray("sh -c \"exit 3\"") << QByteArray() << 3 << QByteArray("")
                            << QByteArray("");
    // Several blanks separate words just as one does. echo then joins its two arguments with a
    // single blank.
    QTest::newRow("output") << QByteArray("echo hello   world") << QByteArray() << 0
                            << QByteArray("hello world\n") << QByteArray("");
    // printf repeats its format for each argument, so the bars show where one argument ends: "a
    // b" arrived as one word with both blanks.
    QTest::newRow("quoted argument") << QByteArray("printf \"%s|\" \"a  b\" c") << QByteArray() << 0
                                     << QByteArray("a  b|c|") << QByteArray("");
    QTest::newRow("escaped quote") << QByteArray("printf %s| \"say \\\"hi\\\"\" x") << QByteArray() << 0
                                   << QByteArray("say \"hi\"|x|") << QByteArray("");
    // A backslash that doesn't stand before a quote is an ordinary character, which keeps Windows
    // paths whole.
    QTest::newRow("backslashes kept") << QByteArray("printf %s C:\\dir\\file") << QByteArray() << 0
                                      << QByteArray("C:\\dir\\file") << QByteArray("");
    QTest::newRow("empty argument") << QByteArray("printf [%s] \"\"") << QByteArray() << 0
                                    << QByteArray("[]") << QByteArray("");
    // The program is started directly: the variable, the semicolon and the redirection reach echo
    // as plain words, and no file x is written.
    QTest::newRow("no shell") << QByteArray("echo $HOME; ls > x") << QByteArray() << 0
                              << QByteArray("$HOME; ls > x\n") << QByteArray("");
    QTest::newRow("stdin echo") << QByteArray("cat") << QByteArray("line one\nline two") << 0
                                << QByteArray("line one\nline two") << QByteArray("");
    QTest::newRow("stderr and code") << QByteArray("sh -c \"echo out; echo oops >&2; exit 2\"")
                                     << QByteArray() << 2 << QByteArray("out\n") << QByteArray("oops\n");
}

void TestQzUtil::processRun()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, error);

    const Run result = run(command, 10000, input);
    QCOMPARE(result.exit, exitCode);
    QCOMPARE(result.output, output);
    QCOMPARE(result.error, error);
    // The lengths must match the text without the terminator, and they replace the buffer sizes
    // that run() passed in.
    QCOMPARE(result.outputLength, size_t(output.size()));
    QCOMPARE(result.errorLength, size_t(error.size()));
    QCOMPARE(result.written, size_t(input.size()));
}

void TestQzUtil::processRunTimeout_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("sleep") << QByteArray("sleep 20") << 500 << QByteArray("WaitForSingleObject Timeout!")
                           << QByteArray("");
    // What the child wrote before the timeout is kept, and the timeout message is put straight in
    // front of the error text with no separator. With exec the sleep takes the shell's place, so
    // no second process is left holding the pipes.
    QTest::newRow("error output before")
        << QByteArray("sh -c \"echo partial; echo half >&2; exec sleep 20\"") << 500
        << QByteArray("WaitForSingleObject Timeout!half\n") << QByteArray("partial\n");
    // Zero and negative values don't mean "wait for ever": the child is ended at once and reported
    // as timed out.
    QTest::newRow("time-out 0") << QByteArray("sleep 20") << 0 << QByteArray("WaitForSingleObject Timeout!")
                                << QByteArray("");
    QTest::newRow("time-out below 0") << QByteArray("sleep 20") << -1 << QByteArray("WaitForSingleObject Timeout!")
                                      << QByteArray("");
}

void TestQzUtil::processRunTimeout()
{
    QFETCH(QByteArray, command);
    QFETCH(int, timeout);
    QFETCH(QByteArray, error);
    QFETCH(QByteArray, output);

    QElapsedTimer timer;
    timer.start();
    const Run result = run(command, timeout);
    QCOMPARE(result.exit, -1);
    // Far above the longest timeout of 500 ms and far below the 20 seconds the child would sleep,
    // so a slow machine passes and a child left running doesn't.
    QVERIFY2(timer.elapsed() < 5000, "the child was not killed at the timeout");
    // Leaves 50 ms for timer differences. For the rows with 0 and -1 the bound is negative and
    // this check holds anyway.
    QVERIFY(timer.elapsed() >= timeout - 50);
    QCOMPARE(result.error, error);
    QCOMPARE(result.output, output);
}

// Passes one buffer for both streams. The result is the output followed by the error text,
// whatever the order in which the child wrote them.
void TestQzUtil::processRunSameBuffer()
{
    char buffer[64];
    size_t outputLength = sizeof buffer;
    size_t errorLength = sizeof buffer;
    // The pause makes the error text come first in time, yet "out" must stand first in the buffer.
    const int rc = qz_process_run(nullptr, "sh -c \"echo err >&2; sleep 0.1; echo out\"", 10000, nullptr,
                                  nullptr, buffer, &outputLength, buffer, &errorLength);
    QCOMPARE(rc, 0);
    QCOMPARE(QByteArray(buffer), QByteArray("out\nerr\n"));
    // With separate length variables each one gets its own part, here 4 bytes each, though the
    // buffer holds 8.
    QCOMPARE(outputLength, size_t(4));
    QCOMPARE(errorLength, size_t(4));

    // One length variable for both gets the whole text's length.
    size_t total = 10;
    // Ten bytes hold 9 characters and the terminator: the 6 bytes of "12345\n" go in whole, and 3
    // of the 7 error bytes fill what is left.
    QCOMPARE(qz_process_run(nullptr, "sh -c \"echo 12345; echo abcdef >&2\"", 10000, nullptr, nullptr,
                            buffer, &total, buffer, &total),
             0);
    QCOMPARE(QByteArray(buffer), QByteArray("12345\nabc"));
    QCOMPARE(total, size_t(9));

    // A timeout goes in front of the error part, behind the output.
    outputLength = errorLength = sizeof buffer;
    // The lengths were set back to the buffer size because the first call had replaced them with
    // text lengths. Passing them on as they were would offer a buffer of 4 bytes.
    QCOMPARE(qz_process_run(nullptr, "sh -c \"echo out; exec sleep 20\"", 300, nullptr, nullptr, buffer,
                            &outputLength, buffer, &errorLength),
             -1);
    QCOMPARE(QByteArray(buffer), QByteArray("out\nWaitForSingleObject Timeout!"));
}

void TestQzUtil::processRunFailures_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<bool>("errorBuffer");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray missing = "CreateProcess failed with error 2: No such file or directory";
    QTest::newRow("missing program") << QByteArray("/nonexistent/program -x") << QByteArray() << true
                                     << missing;
    QTest::newRow("program not on PATH") << QByteArray("orvane-no-such-program") << QByteArray() << true
                                         << missing;
    // Without an error buffer the message goes to the output buffer, so the caller still learns
    // the reason.
    QTest::newRow("into output buffer") << QByteArray("/nonexistent/program") << QByteArray() << false
                                        << missing;
    // The program itself exists here. A failed change of directory is reported with the same words
    // as a missing program.
    QTest::newRow("missing directory") << QByteArray("true") << QByteArray("/nonexistent/dir") << true
                                       << missing;
    // The temporary file's path isn't known while the rows are built, so processRunFailures() puts
    // it in place of this word.
    QTest::newRow("not executable") << QByteArray("PLAINFILE") << QByteArray() << true
                                    << QByteArray("CreateProcess failed with error 13: Permission denied");
    // A line of blanks has no words and so no program to start, which is reported as error 22.
    QTest::newRow("empty command line") << QByteArray("   ") << QByteArray() << true
                                        << QByteArray("CreateProcess failed with error 22: Invalid argument");
}

void TestQzUtil::processRunFailures()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, directory);
    QFETCH(bool, errorBuffer);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (command == "PLAINFILE") {
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("echo should not run\n");
        plain.close();
        // Takes the execute permission away from everybody, so starting the file fails with error
        // 13 even for root.
        QVERIFY(plain.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        command = plain.fileName().toUtf8();
    }
    // A size of 0 makes run() pass no error buffer. The null directory of most rows means that the
    // current one is kept.
    const Run result = run(command, 5000, QByteArray(), 256, errorBuffer ? 256 : 0, orNull(directory));
    QCOMPARE(result.exit, -1);
    QCOMPARE(errorBuffer ? result.error : result.output, expected);
    // When the message has its own buffer, the output buffer must still be terminated as an empty
    // text.
    if (errorBuffer)
        QCOMPARE(result.output, QByteArray(""));
}

void TestQzUtil::processRunWorkingDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // pwd prints the path with symbolic links resolved, and the temporary directory may be reached
    // through one.
    const QByteArray path = QDir(dir.path()).canonicalPath().toUtf8();
    QCOMPARE(run("pwd", 5000, QByteArray(), 4096, 4096, path.constData()).output, path + "\n");
    // An empty directory text counts as none: the child runs in the test's own directory.
    QCOMPARE(run("pwd", 5000, QByteArray(), 4096, 4096, "").output,
             QDir::currentPath().toUtf8() + "\n");
}

void TestQzUtil::processRunLargeStreams()
{
    // Both directions far beyond a pipe's buffer: nothing may block.
    QByteArray input;
    // Makes about 1.27 MB. cat writes while it is still being fed, so a runner that wrote all the
    // input before reading would block together with the child.
    for (int i = 0; i < 40000; ++i)
        input += QByteArray::number(i) + "abcdefghijklmnopqrstuvwxyz\n";
    // The 16 extra bytes leave room for the terminator, so the echoed text isn't cut.
    const Run echoed = run("cat", 20000, input, size_t(input.size()) + 16);
    QCOMPARE(echoed.exit, 0);
    QCOMPARE(echoed.written, size_t(input.size()));
    QCOMPARE(echoed.output.size(), input.size());
    QVERIFY(echoed.output == input);

    // The child fills the error stream completely before it starts on the output. Reading one
    // stream to its end before the other would hang. 300000 bytes of two-byte lines are 150000
    // lines.
    const Run both = run("sh -c \"yes e | head -c 300000 >&2; yes o | head -c 300000\"", 20000, QByteArray(),
                         400000, 400000);
    QCOMPARE(both.exit, 0);
    QCOMPARE(both.output, QByteArray("o\n").repeated(150000));
    QCOMPARE(both.error, QByteArray("e\n").repeated(150000));
}

void TestQzUtil::processRunCutsBuffersAndCommandLine()
{
    // Output beyond the buffer is dropped, the child still ends normally.
    const Run cut = run("sh -c \"echo 0123456789; head -c 200000 /dev/zero; exit 4\"", 10000, QByteArray(), 8,
                        64);
    QCOMPARE(cut.exit, 4);
    // A buffer of 8 bytes holds 7 characters and the terminator.
    QCOMPARE(cut.output, QByteArray("0123456"));
    // The length is that of the text kept, not of the 200011 bytes the child wrote.
    QCOMPARE(cut.outputLength, size_t(7));

    // The command line is cut at 4095 bytes. "printf %s " uses 10 of them, so 4085 of the 5000
    // letters reach the program.
    const QByteArray command = "printf %s " + QByteArray(5000, 'A');
    const Run longLine = run(command);
    QCOMPARE(longLine.exit, 0);
    QCOMPARE(longLine.output, QByteArray(4095 - 10, 'A'));
}

void TestQzUtil::processRunInputNotRead()
{
    const QByteArray input(2 * 1024 * 1024, 'z');
    // true ends without reading, and 2 MB don't fit into a pipe. The broken pipe must neither end
    // the test process nor turn the child's exit code into a failure; the shortfall shows in
    // written.
    const Run result = run("true", 10000, input);
    QCOMPARE(result.exit, 0);
    QVERIFY(result.written < size_t(input.size()));

    // The shell kills itself. An end by signal gives -1 like a failed start or a timeout, but the
    // error text stays empty, which tells them apart.
    const Run killed = run("sh -c \"kill -9 $$\"");
    QCOMPARE(killed.exit, -1);
    QCOMPARE(killed.error, QByteArray(""));
}

void TestQzUtil::commandLineSplit_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("blanks") << QByteArray("  a \t b   c ") << QStringList{"a", "b", "c"};
    // A closing quote doesn't end the word: the c that follows directly is joined to "a b".
    QTest::newRow("quotes group") << QByteArray("x \"a b\"c d") << QStringList{"x", "a bc", "d"};
    QTest::newRow("escaped quote") << QByteArray("\\\"a\\\" \"b \\\" c\"") << QStringList{"\"a\"", "b \" c"};
    // The text is "a\\" b. Two backslashes before a quote become one, and the quote keeps its
    // meaning and closes the word.
    QTest::newRow("even backslashes") << QByteArray("\"a\\\\\" b") << QStringList{"a\\", "b"};
    // Pairs of backslashes are halved before a quote, not here, where both stay.
    QTest::newRow("plain backslashes") << QByteArray("C:\\x\\\\y") << QStringList{"C:\\x\\\\y"};
    // A pair of quotes makes an empty argument, whereas blanks alone make none.
    QTest::newRow("empty quotes") << QByteArray("a \"\" b") << QStringList{"a", "", "b"};
    QTest::newRow("unclosed quote") << QByteArray("a \"b c") << QStringList{"a", "b c"};
    QTest::newRow("nothing") << QByteArray("   ") << QStringList{};
}

void TestQzUtil::commandLineSplit()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, arguments);

    // The array and its words belong to the caller and are released together by qz_str_array_free,
    // which the "nothing" row also calls with null.
    char **argv = qz_command_line_split(line.constData());
    QStringList got;
    for (char **p = argv; p && *p; ++p)
        got << QString::fromUtf8(*p);
    // A line without words gives a null pointer, not an array that holds just the closing null.
    QCOMPARE(argv == nullptr, arguments.isEmpty());
    qz_str_array_free(argv);
    QCOMPARE(got, arguments);
}

void TestQzUtil::bootTime()
{
    QFile uptimeFile(QStringLiteral("/proc/uptime"));
    QVERIFY(uptimeFile.open(QIODevice::ReadOnly));
    // The first field of /proc/uptime is the time since boot in seconds, so now minus uptime is
    // the boot time to compare with.
    const double uptime = uptimeFile.readAll().split(' ').value(0).toDouble();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;

    const int64_t boot = qz_machine_boot_time();
    QVERIFY(boot > 0);
    // The two clocks are read one after the other and the result is in whole seconds, so a
    // difference below 3 seconds is accepted.
    QVERIFY2(qAbs(double(boot) - (now - uptime)) < 3.0, qPrintable(QString::number(boot)));
    // A second call must give the same second, so callers can compare boot times for equality.
    QCOMPARE(qz_machine_boot_time(), boot);
}

void TestQzUtil::fileNameValid_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("letters digits dot") << QByteArray("Prompt01.wav") << true;
    QTest::newRow("blank and dash") << QByteArray("my file-2") << true;
    QTest::newRow("utf-8") << QByteArray("欢迎词.wav") << true;
    // An empty name passes because the check looks for forbidden characters alone. A null name, in
    // the next row, is refused.
    QTest::newRow("empty contains none of them") << QByteArray("") << true;
    QTest::newRow("none") << QByteArray() << false;
    const char forbidden[] = "/\\:*\"<>|?";
    // Adds one row for each of the nine forbidden characters, placed between other letters. The
    // loop stops at the terminator, so the zero byte isn't one of them.
    for (const char *c = forbidden; *c; ++c)
        QTest::addRow("contains %c", *c) << (QByteArray("ab") + *c + "cd") << false;
    QTest::newRow("colon at end") << QByteArray("c:") << false;
}

void TestQzUtil::fileNameValid()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);
    QCOMPARE(qz_file_name_valid(orNull(name)), valid);
}

void TestQzUtil::errorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ENOENT") << ENOENT << 128
                            << QByteArray("CreatePipe failed with error 2: No such file or directory");
    QTest::newRow("EMFILE") << EMFILE << 128
                            << QByteArray("CreatePipe failed with error 24: Too many open files");
    // Of 20 bytes one goes to the terminator, which leaves the first 19 characters of the message.
    QTest::newRow("cut to buffer") << ENOENT << 20 << QByteArray("CreatePipe failed w");
}

void TestQzUtil::errorText()
{
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);

    // The 8 bytes past the size that is passed on keep their 'x', so a write behind the end can be
    // seen.
    std::vector<char> buffer(size_t(size) + 8, 'x');
    // The function takes its error from errno, so this is set directly before the call. The last
    // check wants it unchanged, so that a caller can still use the code after building the text.
    errno = code;
    QCOMPARE(qz_error_text("CreatePipe", buffer.data(), size_t(size)), buffer.data());
    QCOMPARE(QByteArray(buffer.data()), expected);
    QCOMPARE(buffer[size_t(size)], 'x');
    QCOMPARE(errno, code);
}

// The kinds are 1 for a regular file, 0 for a directory and -1 for everything else, whether it is
// missing or exists as something different, like a device.
void TestQzUtil::pathKind_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");

    QTest::newRow("regular file") << QStringLiteral("FILE") << 1;
    QTest::newRow("directory") << QStringLiteral("DIR") << 0;
    QTest::newRow("missing") << QStringLiteral("DIR/none") << -1;
    QTest::newRow("device") << QStringLiteral("/dev/null") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestQzUtil::pathKind()
{
    QFETCH(QString, path);
    QFETCH(int, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("f.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // FILE and DIR in the rows stand for the temporary paths, which exist only once the test runs.
    path.replace(QLatin1String("FILE"), file.fileName()).replace(QLatin1String("DIR"), dir.path());
    QCOMPARE(qz_path_kind(path.toUtf8().constData()), kind);
}

void TestQzUtil::pathBasename_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("base");

    QTest::newRow("unix") << QByteArray("/a/b/c.txt") << QByteArray("c");
    // Both kinds of slash separate directories, and just the last extension is removed.
    QTest::newRow("windows") << QByteArray("C:\\dir\\file.tar.gz") << QByteArray("file.tar");
    QTest::newRow("mixed") << QByteArray("dir/sub\\x.y") << QByteArray("x");
    QTest::newRow("no extension") << QByteArray("noext") << QByteArray("noext");
    // The dot is looked for behind the last separator, so one in a directory name cuts nothing.
    QTest::newRow("dot in directory only") << QByteArray("dir.d/file") << QByteArray("file");
    QTest::newRow("trailing slash") << QByteArray("dir/") << QByteArray("");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void TestQzUtil::pathBasename()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, base);
    // A copy, because the function ends the name in place by overwriting the dot of the extension.
    QByteArray text = path;
    char *result = qz_path_basename(text.data());
    // The result points into the text passed in and must not be freed. For "dir/" it points at the
    // terminator, hence the <= at the upper end.
    QVERIFY(result >= text.data() && result <= text.data() + text.size());
    QCOMPARE(QByteArray(result), base);
}

void TestQzUtil::emptyAndDup()
{
    QVERIFY(qz_str_is_empty(nullptr));
    QVERIFY(qz_str_is_empty(""));
    QVERIFY(!qz_str_is_empty(" "));
    QCOMPARE(QByteArray(qz_str_or_empty(nullptr)), QByteArray(""));
    const char *text = "abc";
    QCOMPARE(qz_str_or_empty(text), text);

    QCOMPARE(qz_str_dup(nullptr), nullptr);
    char *copy = qz_str_dup(text);
    // A real copy with its own memory, which the caller has to free.
    QVERIFY(copy && copy != text);
    QCOMPARE(QByteArray(copy), QByteArray("abc"));
    free(copy);
}

void TestQzUtil::ndup_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("prefix") << QByteArray("hello") << 3 << QByteArray("hel");
    QTest::newRow("whole") << QByteArray("hello") << 5 << QByteArray("hello");
    QTest::newRow("shorter text") << QByteArray("hi") << 10 << QByteArray("hi");
    // A count of zero gives null and not an empty text, unlike what one might expect from a copy
    // of no characters.
    QTest::newRow("zero") << QByteArray("hello") << 0 << QByteArray();
    QTest::newRow("none") << QByteArray() << 3 << QByteArray();
}

void TestQzUtil::ndup()
{
    QFETCH(QByteArray, text);
    QFETCH(int, n);
    QFETCH(QByteArray, expected);
    char *copy = qz_str_ndup(orNull(text), size_t(n));
    // Compared on its own because QByteArray treats a null and an empty array as equal.
    QCOMPARE(copy == nullptr, expected.isNull());
    if (copy)
        QCOMPARE(QByteArray(copy), expected);
    free(copy);
}

// The size is that of the whole buffer with the terminator: 3 leaves room for "he", and 1 for the
// empty text.
void TestQzUtil::copy_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("fits") << QByteArray("hello") << 6 << QByteArray("hello");
    QTest::newRow("cut") << QByteArray("hello") << 3 << QByteArray("he");
    QTest::newRow("size one") << QByteArray("hello") << 1 << QByteArray("");
    QTest::newRow("none") << QByteArray() << 8 << QByteArray("");
}

void TestQzUtil::copy()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    QCOMPARE(qz_str_copy(buffer, size_t(size), orNull(text)), buffer);
    QCOMPARE(QByteArray(buffer), expected);
    QCOMPARE(buffer[size], 'x'); // nothing written past the given size
    // Without a buffer, or with no room even for a terminator, nothing is written and null comes
    // back.
    QCOMPARE(qz_str_copy(nullptr, 4, "abc"), nullptr);
    QCOMPARE(qz_str_copy(buffer, 0, "abc"), nullptr);
}

void TestQzUtil::append_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("appended");

    QTest::newRow("fits") << QByteArray("ab") << 10 << QByteArray("cd") << QByteArray("abcd") << 2;
    // The size is that of the whole buffer, not of the room left: 5 - 2 - 1 = 2 characters of
    // "cdef" fit. The return value counts what was appended, not what was asked for.
    QTest::newRow("cut") << QByteArray("ab") << 5 << QByteArray("cdef") << QByteArray("abcd") << 2;
    QTest::newRow("full") << QByteArray("abcd") << 5 << QByteArray("x") << QByteArray("abcd") << 0;
    QTest::newRow("empty buffer") << QByteArray("") << 4 << QByteArray("xyz") << QByteArray("xyz") << 3;
    QTest::newRow("none") << QByteArray("ab") << 8 << QByteArray() << QByteArray("ab") << 0;
}

void TestQzUtil::append()
{
    QFETCH(QByteArray, initial);
    QFETCH(int, size);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QFETCH(int, appended);
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    // The extra byte copies the terminator, by which the function finds the end of the text.
    // Behind it the buffer still holds 'x'.
    memcpy(buffer, initial.constData(), size_t(initial.size()) + 1);
    QCOMPARE(qz_str_append(buffer, size_t(size), orNull(text)), size_t(appended));
    QCOMPARE(QByteArray(buffer), expected);
    QCOMPARE(buffer[size], 'x');
}

void TestQzUtil::compareNocase_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("sign");

    QTest::newRow("equal ignoring case") << QByteArray("Gateway") << QByteArray("gATEWAY") << 0;
    QTest::newRow("less") << QByteArray("apple") << QByteArray("Banana") << -1;
    QTest::newRow("greater") << QByteArray("b") << QByteArray("A") << 1;
    QTest::newRow("prefix first") << QByteArray("ab") << QByteArray("ABC") << -1;
    // Null and empty are equal, and both come before any other text, even a single blank.
    QTest::newRow("none equals empty") << QByteArray() << QByteArray("") << 0;
    QTest::newRow("none before text") << QByteArray() << QByteArray("a") << -1;
    QTest::newRow("empty before text") << QByteArray("") << QByteArray(" ") << -1;
    QTest::newRow("text after none") << QByteArray("a") << QByteArray() << 1;
}

void TestQzUtil::compareNocase()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, sign);
    const int result = qz_str_compare_nocase(orNull(a), orNull(b));
    // Reduces the result to -1, 0 or 1, since its sign is what the rows fix and not its size.
    QCOMPARE((result > 0) - (result < 0), sign);
}

void TestQzUtil::trim_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("both ends") << QByteArray(" \t a b \r\n") << QByteArray("a b");
    QTest::newRow("nothing to trim") << QByteArray("x") << QByteArray("x");
    QTest::newRow("only blanks") << QByteArray("   ") << QByteArray("");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void TestQzUtil::trim()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    // trim works in place, so it gets a copy. Calling data() separates the copy from the fetched
    // text it shares memory with.
    QByteArray buffer = text;
    QCOMPARE(qz_str_trim(buffer.data()), buffer.data());
    QCOMPARE(QByteArray(buffer.constData()), expected);
    QCOMPARE(qz_str_trim(nullptr), nullptr);
}

void TestQzUtil::token_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<QStringList>("tokens");

    // Two delimiters in a row give an empty token between them, unlike strtok, which skips it.
    QTest::newRow("commas") << QByteArray("a,b,,c") << QByteArray(",") << QStringList{"a", "b", "", "c"};
    // The delimiter is matched as a whole text, not as a set of characters. One at the very end
    // adds no empty token, while one at the start does.
    QTest::newRow("text delimiter") << QByteArray("a::b::") << QByteArray("::") << QStringList{"a", "b"};
    QTest::newRow("no delimiter found") << QByteArray("abc") << QByteArray(",") << QStringList{"abc"};
    QTest::newRow("empty text") << QByteArray("") << QByteArray(",") << QStringList{};
    // An empty delimiter never splits, so the whole text is one token and the loop still ends.
    QTest::newRow("empty delimiter") << QByteArray("a,b") << QByteArray("") << QStringList{"a,b"};
    QTest::newRow("leading delimiter") << QByteArray(",x") << QByteArray(",") << QStringList{"", "x"};
}

void TestQzUtil::token()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, delimiter);
    QFETCH(QStringList, tokens);

    QByteArray buffer = text;
    char *cursor = buffer.data();
    QStringList got;
    // Each call returns the next token and moves the cursor behind its delimiter; null ends the
    // loop. Empty tokens are not null and don't stop it.
    while (char *t = qz_str_token(&cursor, delimiter.constData()))
        got << QString::fromUtf8(t);
    QCOMPARE(got, tokens);
    // After the last token the cursor stands on the empty rest of the text and is not set to null.
    QCOMPARE(cursor, buffer.data() + buffer.size());

    const QByteArray unchanged = text;
    const char *constCursor = unchanged.constData();
    got.clear();
    // This variant works on constant text and returns copies, so each token has to be freed by the
    // caller.
    while (char *t = qz_str_token_dup(&constCursor, delimiter.constData())) {
        got << QString::fromUtf8(t);
        free(t);
    }
    QCOMPARE(got, tokens);
    QCOMPARE(unchanged, text);

    // A null cursor and a cursor that points to null both count as no more tokens.
    QCOMPARE(qz_str_token(nullptr, ","), nullptr);
    char *none = nullptr;
    QCOMPARE(qz_str_token(&none, ","), nullptr);
}

void TestQzUtil::vformat()
{
    char *text = nullptr;
    // Returns the length without the terminator, and the new text belongs to the caller.
    QCOMPARE(qz_str_format(&text, "%s-%d", "x", 42), 4);
    QCOMPARE(QByteArray(text), QByteArray("x-42"));
    free(text);

    const QByteArray longText(5000, 'q');
    // 5000 characters and two brackets: the text is allocated to fit, not cut to a fixed size.
    QCOMPARE(qz_str_format(&text, "[%s]", longText.constData()), 5002);
    QCOMPARE(QByteArray(text), "[" + longText + "]");
    free(text);

    // A value that is no valid address, so the last check shows that a failed call sets the
    // pointer to null itself. A caller may then free it without looking at the result.
    text = reinterpret_cast<char *>(1);
    QCOMPARE(qz_str_format(&text, nullptr), -1);
    QCOMPARE(text, nullptr);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestQzUtil)
#include "tst_qz_util.moc"
