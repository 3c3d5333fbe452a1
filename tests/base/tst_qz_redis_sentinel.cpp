// Connections that find their master through Redis Sentinel, and logins as an
// ACL user, against real servers: a master, its replica and three sentinels
// (with a password) on free loopback ports, shared by the whole test; each
// fail-over leaves the killed node back as a replica for the next case.
#include "RedisServer.h"
#include "RetryUntil.h"
#include "SentinelCluster.h"
#include "qz_memory.h"
#include "qz_redis.h"
#include "qz_redis_sentinel.h"
#include "qz_redis_subscribe.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// Used both to start the cluster and as the default for sentinel(), so ordinary handles can log in
// and the refusal rows have to pass something else.
const char kSentinelPassword[] = "sentinel-secret";

struct SentinelDeleter
{
    void operator()(qz_redis_sentinel *sentinel) const { qz_redis_sentinel_free(sentinel); }
};
using SentinelPtr = std::unique_ptr<qz_redis_sentinel, SentinelDeleter>;

struct ContextDeleter
{
    void operator()(qz_redis_context *context) const { qz_redis_free(context); }
};
using ContextPtr = std::unique_ptr<qz_redis_context, ContextDeleter>;

// The message may lie in the local buffer, so it is copied into a QString before the function
// returns.
QString lastError(qz_redis_context *context)
{
    char buffer[1024];
    return QString::fromUtf8(qz_redis_last_error(context, buffer));
}

// Text of a reply (status, string or error) and frees it; "<none>" for no reply.
QString commandText(qz_redis_context *context, const char *format, const char *argument)
{
    redisReply *reply = qz_redis_command(context, format, argument);
    const char *text = qz_redis_reply_str(reply);
    const QString result = reply ? QString::fromUtf8(text ? text : "") : QStringLiteral("<none>");
    qz_redis_free_reply(context, reply);
    return result;
}

// Both hooks write here through the user pointer. The one mutex guards both lists, and the test
// takes it as well before it reads them.
struct Recorder
{
    std::mutex lock;
    QStringList traced;
    QStringList masters;
};

void recordTrace(qz_redis_context *, const char *text, void *user)
{
    Recorder *recorder = static_cast<Recorder *>(user);
    std::lock_guard<std::mutex> guard(recorder->lock);
    recorder->traced << QString::fromUtf8(text);
}

void recordMaster(qz_redis_context *, const char *host, unsigned port, void *user)
{
    Recorder *recorder = static_cast<Recorder *>(user);
    std::lock_guard<std::mutex> guard(recorder->lock);
    recorder->masters << QStringLiteral("%1:%2").arg(QString::fromUtf8(host)).arg(port);
}

struct Received
{
    std::mutex lock;
    QStringList messages;
};

// Uses the length passed along and not a terminator, and copies the message because the callback
// only borrows it.
void receive(qz_redis_subscriber *, const char *, size_t length, const char *message, void *user)
{
    Received *received = static_cast<Received *>(user);
    std::lock_guard<std::mutex> guard(received->lock);
    received->messages << QString::fromUtf8(message, int(length));
}

} // namespace

class TestQzRedisSentinel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void addresses_data();
    void addresses();
    void resolve_data();
    void resolve();
    void connectsToMaster();
    void followsFailover();
    void demotedMaster();
    void latestWordWins();
    void subscriberFollowsFailover();
    void aclUser_data();
    void aclUser();

private:
    // Gives a borrowed handle that m_sentinels owns. Logins store just this raw pointer, and the
    // pool keeps it valid until cleanupTestCase, longer than any context or subscriber of a single
    // test.
    qz_redis_sentinel *sentinel(const QString &name = QString(), const char *password = kSentinelPassword);

    std::unique_ptr<SentinelCluster> m_cluster;
    std::vector<SentinelPtr> m_sentinels;
};

void TestQzRedisSentinel::initTestCase()
{
    qz_memory_init();
    SentinelCluster::Options options;
    options.sentinelPassword = QString::fromLatin1(kSentinelPassword);
    m_cluster.reset(new SentinelCluster(options));
    // Started once, as bringing up a whole cluster is slow. The test functions therefore must
    // leave it with a master, a replica and all sentinels running.
    SENTINELS_START(*m_cluster);
}

