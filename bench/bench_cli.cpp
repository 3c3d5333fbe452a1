// One console command against the demo engine on loopback, as the console
// runs it (qz_cli_session_command on the window's one reply connection:
// SUBSCRIBE of a fresh reply channel confirmed, PUBLISH of the "cli" message,
// the answer, UNSUBSCRIBE), side by side with a plain hiredis client doing the
// same subscribe, publish and wait (a new blocking connection SUBSCRIBEs the
// reply channel, PUBLISH on a kept connection, the answer read back, the
// connection closed). Both alternate against one redis-server of the bench's
// own and one demo engine. For comparison, fewer rounds of the former ways:
// a reply connection (loop thread, connect, SELECT) per command, and the
// fixed 10 ms pauses before that.
//
//   bench_cli [commands]      (default 1000)
#include "qz_cli.h"
#include "BenchServer.h"
#include "qz_memory.h"
#include "qz_redis.h"
#include "qz_redis_subscribe.h"

#include <hiredis.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char *const HostKey = "bench-host";
const char *const Command = "status";

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double orvane_command(qz_cli_session *session, qz_redis_context *context)
{
    const Clock::time_point start = Clock::now();
    std::string result;
    const int outcome = qz_cli_session_command(session, context, HostKey, Command, 3000, &result);
    const Clock::time_point end = Clock::now();
    return outcome == QZ_CLI_OK && !result.empty() ? micros(end - start) : -1;
}

// A reply connection of its own for one command, made and ended with it.
double own_connection_command(qz_redis_context *context)
{
    const Clock::time_point start = Clock::now();
    qz_cli_session *session = qz_cli_session_create();
    std::string result;
    const int outcome = qz_cli_session_command(session, context, HostKey, Command, 3000, &result);
    qz_cli_session_free(&session);
    const Clock::time_point end = Clock::now();
    return outcome == QZ_CLI_OK && !result.empty() ? micros(end - start) : -1;
}

// The same command with the fixed pauses the mend replaced: poll "connected"
// every 10 ms, add the reply channel, pause 10 ms, publish, wait.
struct Answer {
    std::mutex mutex;
    std::condition_variable cond;
    bool arrived = false;
};

void answer_arrived(qz_redis_subscriber *, const char *, size_t, const char *, void *user)
{
    Answer *answer = static_cast<Answer *>(user);
    std::lock_guard<std::mutex> guard(answer->mutex);
    answer->arrived = true;
    answer->cond.notify_one();
}

