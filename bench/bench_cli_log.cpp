// A flood of engine log lines into the console: lines published on the log
// channel as fast as a pipelining hiredis client can, while the window (shown
// on the offscreen platform, console page in front) streams the log. Measured:
// the time from the first publish until the last line is shown, the GUI
// thread's longest stall (the largest gap between two ticks of a 1 ms timer,
// less the 1 ms), and the resident memory when the output first holds its
// cap of lines and at the end. Side by side, the same flood into a bare text
// browser appended one queued call per line, the way the console did it
// before (every line kept, each appended and laid out on its own).
// Each side runs in a child process of its own, against one redis-server.
//
//   bench_cli_log [lines]      (default 100000)
#include "BenchServer.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "OrvaneWidget.h"
#include "qz_memory.h"
#include "qz_redis.h"
#include "qz_redis_subscribe.h"

#include <hiredis.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const char *const HostKey = "bench-host";
constexpr int GiveUpMs = 60000; // the per-line way is stopped there, its progress reported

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

QByteArray lineText(int i)
{
    return "2026-12-16 02:00:00.000000 [Info] sofia.c:1234 line " + QByteArray::number(i)
        + " Caller-Name 'Agent <b>" + QByteArray::number(i % 97) + "</b>' from 10.0.0." + QByteArray::number(i % 250);
}

// Waits until the server has a subscriber on channel, then publishes the
// lines pipelined in chunks, as fast as the server takes them.
void publishFlood(quint16 port, const QByteArray &channel, int lines, std::atomic<bool> *started)
{
    redisContext *context = redisConnect("127.0.0.1", port);
    if (!context || context->err)
        return;
    for (int i = 0; i < 500; ++i) {
        auto *reply = static_cast<redisReply *>(redisCommand(context, "PUBSUB NUMSUB %b", channel.constData(),
                                                             size_t(channel.size())));
        const bool subscribed = reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 2
            && reply->element[1]->integer > 0;
        freeReplyObject(reply);
        if (subscribed)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    started->store(true);
    constexpr int chunk = 1000;
    for (int from = 0; from < lines; from += chunk) {
        const int to = std::min(lines, from + chunk);
        for (int i = from; i < to; ++i) {
            const QByteArray text = lineText(i);
            redisAppendCommand(context, "PUBLISH %b %b", channel.constData(), size_t(channel.size()),
                               text.constData(), size_t(text.size()));
        }
        for (int i = from; i < to; ++i) {
            void *reply = nullptr;
            if (redisGetReply(context, &reply) != REDIS_OK) {
                redisFree(context);
                return;
            }
            freeReplyObject(reply);
        }
    }
    redisFree(context);
}

struct Measure {
    double seconds = -1; // -1: not all shown before GiveUpMs
    int shown = 0;       // lines shown by then (the number of the last one, plus one)
    double stallMs = 0;
    long capKb = -1; // resident memory when the output first held its cap of lines
    long endKb = -1;
    double idleMs = 0; // longest stall of the idle window before the flood
};

// Runs the GUI loop until the last line is shown: ticks every 1 ms, keeping
// the largest gap between two ticks.
// Lines shown so far: the number of the last line shown, plus one (its
// text may have been taken as markup by the per-line way, its number not).
int shownLines(const QTextDocument *document)
{
    const QString text = document->lastBlock().text();
    const int at = text.indexOf(QStringLiteral(" line "));
    return at < 0 ? 0 : text.mid(at + 6).section(QLatin1Char(' '), 0, 0).toInt() + 1;
}

// The largest gap between two ticks of the idle GUI loop over ms: what the
// machine's other work alone does to the measure.
double idleStall(int ms)
{
    double stall = 0;
    QElapsedTimer sinceTick;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            stall = std::max(stall, sinceTick.nsecsElapsed() / 1e6 - 1);
        sinceTick.start();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    tick.start();
    loop.exec();
    return stall;
}

Measure watch(QTextDocument *document, int lines, const std::atomic<bool> &started)
{
    Measure measure;
    QElapsedTimer sinceStart;
    QElapsedTimer sinceTick;
    bool running = false;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!running) {
            if (!started.load())
                return;
            running = true;
            sinceStart.start();
            sinceTick.start();
            return;
        }
        const double gap = sinceTick.nsecsElapsed() / 1e6 - 1;
        sinceTick.start();
        if (gap > measure.stallMs)
            measure.stallMs = gap;
        if (measure.capKb < 0 && document->blockCount() >= OrvaneWidget::CliOutputLines)
            measure.capKb = statusKb("VmRSS:");
        measure.shown = shownLines(document);
        if (measure.shown == lines) {
            measure.seconds = sinceStart.nsecsElapsed() / 1e9;
            tick.stop();
            loop.quit();
        } else if (sinceStart.elapsed() > GiveUpMs) {
            tick.stop();
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    measure.endKb = statusKb("VmRSS:");
    return measure;
}

void printMeasure(const Measure &measure)
{
    printf("%.3f %.1f %ld %ld %d %.1f\n", measure.seconds, measure.stallMs, measure.capKb, measure.endKb,
           measure.shown, measure.idleMs);
}

// ---- the console of the window
int orvaneChild(quint16 port, int lines)
{
    qz_memory_init();
    qz_redis_set_default(qz_redis_create("127.0.0.1", port, "", 0, 5000));
    {
        OrvaneWidget window;
        window.resize(1200, 800);
        window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget_Admin"))
            ->setCurrentIndex(OrvaneWidget::PAGE_OPS_DEBUG);
        window.show();
        QCoreApplication::processEvents();
        auto *browser = window.findChild<QTextBrowser *>(QStringLiteral("textBrowser_cli_result"));
        const double idle = idleStall(2000);
        window.cliStartLog();
        const QByteArray channel = window.cliLogChannel().toUtf8();
        std::atomic<bool> started{false};
        std::thread publisher(publishFlood, port, channel, lines, &started);
        Measure measure = watch(browser->document(), lines, started);
        publisher.join();
        measure.idleMs = idle;
        printMeasure(measure);
    }
    qz_memory_term();
    return 0;
}

// ---- a bare text browser, one queued append per line (every line kept)
struct Before {
    QTextBrowser *browser;
};

void beforeLine(qz_redis_subscriber *, const char *, size_t length, const char *message, void *user)
{
    QTextBrowser *browser = static_cast<Before *>(user)->browser;
    const QString line = QString::fromUtf8(message, int(length)).trimmed();
    QMetaObject::invokeMethod(
        browser,
        [browser, line] {
            QScrollBar *bar = browser->verticalScrollBar();
            const bool atBottom = bar->value() >= bar->maximum();
            browser->moveCursor(QTextCursor::End);
            browser->append(line);
            if (atBottom)
                bar->setValue(bar->maximum());
        },
        Qt::QueuedConnection);
}

int beforeChild(quint16 port, int lines)
{
    qz_memory_init();
    QTextBrowser browser;
    browser.resize(1200, 700);
    browser.show();
    QCoreApplication::processEvents();
    Before before{&browser};
    const QByteArray channel = "bench-log-before";
    qz_redis_subscriber *subscriber = qz_redis_subscriber_create("127.0.0.1", port, "", 0, 0);
    qz_redis_subscribe_add(subscriber, channel.constData(), beforeLine, &before);
    std::atomic<bool> started{false};
    std::thread publisher(publishFlood, port, channel, lines, &started);
    const Measure measure = watch(browser.document(), lines, started);
    publisher.join();
    qz_redis_subscriber_free(&subscriber);
    // Appends still queued are not needed any more.
    QCoreApplication::removePostedEvents(nullptr);
    printMeasure(measure);
    qz_memory_term();
    return 0;
}

struct Result {
    bool ok = false;
    int shown = 0;
    double seconds = -1;
    double stallMs = -1;
    long capKb = -1;
    long endKb = -1;
    double idleMs = 0;
};

Result runChild(const QString &self, const QString &mode, quint16 port, int lines)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, {QStringLiteral("--child"), mode, QString::number(port), QString::number(lines)});
    Result result;
    if (!process.waitForFinished(GiveUpMs + 60000) || process.exitCode() != 0)
        return result;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 6)
        return result;
    result.seconds = fields.value(0).toDouble();
    result.ok = result.seconds > 0;
    result.stallMs = fields.value(1).toDouble();
    result.capKb = fields.value(2).toLong();
    result.endKb = fields.value(3).toLong();
    result.shown = fields.value(4).toInt();
    result.idleMs = fields.value(5).toDouble();
    return result;
}