void TestQzRedisSentinel::cleanupTestCase()
{
    // The handles go before the servers they point to.
    m_sentinels.clear();
    m_cluster.reset();
}

qz_redis_sentinel *TestQzRedisSentinel::sentinel(const QString &name, const char *password)
{
    // A null name stands for the cluster's real master; an explicit name lets a test ask for one
    // the sentinels do not know.
    const QByteArray master = (name.isNull() ? m_cluster->masterName() : name).toUtf8();
    char cause[256] = "";
    qz_redis_sentinel *created = qz_redis_sentinel_create(
        m_cluster->addresses().toUtf8().constData(), master.constData(), password, 500, cause, sizeof cause);
    // Stored even if creation failed: a null entry does nothing when the pool is cleared, and the
    // caller checks the returned pointer.
    m_sentinels.emplace_back(created);
    return created;
}

void TestQzRedisSentinel::addresses_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("master");
    QTest::addColumn<QStringList>("expected"); // empty: refused
    QTest::addColumn<QString>("cause");

    // Comma, semicolon, blank and tab all separate entries, also in combination. The brackets
    // around an IPv6 address are kept as part of it.
    QTest::newRow("separators") << "a:1, b:2;[::1]:3\tc:4"
                                << "m" << QStringList { "a:1", "b:2", "[::1]:3", "c:4" } << QString();
    QTest::newRow("empty list") << " , "
                                << "m" << QStringList() << "no sentinel address";
    // One bad entry refuses the whole list, although a:1 alone would be accepted; the cause quotes
    // the entry at fault.
    QTest::newRow("no port") << "a:1 b"
                             << "m" << QStringList() << "\"b\" is not a sentinel address (host:port)";
    QTest::newRow("port 0") << "a:0"
                            << "m" << QStringList() << "\"a:0\" is not a sentinel address (host:port)";
    // Together with the row for port 0 this marks the edges of the valid range, 1 to 65535.
    QTest::newRow("port too big") << "a:65536"
                                  << "m" << QStringList() << "\"a:65536\" is not a sentinel address (host:port)";
    // Without brackets it is unclear where the address ends and the port begins, so this form is
    // refused.
    QTest::newRow("bare IPv6") << "::1:26379"
                               << "m" << QStringList() << "\"::1:26379\" is not a sentinel address (host:port)";
    QTest::newRow("no master name") << "a:1"
                                    << "" << QStringList() << "no master name";
}

void TestQzRedisSentinel::addresses()
{
    QFETCH(QString, list);
    QFETCH(QString, master);
    QFETCH(QStringList, expected);
    QFETCH(QString, cause);

    char text[256] = "";
    SentinelPtr created(qz_redis_sentinel_create(
        list.toUtf8().constData(), master.toUtf8().constData(), nullptr, 0, text, sizeof text));
    // An empty expected list stands for refusal, in which case no handle is returned.
    QCOMPARE(created != nullptr, !expected.isEmpty());
    QCOMPARE(QString::fromUtf8(text), cause);
    QStringList got;
    // For refused rows the handle is null, and the count asked of it must not be positive, so the
    // loop adds nothing and the lists match.
    for (int i = 0; i < qz_redis_sentinel_count(created.get()); ++i)
        got << QString::fromUtf8(qz_redis_sentinel_address(created.get(), i));
    QCOMPARE(got, expected);
}