double fixed_pause_command(qz_redis_context *context)
{
    const Clock::time_point start = Clock::now();
    const std::string channel = qz_cli_uuid();
    const std::string message = qz_cli_command_message(Command, channel);
    Answer answer;
    qz_redis_subscriber *subscriber =
        qz_redis_subscriber_create(qz_redis_host(context), qz_redis_port(context), "", 0, 0);
    for (int i = 0; i < 100 && !qz_redis_subscriber_is_connected(subscriber); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    qz_redis_subscribe_add(subscriber, channel.c_str(), answer_arrived, &answer);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    qz_redis_free_reply(context, qz_redis_command(context, "PUBLISH config@%s %s", HostKey, message.c_str()));
    bool ok;
    {
        std::unique_lock<std::mutex> lock(answer.mutex);
        ok = answer.cond.wait_for(lock, std::chrono::seconds(3), [&answer] { return answer.arrived; });
    }
    qz_redis_subscriber_free(&subscriber);
    const Clock::time_point end = Clock::now();
    return ok ? micros(end - start) : -1;
}

double plain_command(const char *host, unsigned port, redisContext *publisher)
{
    const Clock::time_point start = Clock::now();
    const std::string channel = qz_cli_uuid();
    const std::string message = qz_cli_command_message(Command, channel);
    redisContext *subscriber = redisConnect(host, int(port));
    if (!subscriber || subscriber->err) {
        if (subscriber)
            redisFree(subscriber);
        return -1;
    }
    freeReplyObject(redisCommand(subscriber, "SUBSCRIBE %s", channel.c_str())); // returns with the confirmation
    freeReplyObject(redisCommand(publisher, "PUBLISH config@%s %s", HostKey, message.c_str()));
    void *reply = nullptr;
    const bool ok = redisGetReply(subscriber, &reply) == REDIS_OK && reply;
    freeReplyObject(reply);
    redisFree(subscriber);
    const Clock::time_point end = Clock::now();
    return ok ? micros(end - start) : -1;
}

struct Summary {
    double median = 0;
    double p99 = 0;
};

Summary summarise(std::vector<double> values)
{
    Summary summary;
    if (values.empty())
        return summary;
    std::sort(values.begin(), values.end());
    summary.median = values[values.size() / 2];
    const size_t index = (values.size() * 99 + 99) / 100 - 1; // ceil(0.99 n) - 1
    summary.p99 = values[std::min(index, values.size() - 1)];
    return summary;
}

void stop_process(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    BenchServer server;
    if (!server.start()) {
        fprintf(stderr, "bench_cli: redis-server did not start\n");
        return 1;
    }
    const char *host = server.host();
    const quint16 port = server.port();

    redisContext *plainPublisher = redisConnect(host, port);
    freeReplyObject(redisCommand(plainPublisher, "HSET cti_host %s %s", HostKey,
                                 "{\"Cti-Domain\":\"bench.example\",\"Cti-Version\":\"1\"}"));
    QProcess engine;
    engine.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/demo_engine"),
                 {QStringLiteral("--port"), QString::number(port)});
    bool ready = engine.waitForStarted(5000);
    while (ready && !engine.canReadLine())
        ready = engine.waitForReadyRead(5000);
    if (!ready || !engine.readLine().startsWith("ready")) {
        fprintf(stderr, "bench_cli: the demo engine did not start (build the demo_engine target)\n");
        stop_process(engine);
        return 1;
    }

    qz_memory_init();
    qz_redis_context *context = qz_redis_create(host, port, "", 0, 1000);
    qz_cli_session *session = qz_cli_session_create();
    std::vector<double> orvane, plain, own, fixed;
    int failures = 0;
    int fixedLost = 0;
    // The reply connection is made by the first command, as in the window.
    orvane_command(session, context);
    for (int i = 0; i < rounds; ++i) {
        const double a = orvane_command(session, context);
        const double b = plain_command(host, port, plainPublisher);
        if (a < 0 || b < 0) {
            ++failures;
            continue;
        }
        orvane.push_back(a);
        plain.push_back(b);
    }
    qz_cli_session_free(&session);
    for (int i = 0; i < std::max(1, rounds / 5); ++i) {
        const double c = own_connection_command(context);
        if (c < 0)
            ++failures;
        else
            own.push_back(c);
    }
    // Fewer rounds: each takes at least 20 ms.
    for (int i = 0; i < std::max(1, rounds / 10); ++i) {
        const double c = fixed_pause_command(context);
        if (c < 0)
            ++fixedLost;
        else
            fixed.push_back(c);
    }
    qz_redis_free(context);
    qz_memory_term();
    redisFree(plainPublisher);

    stop_process(engine);

    const Summary o = summarise(orvane);
    const Summary p = summarise(plain);
    printf("console command \"%s\" against the demo engine, whole call, %zu commands", Command, orvane.size());
    if (failures)
        printf(", %d failed", failures);
    printf("\n");
    printf("  %-34s median %8.1f us   p99 %8.1f us\n", "orvane cliCommand (one reply conn.)", o.median, o.p99);
    printf("  %-34s median %8.1f us   p99 %8.1f us\n", "plain hiredis client", p.median, p.p99);
    if (p.median > 0 && p.p99 > 0)
        printf("  ratio orvane/plain: median %.2f   p99 %.2f\n", o.median / p.median, o.p99 / p.p99);
    const Summary w = summarise(own);
    printf("  %-34s median %8.1f us   p99 %8.1f us   (%zu commands)\n", "with a reply connection per command",
           w.median, w.p99, own.size());
    const Summary f = summarise(fixed);
    printf("  %-34s median %8.1f us   p99 %8.1f us   (%zu commands, %d answers lost)\n",
           "with fixed 10 ms pauses instead", f.median, f.p99, fixed.size(), fixedLost);
    return failures ? 1 : 0;
}
