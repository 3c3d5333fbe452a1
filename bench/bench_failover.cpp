// Fail-over through Redis Sentinel: the time from killing the master to the
// first successful edit on the new master (StoredField::write through the
// default context, logged in through the sentinels, tried again every 10 ms
// until it is Stored), next to Sentinel's own fail-over time in the same run
// (the "+switch-master" event as a subscriber on a sentinel receives it).
// A master, its replica and three sentinels of the bench's own on loopback
// (down-after-milliseconds 1000, failover-timeout 2000); after each round
// the killed node comes back as a replica of the new master.
//
//   bench_failover [rounds]      (default 5)
#include "StoredField.h"
#include "qz_memory.h"
#include "qz_redis.h"
#include "qz_redis_sentinel.h"

#include <hiredis.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char *const MasterName = "bench";

// Listening on port 0 lets the system choose a free port. The probe closes on return, so a server
// can bind the port next; 0 means that listening failed.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The answer of one command as text ("" for none); arrays joined by blanks.
std::string ask(quint16 port, const std::vector<std::string> &words)
{
    // Each call opens a connection of its own, so nothing has to be kept across the kill and
    // restart of a node; a refused connection gives "".
    redisContext *context = redisConnect("127.0.0.1", port);
    std::string text;
    if (context && !context->err) {
        std::vector<const char *> argv;
        std::vector<size_t> lengths;
        for (const std::string &word : words) {
            argv.push_back(word.c_str());
            lengths.push_back(word.size());
        }
        auto *reply
            = static_cast<redisReply *>(redisCommandArgv(context, int(argv.size()), argv.data(), lengths.data()));
        if (reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS))
            text.assign(reply->str, reply->len);
        if (reply && reply->type == REDIS_REPLY_ARRAY) {
            for (size_t i = 0; i < reply->elements; ++i)
                if (reply->element[i]->type == REDIS_REPLY_STRING)
                    text += (i ? " " : "") + std::string(reply->element[i]->str, reply->element[i]->len);
        }
        if (reply)
            freeReplyObject(reply);
    }
    if (context)
        redisFree(context);
    return text;
}

// One redis-server child, used for nodes and sentinels alike. port and arguments must be filled in
// before start(); they are kept, so a killed node can be started again on the same port.
struct Process
{
    QProcess process;
    quint16 port = 0;
    QStringList arguments;

    bool start()
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("redis-server"), arguments);
        if (!process.waitForStarted(5000))
            return false;
        // A process that has started may not listen yet, so it is asked until it answers PONG: 400
        // tries with 25 ms between them, about 10 s before giving up.
        for (int i = 0; i < 400; ++i) {
            if (ask(port, { "PING" }) == "PONG")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    // SIGKILL leaves the server no time for an orderly shutdown. The wait lets QProcess reach
    // NotRunning, which start() needs to run it again.
    void kill()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    // main returns on errors instead of calling exit, so this destructor also ends the servers
    // after a failed step.
    ~Process()
    {
        if (process.state() != QProcess::NotRunning)
            kill();
    }
};

// The clock is looked at only between two tests, so a slow condition can overrun the timeout. With
// a timeout of 0 the condition is not tested at all.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Counts "+switch-master" messages on a sentinel and keeps the time of the last.
class SwitchWatcher
{
public:
    // Subscribes and reads the confirmation before the thread starts, so the thread sees only what
    // follows, and from then on it alone reads from the context. If connecting fails, no thread
    // runs and count() stays 0.
    explicit SwitchWatcher(quint16 port)
    {
        m_context = redisConnect("127.0.0.1", port);
        if (!m_context || m_context->err)
            return;
        freeReplyObject(redisCommand(m_context, "SUBSCRIBE +switch-master"));
        m_thread = std::thread([this] { run(); });
    }
    ~SwitchWatcher()
    {
        // Ends the blocking read of the thread.
        if (m_context)
            shutdown(m_context->fd, SHUT_RDWR);
        // The thread uses the context until its read fails, so it has to be joined before
        // redisFree.
        if (m_thread.joinable())
            m_thread.join();
        if (m_context)
            redisFree(m_context);
    }
    int count() const { return m_count; }
    // m_last holds bare clock ticks, which fit an atomic; this turns them back into a time point
    // that can be compared with Clock::now().
    Clock::time_point last() const { return Clock::time_point(Clock::duration(m_last.load())); }

private:
    void run()
    {
        void *reply = nullptr;
        while (redisGetReply(m_context, &reply) == REDIS_OK) {
            auto *message = static_cast<redisReply *>(reply);
            if (message->type == REDIS_REPLY_ARRAY && message->elements == 3
                && std::string(message->element[0]->str) == "message") {
                // The time is stored before the count goes up: main waits for a higher count and
                // then reads last(), so a raised count must already come with its new time.
                m_last = Clock::now().time_since_epoch().count();
                ++m_count;
            }
            freeReplyObject(reply);
        }
    }