void TestQzRedisSentinel::resolve_data()
{
    QTest::addColumn<QList<int>>("down"); // sentinels stopped for the case
    QTest::addColumn<QString>("master"); // null: the cluster's name
    QTest::addColumn<QByteArray>("password"); // to the sentinels
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("causeParts"); // each in the cause, when not found

    QTest::newRow("all up") << QList<int>() << QString() << QByteArray(kSentinelPassword) << true << QStringList();
    QTest::newRow("first down") << QList<int> { 0 } << QString() << QByteArray(kSentinelPassword) << true
                                << QStringList();
    // Only sentinel 1 is left. One that answers is enough; no majority is needed to look up the
    // master.
    QTest::newRow("two down") << QList<int> { 0, 2 } << QString() << QByteArray(kSentinelPassword) << true
                              << QStringList();
    QTest::newRow("wrong master name") << QList<int>() << QStringLiteral("no-such-master")
                                       << QByteArray(kSentinelPassword) << false
                                       << QStringList { "\"no-such-master\"", "no master of that name" };
    QTest::newRow("wrong sentinel password")
        << QList<int>() << QString() << QByteArray("wrong") << false << QStringList { "WRONGPASS" };
    // constData() of a null array points to an empty string, so this also shows that an empty
    // password is treated as none: the sentinel answers NOAUTH and not WRONGPASS.
    QTest::newRow("no sentinel password")
        << QList<int>() << QString() << QByteArray() << false << QStringList { "NOAUTH" };
    QTest::newRow("all down") << QList<int> { 0, 1, 2 } << QString() << QByteArray(kSentinelPassword) << false
                              << QStringList { "Connection refused" };
}

void TestQzRedisSentinel::resolve()
{
    QFETCH(QList<int>, down);
    QFETCH(QString, master);
    QFETCH(QByteArray, password);
    QFETCH(bool, found);
    QFETCH(QStringList, causeParts);

    for (int index : down)
        m_cluster->stopSentinel(index);
    // A failing QVERIFY returns from the function at once. The guard still starts the sentinels
    // again, which later rows count on.
    auto restart = qScopeGuard([&] {
        for (int index : down)
            m_cluster->startSentinel(index);
    });
    qz_redis_sentinel *asked = sentinel(master, password.constData());
    QVERIFY(asked);
    char host[256] = "";
    unsigned port = 0;
    char cause[1024] = "";
    // host, port and cause begin empty or 0, so what the checks below find there was filled in by
    // this call.
    QCOMPARE(qz_redis_sentinel_resolve(asked, nullptr, nullptr, host, sizeof host, &port, cause, sizeof cause), found);
    if (found) {
        QCOMPARE(QString::fromUtf8(host), QStringLiteral("127.0.0.1"));
        QCOMPARE(port, unsigned(m_cluster->master().port()));
        return;
    }
    const QString text = QString::fromUtf8(cause);
    // Names the master and what each sentinel said.
    QVERIFY2(text.contains(QStringLiteral("\"%1\"").arg(master.isNull() ? m_cluster->masterName() : master)),
        qPrintable(text));
    // Each of the three must be listed with its address, whether it was down, refused the password
    // or did not know the name.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(text.contains(QStringLiteral("127.0.0.1:%1: ").arg(m_cluster->sentinelPort(i))), qPrintable(text));
    for (const QString &part : causeParts)
        QVERIFY2(text.contains(part), qPrintable(text));
}

void TestQzRedisSentinel::connectsToMaster()
{
    // The first sentinel is down: the next one names the master.
    m_cluster->stopSentinel(0);
    auto restart = qScopeGuard([&] { m_cluster->startSentinel(0); });
    qz_redis_login login {};
    login.sentinel = sentinel();
    // A database other than 0 shows that the login's choice is applied on the master found through
    // the sentinels; the GET with -n 3 below looks there.
    login.db = 3;
    ContextPtr context(qz_redis_create_login(&login));
    QVERIFY2(qz_redis_is_connected(context.get()), qPrintable(lastError(context.get())));
    QCOMPARE(qz_redis_port(context.get()), unsigned(m_cluster->master().port()));
    QCOMPARE(commandText(context.get(), "SET placed %s", "here"), QStringLiteral("OK"));
    QCOMPARE(m_cluster->master().cli({ "-n", "3", "GET", "placed" }), QStringLiteral("here"));

    // A wrong master name: not connected, and the cause says why.
    login.sentinel = sentinel(QStringLiteral("elsewhere"));
    ContextPtr wrong(qz_redis_create_login(&login));
    // The login still yields a context, though an unconnected one, and that context carries the
    // reason.
    QVERIFY(!qz_redis_is_connected(wrong.get()));
    QVERIFY2(lastError(wrong.get()).startsWith(QStringLiteral("no sentinel leads to the master \"elsewhere\"")),
        qPrintable(lastError(wrong.get())));
}

