// Backup export and import and the phone attribution import, each through
// the main window's own slot (offscreen, with its Redis log), side by side
// with the plainest way to move the same data: redis-cli --pipe sending the
// same commands from a prepared protocol file, and one hiredis HGETALL.
// Every measurement runs in a child process of its own so that its peak
// resident memory is its own; all of them use one redis-server of the
// bench's own on a free port.
//
//   bench_backup [attribution lines] [backup fields]
#include "BenchServer.h"
#include "FileDialog.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "OrvaneWidget.h"

#include "qz_memory.h"
#include "qz_redis.h"

#include <hiredis.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Measures the import and export slots of OrvaneWidget against redis-cli and a bare HGETALL, all
// on one BenchServer. The parent prepares text, protocol and JSON files, resets the database and
// calls runChild(), which starts this same program with --child. child() then performs one
// operation and prints its figures on standard output, where the parent reads them into a Result.
// redisCliPipe() supplies the peer times, and report() prints both side by side. The measurements
// run strictly one after another, because they share the database and the environment variable
// naming the check boxes to tick.
const char kDomain[] = "bench.example";

// field includes the colon, as in "VmHWM:". From a line such as "VmHWM:   20480 kB" the name is
// cut off, the blanks are trimmed and the first word, 20480, is returned; -1 when the line or the
// file is not available.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Encodes one command the way Redis expects it on the wire: the argument count, then each argument
// after its length in bytes. The arguments hset and k become *2, $4, hset, $1, k, each ended by CR
// LF. Because of the lengths, blanks and quotes need no escaping.
QByteArray protocol(const QList<QByteArray> &arguments)
{
    QByteArray text = "*" + QByteArray::number(arguments.size()) + "\r\n";
    for (const QByteArray &argument : arguments)
        text += "$" + QByteArray::number(argument.size()) + "\r\n" + argument + "\r\n";
    return text;
}

// hiredis splits the format at blanks before it fills in the values, so a text put in by %s stays
// one argument even with blanks in it, while a blank in the format itself starts a new one. The
// reply is dropped.
void command(redisContext *context, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    void *reply = redisvCommand(context, format, args);
    va_end(args);
    if (reply)
        freeReplyObject(reply);
}

// ---- children: one measurement each, printed as "<seconds> <peak kB> <growth kB>"

int child(int argc, char **argv)
{
    // Set before the application object exists, since Qt chooses its platform plugin while
    // constructing it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    OrvaneApplication app(argc, argv);
    MessageBox::setTestMode(true);
    FileDialog::setTestMode(true);
    const QString mode = QString::fromLatin1(argv[2]);
    const quint16 port = quint16(atoi(argv[3]));
    const QString path = QString::fromLocal8Bit(argv[4]);

    if (mode == QLatin1String("hgetall")) {
        redisContext *context = redisConnect("127.0.0.1", port);
        const long base = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        auto *reply = static_cast<redisReply *>(redisCommand(context, "HGETALL cti_exten@%s", kDomain));
        const double seconds = timer.nsecsElapsed() / 1e9;
        const size_t elements = reply ? reply->elements : 0;
        if (reply)
            freeReplyObject(reply);
        redisFree(context);
        // HGETALL returns fields and values in turn, so half the elements are the field count. The
        // parent reads only the first three figures.
        printf("%.3f %ld %ld %zu\n", seconds, statusKb("VmHWM:"), statusKb("VmHWM:") - base, elements / 2);
        return 0;
    }

    qz_memory_init();
    qz_redis_set_default(qz_redis_create("127.0.0.1", port, "", 0, 5000));
    OrvaneWidget window;
    QCoreApplication::processEvents();
    // The page's check boxes to tick, from the parent.
    for (const QByteArray &name : qgetenv("ORVANE_BENCH_CHECK").split(',')) {
        if (auto *box = window.findChild<QCheckBox *>(QString::fromLatin1(name)))
            box->setChecked(true);
    }
    // Taken after the window is built and before the operation, so the growth leaves out the
    // memory the window already occupies.
    const long base = statusKb("VmRSS:");
    // File name and answer are set before the slot is called, as nobody is there to operate a
    // dialog in the child.
    FileDialog::setNextFileName(path);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QElapsedTimer timer;
    timer.start();
    if (mode == QLatin1String("attribution"))
        window.importPhoneAttribution();
    else if (mode == QLatin1String("export"))
        window.exportConfig();
    else if (mode == QLatin1String("import"))
        window.importConfig();
    // The Redis log shows what was traced meanwhile: part of the cost.
    QMetaObject::invokeMethod(&window, "flushRedisLog");
    const double seconds = timer.nsecsElapsed() / 1e9;
    const auto *status = window.findChild<QLabel *>(QStringLiteral("label_io_status"));
    // The status goes to standard error, which runChild passes through to the terminal. Standard
    // output must carry the figures alone, because the parent splits it at blanks.
    fprintf(stderr, "  %s: %s%s%s\n", qPrintable(mode), status ? qPrintable(status->text()) : "",
            MessageBox::shownCount() ? " / box: " : "", qPrintable(MessageBox::lastText().left(300)));
    printf("%.3f %ld %ld\n", seconds, statusKb("VmHWM:"), statusKb("VmHWM:") - base);
    return 0;
}