    redisContext *m_context = nullptr;
    std::atomic<int> m_count { 0 };
    std::atomic<Clock::duration::rep> m_last { 0 };
    std::thread m_thread;
};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    qz_memory_init();
    // Declared before the processes and so destroyed after them: the directories are removed once
    // the servers have ended.
    QTemporaryDir dir;

    // Two nodes, the second a replica of the first.
    Process nodes[2];
    for (int i = 0; i < 2; ++i) {
        nodes[i].port = freePort();
        const QString nodeDir = dir.filePath(QStringLiteral("node%1").arg(i));
        QDir().mkpath(nodeDir);
        nodes[i].arguments = QStringList { QStringLiteral("--port"), QString::number(nodes[i].port),
            QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--save"), QString(),
            QStringLiteral("--appendonly"), QStringLiteral("no"), QStringLiteral("--dir"), nodeDir,
            QStringLiteral("--loglevel"), QStringLiteral("warning"),
            // A returning node syncs at once, not after the diskless sync's delay.
            QStringLiteral("--repl-diskless-sync-delay"), QStringLiteral("0") };
        // These arguments are used again at a restart: node 1 comes back asking for node 0, while
        // node 0 comes back as a master. The REPLICAOF at the end of each round settles the role
        // in both cases.
        if (i == 1)
            nodes[i].arguments << QStringLiteral("--replicaof") << QStringLiteral("127.0.0.1")
                               << QString::number(nodes[0].port);
        if (!nodes[i].start()) {
            fprintf(stderr, "bench_failover: redis-server did not start\n");
            return 1;
        }
    }
    Process sentinels[3];
    std::string addresses;
    for (int i = 0; i < 3; ++i) {
        sentinels[i].port = freePort();
        const QString sentinelDir = dir.filePath(QStringLiteral("sentinel%1").arg(i));
        QDir().mkpath(sentinelDir);
        QFile conf(sentinelDir + QStringLiteral("/sentinel.conf"));
        conf.open(QIODevice::WriteOnly);
        // The first arg fills %1, the one with two arguments fills %2 and each %3, the last fills
        // %4. The closing 2 of the monitor line is the quorum: two of the three sentinels must
        // agree that the master is down.
        conf.write(QStringLiteral("port %1\nbind 127.0.0.1\ndir %2\nloglevel warning\n"
                                  "sentinel monitor %3 127.0.0.1 %4 2\n"
                                  "sentinel down-after-milliseconds %3 1000\n"
                                  "sentinel failover-timeout %3 2000\n")
                       .arg(sentinels[i].port)
                       .arg(sentinelDir, QLatin1String(MasterName))
                       .arg(nodes[0].port)
                       .toUtf8());
        conf.close();
        sentinels[i].arguments = QStringList { conf.fileName(), QStringLiteral("--sentinel") };
        if (!sentinels[i].start()) {
            fprintf(stderr, "bench_failover: redis-server --sentinel did not start\n");
            return 1;
        }
        addresses += (i ? " " : "") + std::string("127.0.0.1:") + std::to_string(sentinels[i].port);
    }
    // Every sentinel knows two others and the replica.
    const auto known = [&] {
        for (Process &sentinel : sentinels) {
            redisContext *c = redisConnect("127.0.0.1", sentinel.port);
            if (!c || c->err) {
                if (c)
                    redisFree(c);
                return false;
            }
            auto *s = static_cast<redisReply *>(redisCommand(c, "SENTINEL sentinels %s", MasterName));
            auto *r = static_cast<redisReply *>(redisCommand(c, "SENTINEL replicas %s", MasterName));
            const bool ok = s && r && s->type == REDIS_REPLY_ARRAY && s->elements >= 2 && r->type == REDIS_REPLY_ARRAY
                && r->elements >= 1;
            if (s)
                freeReplyObject(s);
            if (r)
                freeReplyObject(r);
            redisFree(c);
            if (!ok)
                return false;
        }
        return true;
    };
    // The first kill has to wait for this: a fail-over needs a replica to promote and the votes of
    // other sentinels for the one that leads it.
    if (!waitFor(known, 30000)) {
        fprintf(stderr, "bench_failover: the sentinels did not learn of each other\n");
        return 1;
    }

    char cause[512] = "";
    qz_redis_sentinel *sentinel
        = qz_redis_sentinel_create(addresses.c_str(), MasterName, nullptr, 500, cause, sizeof cause);
    qz_redis_login login {};
    login.sentinel = sentinel;
    login.timeout_ms = 1000;
    qz_redis_set_default(qz_redis_create_login(&login));
    if (!qz_redis_is_connected(qz_redis_default())) {
        fprintf(stderr, "bench_failover: no connection through the sentinels\n");
        return 1;
    }
    SwitchWatcher watcher(sentinels[0].port);

    StoredField field("cti_acd@bench", "queue");
    std::vector<double> switchTimes;
    std::vector<double> editTimes;
    int failedEdits = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto masterIndex = [&] {
            const std::string answer = ask(sentinels[1].port, { "SENTINEL", "get-master-addr-by-name", MasterName });
            const std::string port = answer.substr(answer.find(' ') + 1);
            return port == std::to_string(nodes[0].port) ? 0 : port == std::to_string(nodes[1].port) ? 1 : -1;
        };
        const int old = masterIndex();
        if (old < 0 || field.read(StoredField::Text) == StoredField::Unreachable) {
            fprintf(stderr, "bench_failover: no master before round %d\n", round + 1);
            return 1;
        }
        // Taken before the kill, so that switches of earlier rounds do not satisfy the wait below.
        const int switches = watcher.count();
        const QByteArray value = QByteArray("round ") + QByteArray::number(round);

        // The clock starts before kill(), which also waits for the process to end, so that wait is
        // part of both figures.
        const Clock::time_point killed = Clock::now();
        nodes[old].kill();
        Clock::time_point stored;
        for (;;) {
            // Any result other than Stored counts as a refused edit; the 30 s limit is checked
            // only after a refusal.
            if (field.write(value) == StoredField::Stored) {
                stored = Clock::now();
                break;
            }
            ++failedEdits;
            if (Clock::now() - killed > std::chrono::seconds(30)) {
                fprintf(stderr, "bench_failover: no edit landed within 30 s\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The edit can land before sentinel 0 has announced the switch, since another sentinel may
        // lead the fail-over, so the event gets up to 10 s more.
        if (!waitFor([&] { return watcher.count() > switches; }, 10000)) {
            fprintf(stderr, "bench_failover: no +switch-master seen\n");
            return 1;
        }
        switchTimes.push_back(ms(watcher.last() - killed));
        editTimes.push_back(ms(stored - killed));
        printf("  round %d: +switch-master after %7.1f ms, first edit stored after %7.1f ms\n", round + 1,
            switchTimes.back(), editTimes.back());

        // The killed node comes back as a replica of the new master.
        const int now = 1 - old;
        // Only the first two characters are compared, because Redis adds text after "OK" when the
        // node already follows that master, as node 1 may through its start arguments. An empty
        // answer counts as failure. The link must then come up, so that the node has its data
        // before the next kill.
        if (!nodes[old].start()
            || ask(nodes[old].port, { "REPLICAOF", "127.0.0.1", std::to_string(nodes[now].port) }).compare(0, 2, "OK")
                != 0
            || !waitFor(
                [&] {
                    return ask(nodes[old].port, { "INFO", "replication" }).find("master_link_status:up")
                        != std::string::npos;
                },
                15000)) {
            fprintf(stderr, "bench_failover: the old master did not come back as a replica\n");
            return 1;
        }
        // Until the sentinels have seen it up again it cannot be promoted.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    // After sorting, back() is the maximum and index size / 2 the median: with 5 rounds index 2,
    // the third smallest. rounds is at least 1, so neither vector is empty.
    std::sort(switchTimes.begin(), switchTimes.end());
    std::sort(editTimes.begin(), editTimes.end());
    const double switchMedian = switchTimes[switchTimes.size() / 2];
    const double editMedian = editTimes[editTimes.size() / 2];
    printf(
        "fail-over through Sentinel, %d rounds (down-after-milliseconds 1000), from SIGKILL of the master:\n", rounds);
    printf("  %-44s median %7.1f ms   max %7.1f ms\n", "Sentinel's +switch-master", switchMedian, switchTimes.back());
    printf("  %-44s median %7.1f ms   max %7.1f ms\n", "first StoredField edit on the new master", editMedian,
        editTimes.back());
    // The difference is taken between the two medians, not round by round: 1540 ms and 1500 ms
    // give 40 ms and a ratio of 1.03. failedEdits is the sum over all rounds.
    printf("  edit minus switch: median %.1f ms (ratio edit/switch %.2f; the switch is timed on one sentinel, "
           "the leader switches first); %d edits refused meanwhile\n",
        editMedian - switchMedian, editMedian / switchMedian, failedEdits);

    // The default context was created from a login that points to sentinel, so it is unset before
    // the sentinel object is freed.
    qz_redis_set_default(nullptr);
    qz_redis_sentinel_free(sentinel);
    return 0;
}