void TestQzRedisSentinel::followsFailover()
{
    Recorder recorder;
    qz_redis_set_trace_hook(recordTrace, &recorder);
    qz_redis_set_master_hook(recordMaster, &recorder);
    // Declared after the recorder and so run before it is destroyed: the hooks are gone before
    // their target is.
    auto unhook = qScopeGuard([] {
        qz_redis_set_trace_hook(nullptr, nullptr);
        qz_redis_set_master_hook(nullptr, nullptr);
    });
    qz_redis_login login {};
    login.sentinel = sentinel();
    ContextPtr context(qz_redis_create_login(&login));
    QVERIFY2(qz_redis_is_connected(context.get()), qPrintable(lastError(context.get())));
    // Read before the kill, since the cluster's master() refers to another node afterwards.
    const quint16 before = m_cluster->master().port();

    // Returns the index of the node that took over, or a negative number if none did.
    const int now = m_cluster->killMaster();
    QVERIFY2(now >= 0, qPrintable(m_cluster->errorText()));
    const quint16 after = m_cluster->node(now).port();

    // The first command meets the broken connection; within a few of the
    // one-second retries the context is on the new master.
    QCOMPARE(retryUntil([&] { return commandText(context.get(), "SET moved %s", "yes"); }, QStringLiteral("OK"), 15000),
        QStringLiteral("OK"));
    QCOMPARE(qz_redis_port(context.get()), unsigned(after));
    // Asked of the new master directly, to prove that the write landed there and not just that
    // some server said OK.
    QCOMPARE(m_cluster->node(now).cli({ "GET", "moved" }), QStringLiteral("yes"));

    const QString line = QStringLiteral("# sentinel: master %1 is now 127.0.0.1:%2 (was 127.0.0.1:%3)")
                             .arg(m_cluster->masterName())
                             .arg(after)
                             .arg(before);
    std::lock_guard<std::mutex> guard(recorder.lock);
    QVERIFY2(recorder.traced.contains(line), qPrintable(recorder.traced.join(QLatin1Char('\n'))));
    // The hook was set before the first connection, yet only one entry is expected: finding the
    // master at first is not reported, just the change to another.
    QCOMPARE(recorder.masters, QStringList { QStringLiteral("127.0.0.1:%1").arg(after) });
}

void TestQzRedisSentinel::demotedMaster()
{
    qz_redis_login login {};
    login.sentinel = sentinel();
    ContextPtr context(qz_redis_create_login(&login));
    QVERIFY2(qz_redis_is_connected(context.get()), qPrintable(lastError(context.get())));
    RedisServer &master = m_cluster->master();
    QCOMPARE(qz_redis_port(context.get()), unsigned(master.port()));

    // The master turns replica (of a server that is not there) under the
    // open connection: the write is refused, and the connection is dropped
    // so that the next command asks the sentinels again.
    QCOMPARE(master.cli({ "REPLICAOF", "127.0.0.1", QString::number(RedisServer::freePort()) }), QStringLiteral("OK"));
    // Puts the node back even if a check below fails. Repeating the command on a server that is
    // already a master changes nothing.
    auto restore = qScopeGuard([&] { master.cli({ "REPLICAOF", "NO", "ONE" }); });
    QVERIFY(commandText(context.get(), "SET demoted %s", "1").startsWith(QStringLiteral("READONLY ")));
    QVERIFY(!qz_redis_is_connected(context.get()));

    // The sentinels still name it, but ROLE says it is no master.
    QCOMPARE(commandText(context.get(), "SET demoted %s", "2"), QStringLiteral("<none>"));
    // Shows that the address given by the sentinels is verified on the server itself, so an
    // outdated answer leads to an error and not to a write on a replica.
    QVERIFY2(lastError(context.get()).contains(QStringLiteral("which is not usable as the master: ROLE says slave")),
        qPrintable(lastError(context.get())));
    // Neither the refused first write nor the second, which got no reply, may have left a trace.
    QCOMPARE(master.cli({ "EXISTS", "demoted" }), QStringLiteral("0"));

    // A master again: the next command after the retry interval lands.
    QCOMPARE(master.cli({ "REPLICAOF", "NO", "ONE" }), QStringLiteral("OK"));
    QCOMPARE(retryUntil([&] { return commandText(context.get(), "SET demoted %s", "3"); }, QStringLiteral("OK"), 5000),
        QStringLiteral("OK"));
    // The value tells the attempts apart: 3 can only come from the write made after the node was a
    // master again.
    QCOMPARE(master.cli({ "GET", "demoted" }), QStringLiteral("3"));
    // With two data nodes, the one that is not the master is the replica: index 1 if the master is
    // 0, otherwise 0. The next test needs it attached, as it forces a fail-over.
    QVERIFY(m_cluster->waitForReplica(m_cluster->masterIndex() == 0 ? 1 : 0, 15000));
}