// The values of -1 mark a measurement that failed, or one not taken: for redis-cli only the
// seconds are filled in.
struct Result {
    double seconds = -1;
    long peakKb = -1;
    long growthKb = -1;
};

Result runChild(const QString &self, const QString &mode, quint16 port, const QString &path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, {QStringLiteral("--child"), mode, QString::number(port), path});
    Result result;
    // Waits up to ten minutes. A child that takes longer or ends with a non-zero code leaves the
    // result at -1.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return result;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    result.seconds = fields.value(0).toDouble();
    result.peakKb = fields.value(1).toLong();
    result.growthKb = fields.value(2).toLong();
    return result;
}

// The time includes starting redis-cli, whereas a child starts its clock only after its own
// start-up. The protocol file becomes the standard input, so no data passes through this process.
Result redisCliPipe(quint16 port, const QString &protocolFile)
{
    QProcess process;
    process.setStandardInputFile(protocolFile);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("redis-cli"),
                  {QStringLiteral("-p"), QString::number(port), QStringLiteral("--pipe")});
    Result result;
    if (process.waitForFinished(600000) && process.exitCode() == 0)
        result.seconds = timer.nsecsElapsed() / 1e9;
    return result;
}

void report(const char *what, const Result &ours, const Result &peer, const char *peerName)
{
    // Kilobytes are shown as whole megabytes, 204800 as 200. A ratio above 1 means that orvane
    // took longer; without a valid peer time 0.00 is printed.
    printf("%-34s orvane %7.3f s (peak RSS %6ld MB, +%5ld MB)   %-22s %7.3f s   ratio %.2f\n", what, ours.seconds,
           ours.peakKb / 1024, ours.growthKb / 1024, peerName, peer.seconds,
           peer.seconds > 0 ? ours.seconds / peer.seconds : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before the QCoreApplication below is created, because child() makes an application
    // object of its own and a process may have just one. The empty path passed for hgetall still
    // counts as an argument, so argc reaches 5.
    if (argc >= 5 && strcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 1000000;
    const int fields = argc > 2 ? std::max(1, atoi(argv[2])) : 100000;
    const QString self = QCoreApplication::applicationFilePath();

    QTemporaryDir dir;
    // Declared after dir and so destroyed before it: the server is stopped on every return from
    // here on.
    BenchServer server;
    if (!dir.isValid() || !server.start()) {
        fprintf(stderr, "bench_backup: redis-server did not start\n");
        return 1;
    }
    const quint16 port = server.port();
    redisContext *raw = redisConnect("127.0.0.1", port);
    // FLUSHALL removes this entry too, so it is written again after each flush and before the next
    // measurement.
    const auto setHost = [&] {
        command(raw, "HSET cti_host bench {\"Cti-Domain\":\"%s\"}", kDomain);
    };

    // Phone attribution: the same HSETs as a text file and as protocol.
    const QString attributionText = dir.filePath(QStringLiteral("attribution.txt"));
    const QString attributionProtocol = dir.filePath(QStringLiteral("attribution.proto"));
    {
        // The block closes both files at its end, which writes out their buffers before another
        // process reads them.
        QFile text(attributionText), proto(attributionProtocol);
        if (!text.open(QIODevice::WriteOnly) || !proto.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < lines; ++i) {
            const QByteArray prefix = QByteArray::number(1300000 + i);
            const QByteArray place = "Province " + QByteArray::number(i % 31) + " City " + QByteArray::number(i % 337)
                                     + " Mobile";
            text.write(prefix + '\t' + place + '\n');
            proto.write(protocol({"hset", "cti_phoneattribution", prefix, place}));
        }
    }
    command(raw, "FLUSHALL");
    setHost();
    const Result cliAttribution = redisCliPipe(port, attributionProtocol);
    command(raw, "FLUSHALL");
    setHost();
    const Result ourAttribution = runChild(self, QStringLiteral("attribution"), port, attributionText);

    // A backup of one table of `fields` members of about 200 bytes.
    command(raw, "FLUSHALL");
    setHost();
    const QByteArray value = "{\"name\":\"%1\",\"password\":\"x9Fq2LmP\",\"caller_id\":\"Sales desk\","
                             "\"context\":\"default\",\"vm\":true,\"codecs\":\"PCMA,PCMU,G729\",\"group\":\"sales\","
                             "\"note\":\"created by the benchmark\"}";
    const QString backupProtocol = dir.filePath(QStringLiteral("backup.proto"));
    {
        QFile proto(backupProtocol);
        if (!proto.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 0; i < fields; ++i) {
            const QByteArray name = QByteArray::number(800000 + i);
            // replace works in place, so each field gets a fresh copy of the template with its own
            // number as the name.
            proto.write(protocol({"hset", QByteArray("cti_exten@") + kDomain, name,
                                  QByteArray(value).replace("%1", name)}));
        }
    }
    // This load is not timed. The HGETALL and the export both read the data it leaves, so there is
    // no flush between them.
    redisCliPipe(port, backupProtocol);
    const Result hgetall = runChild(self, QStringLiteral("hgetall"), port, QString());
    const QString backupFile = dir.filePath(QStringLiteral("backup.json"));
    // Children inherit the environment, so the names have to be set before runChild; they stay in
    // force until the next qputenv.
    qputenv("ORVANE_BENCH_CHECK", "checkBox_io_user");
    const Result ourExport = runChild(self, QStringLiteral("export"), port, backupFile);

    command(raw, "FLUSHALL");
    setHost();
    const Result cliImport = redisCliPipe(port, backupProtocol);
    command(raw, "FLUSHALL");
    setHost();
    // The import replaces the table as a whole ("先清除配置"), as a restore does.
    qputenv("ORVANE_BENCH_CHECK", "checkBox_io_user,checkBox_io_import_before_clean");
    const Result ourImport = runChild(self, QStringLiteral("import"), port, backupFile);
    // Counts the fields now in the table, to be printed beside the number written; -1 when no
    // reply came.
    auto *count = static_cast<redisReply *>(redisCommand(raw, "HLEN cti_exten@%s", kDomain));
    const long long imported = count ? count->integer : -1;
    if (count)
        freeReplyObject(count);

    // Prompts of growing size, the same count each: the import's peak memory
    // should not follow the size of the prompts (the file is mapped and given
    // back as it is read, the batches are bounded by bytes).
    const int promptCount = 200;
    const int promptSizes[] = {16 << 10, 256 << 10, 1 << 20};
    Result promptImports[3];
    for (int s = 0; s < 3; ++s) {
        const QString promptFile = dir.filePath(QStringLiteral("prompts%1.json").arg(s));
        {
            QFile file(promptFile);
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            QByteArray prompt(promptSizes[s], '\0');
            for (int i = 0; i < prompt.size(); ++i)
                prompt[i] = char((i * 7919 + s) & 0xff);
            // Encoded once and written 200 times, so the file is never held in memory as a whole.
            // Base64 has no character that JSON would need to escape; 16384 bytes become 21848.
            const QByteArray encoded = prompt.toBase64();
            file.write("{\n    \"version\": 2,\n    \"cti_audiofile_data\": {");
            for (int i = 0; i < promptCount; ++i)
                file.write((i ? ",\n        \"p" : "\n        \"p") + QByteArray::number(i) + ".wav\": \"" + encoded + "\"");
            file.write("\n    }\n}");
        }
        command(raw, "FLUSHALL");
        setHost();
        qputenv("ORVANE_BENCH_CHECK", "checkBox_io_audiofile,checkBox_io_import_before_clean");
        promptImports[s] = runChild(self, QStringLiteral("import"), port, promptFile);
        // Removed before the next size is written, so only one prompt file takes up disk space at
        // a time; the largest is about 280 MB.
        QFile::remove(promptFile);
    }

    printf("attribution %d lines, backup %d fields (%lld imported)\n", lines, fields, imported);
    report("phone attribution import", ourAttribution, cliAttribution, "redis-cli --pipe");
    report("backup export (1 table)", ourExport, hgetall, "hiredis HGETALL alone");
    report("backup import (1 table)", ourImport, cliImport, "redis-cli --pipe");
    // The sizes are shifted back from bytes to kB: 16, 256 and 1024. Peak memory that stays level
    // across the three rows shows that it does not depend on the prompt size.
    for (int s = 0; s < 3; ++s)
        printf("prompt import, %d x %4d kB         orvane %7.3f s (peak RSS %6ld MB, +%5ld MB)\n", promptCount,
               promptSizes[s] >> 10, promptImports[s].seconds, promptImports[s].peakKb / 1024,
               promptImports[s].growthKb / 1024);

    redisFree(raw);
    return 0;
}