void printResult(const char *what, const Result &result, int lines)
{
    if (result.ok)
        printf("  %-38s all shown after %7.3f s", what, result.seconds);
    else
        printf("  %-38s %6d of %d shown after %d s", what, result.shown, lines, GiveUpMs / 1000);
    printf("   longest stall %7.1f ms   RSS at cap %4ld MB, at end %4ld MB\n", result.stallMs, result.capKb / 1024,
           result.endKb / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 5 && strcmp(argv[1], "--child") == 0) {
        OrvaneApplication app(argc, argv);
        MessageBox::setTestMode(true);
        const quint16 port = quint16(atoi(argv[3]));
        const int lines = atoi(argv[4]);
        return strcmp(argv[2], "orvane") == 0 ? orvaneChild(port, lines) : beforeChild(port, lines);
    }
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(OrvaneWidget::CliOutputLines, atoi(argv[1])) : 100000;
    BenchServer server;
    if (!server.start()) {
        fprintf(stderr, "bench_cli_log: redis-server did not start\n");
        return 1;
    }
    redisContext *context = redisConnect(server.host(), server.port());
    freeReplyObject(redisCommand(context, "HSET cti_host %s %s", HostKey,
                                 "{\"Cti-Domain\":\"bench.example\",\"Cti-Version\":\"1\"}"));
    redisFree(context);

    const QString self = QCoreApplication::applicationFilePath();
    const Result ours = runChild(self, QStringLiteral("orvane"), server.port(), lines);
    const Result before = runChild(self, QStringLiteral("before"), server.port(), lines);
    printf("%d log lines published as fast as possible, console output capped at %d lines\n", lines,
           OrvaneWidget::CliOutputLines);
    printf("  %-38s longest stall of the idle window over 2 s: %.1f ms (the machine's own noise)\n", "", ours.idleMs);
    printResult("orvane console (batched, capped)", ours, lines);
    printResult("one queued append per line, uncapped", before, lines);
    if (ours.ok && before.stallMs > 0) {
        // Lines shown per second: the per-line way's rate over what it managed.
        const double beforeRate = before.ok ? lines / before.seconds : before.shown / (GiveUpMs / 1000.0);
        printf("  ratio orvane/per-line: lines shown per second %.1f   longest stall %.3f\n",
               (lines / ours.seconds) / beforeRate, ours.stallMs / before.stallMs);
    }
    return ours.ok ? 0 : 1;
}