void TestQzRedisSentinel::latestWordWins()
{
    // The sentinel that leads a fail-over knows the new master first; the
    // others name the replaced one, which stays up as a master for a while,
    // until they hear of it. Asked in any order, the newest word wins.
    const QStringList all = m_cluster->addresses().split(QLatin1Char(' '));
    QCOMPARE(all.size(), 3);
    char cause[256] = "";
    // Lists the sentinels as 2, 1, 0, so that the one which leads the fail-over is last. Taking
    // the first answer could then yield the replaced master.
    SentinelPtr reversed(qz_redis_sentinel_create(QStringList { all[2], all[1], all[0] }.join(QLatin1Char(' ')).toUtf8().constData(),
        m_cluster->masterName().toUtf8().constData(), kSentinelPassword, 500, cause, sizeof cause));
    QVERIFY2(reversed, cause);
    const int old = m_cluster->masterIndex();
    QVERIFY(old >= 0);

    // A sentinel may refuse a fail-over while the last one is still settling or no replica is fit,
    // hence the repeated attempts.
    QCOMPARE(retryUntil([&] { return m_cluster->sentinelCli(0, { "SENTINEL", "FAILOVER", m_cluster->masterName() }); },
                 QStringLiteral("OK"), 15000),
        QStringLiteral("OK"));
    const int now = m_cluster->waitForMaster(old, 20000); // as sentinel 0, the leader, names it
    QVERIFY2(now >= 0, qPrintable(m_cluster->errorText()));
    // The old node takes part in the cluster again only after this, so the guard also covers a
    // failed check.
    auto restore = qScopeGuard([&] { m_cluster->restartNode(old); });

    char host[64] = "";
    unsigned port = 0;
    // The plain question and the full resolve have to agree on the new master, even while other
    // sentinels may still name the old one.
    QVERIFY2(qz_redis_sentinel_ask(reversed.get(), host, sizeof host, &port, cause, sizeof cause), cause);
    QCOMPARE(port, unsigned(m_cluster->node(now).port()));
    QVERIFY2(qz_redis_sentinel_resolve(reversed.get(), nullptr, nullptr, host, sizeof host, &port, cause, sizeof cause),
        cause);
    QCOMPARE(port, unsigned(m_cluster->node(now).port()));
}

void TestQzRedisSentinel::subscriberFollowsFailover()
{
    qz_redis_login login {};
    login.sentinel = sentinel();
    qz_redis_subscriber *subscriber = qz_redis_subscriber_create_login(&login, 200);
    QVERIFY(subscriber);
    auto release = qScopeGuard([&] { qz_redis_subscriber_free(&subscriber); });
    Received received;
    qz_redis_subscribe_add(subscriber, "log-channel", receive, &received);
    // Redis does not keep published messages, so the subscription must be in place before the
    // first PUBLISH.
    QCOMPARE(qz_redis_subscribe_wait_ready(subscriber, "log-channel", 5000), int(QZ_REDIS_CHANNEL_READY));
    // PUBLISH answers with the number of subscribers reached; 1 means that just this one is
    // listening on the master.
    QCOMPARE(m_cluster->master().cli({ "PUBLISH", "log-channel", "before" }), QStringLiteral("1"));

    const int now = m_cluster->killMaster();
    QVERIFY2(now >= 0, qPrintable(m_cluster->errorText()));
    // Subscribed again on the new master: its PUBLISH reaches the callback.
    QCOMPARE(retryUntil(
                 [&] {
                     // An attempt made before the subscriber is back answers 0 and its message is
                     // lost. The first answer of 1 ends the retries, so "after" is delivered once
                     // and the final list has exactly two entries.
                     return m_cluster->node(now).cli({ "PUBLISH", "log-channel", "after" });
                 },
                 QStringLiteral("1"), 15000),
        QStringLiteral("1"));
    QTRY_COMPARE(qz_redis_subscribe_state(subscriber, "log-channel"), int(QZ_REDIS_CHANNEL_READY));
    // The message reaches the callback on the subscriber's own thread.
    auto messages = [&] {
        std::lock_guard<std::mutex> guard(received.lock);
        return received.messages;
    };
    QTRY_COMPARE(messages(), (QStringList { "before", "after" }));
}

void TestQzRedisSentinel::aclUser_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("cause");

    QTest::newRow("user and password") << QByteArray("operator") << QByteArray("op-pass") << true << QString();
    QTest::newRow("wrong password") << QByteArray("operator") << QByteArray("nope") << false
                                    << "WRONGPASS invalid username-password pair or user is disabled.";
    // Without a user name the password is tried for the default user. That op-pass is right for
    // another user must not help.
    QTest::newRow("password of the default user only")
        << QByteArray() << QByteArray("op-pass") << false
        << "WRONGPASS invalid username-password pair or user is disabled.";
    QTest::newRow("default user") << QByteArray() << QByteArray("default-pass") << true << QString();
}

void TestQzRedisSentinel::aclUser()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(bool, connected);
    QFETCH(QString, cause);

    RedisServer::Options options;
    options.password = QStringLiteral("default-pass");
    RedisServer server(options);
    REDIS_START(server);
    // Enables the user with its password and allows all keys, all channels and all commands. The
    // channel rule &* is needed for the subscription at the end.
    QCOMPARE(server.cli({ "ACL", "SETUSER", "operator", "on", ">op-pass", "~*", "&*", "+@all" }), QStringLiteral("OK"));

    qz_redis_login login {};
    login.host = "127.0.0.1";
    login.port = server.port();
    // A null array gives an empty string here, not a null pointer, so the rows for the default
    // user pass an empty name.
    login.user = user.constData();
    login.password = password.constData();
    ContextPtr context(qz_redis_create_login(&login));
    QCOMPARE(qz_redis_is_connected(context.get()), connected);
    // After a successful login the error text has to be empty; otherwise it must be the server's
    // message word for word.
    QCOMPARE(lastError(context.get()), cause);
    if (connected) {
        redisReply *reply = qz_redis_command(context.get(), "ACL WHOAMI");
        QVERIFY(reply);
        const QString whoami = QString::fromUtf8(qz_redis_reply_str(reply));
        qz_redis_free_reply(context.get(), reply);
        // The server itself says who is logged in, so a fall back to the default user would be
        // noticed; an empty name must show up as "default".
        QCOMPARE(whoami, QString::fromUtf8(user.isEmpty() ? QByteArray("default") : user));
    }

    // The subscriber logs in the same way.
    qz_redis_login same;
    // Takes the login data from the context, also from one whose login was refused, so the
    // subscriber tries exactly the same user and password.
    qz_redis_login_of(context.get(), &same);
    qz_redis_subscriber *subscriber = qz_redis_subscriber_create_login(&same, 0);
    QVERIFY(subscriber);
    auto release = qScopeGuard([&] { qz_redis_subscriber_free(&subscriber); });
    Received received;
    qz_redis_subscribe_add(subscriber, "acl-channel", receive, &received);
    // For a refused login any outcome but READY will do, be it an error state or the end of the
    // wait.
    QCOMPARE(qz_redis_subscribe_wait_ready(subscriber, "acl-channel", 5000) == QZ_REDIS_CHANNEL_READY, connected);
}

QTEST_GUILESS_MAIN(TestQzRedisSentinel)
#include "tst_qz_redis_sentinel.moc"
