// A stored field written through Sentinel across fail-overs, and by ACL users
// without the right to write, against real servers: a master, its replica and
// three sentinels shared by the fail-over cases (each leaves the old master
// back as a replica), and a plain redis-server with ACL users.
#include "DelayProxy.h"
#include "OrvaneTestMain.h"
#include "RedisServer.h"
#include "RetryUntil.h"
#include "SentinelCluster.h"
#include "StoredField.h"

#include "qz_redis.h"
#include "qz_redis_sentinel.h"

#include <functional>
#include <limits>
#include <memory>

namespace {

const QByteArray kKey = "cti_acd@failover.example";
const QByteArray kField = "queue-1";
const QByteArray kBefore = R"({"name":"before"})";
const QByteArray kOurs = R"({"name":"ours"})";
const QByteArray kTheirs = R"({"name":"theirs"})";

// HSET and HDEL calls a server ran since its statistics were reset, also
// those run inside scripts and those replicated from a master.
int hashWrites(RedisServer &server)
{
    const QStringList lines = server.cli({ "INFO", "commandstats" }).split(QStringLiteral("\r\n"));
    int writes = 0;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("cmdstat_hset:")) || line.startsWith(QLatin1String("cmdstat_hdel:")))
            writes += line.section(QLatin1String("calls="), 1).section(QLatin1Char(','), 0, 0).toInt();
    }
    return writes;
}

} // namespace

class TestStoredFieldFailover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void idleFailover();
    void editDuringFailover_data();
    void editDuringFailover();
    void writeWhileNoMaster();
    void demotedMaster();
    void aclUserMayNotWrite_data();
    void aclUserMayNotWrite();
    void answerLostAfterLanding();

private:

    std::unique_ptr<SentinelCluster> m_cluster;
    qz_redis_sentinel *m_sentinel = nullptr;
};

void TestStoredFieldFailover::initTestCase()
{
    m_cluster.reset(new SentinelCluster);
    SENTINELS_START(*m_cluster);
    char cause[256] = "";
    m_sentinel = qz_redis_sentinel_create(m_cluster->addresses().toUtf8().constData(),
        m_cluster->masterName().toUtf8().constData(), nullptr, 500, cause, sizeof cause);
    QVERIFY2(m_sentinel, cause);
    qz_redis_login login {};
    login.sentinel = m_sentinel;
    login.timeout_ms = 1000;
    qz_redis_set_default(qz_redis_create_login(&login));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
}

void TestStoredFieldFailover::init()
{
    if (!m_cluster)
        return;
    // Every case starts with the field as it was read on the master.
    QCOMPARE(m_cluster->master().cli({ "HSET", kKey, kField, kBefore }).toInt() >= 0, true);
    QVERIFY(m_cluster->waitForReplica(m_cluster->masterIndex() == 0 ? 1 : 0, 15000));
    // Replication is asynchronous: the replica a case promotes must hold it.
    QCOMPARE(retryUntil([&] { return m_cluster->replica().cli({ "HGET", kKey, kField }); },
                 QString::fromUtf8(kBefore), 10000),
        QString::fromUtf8(kBefore));
}

void TestStoredFieldFailover::cleanupTestCase()
{
    qz_redis_set_default(nullptr);
    qz_redis_sentinel_free(m_sentinel);
    m_cluster.reset();
}

void TestStoredFieldFailover::idleFailover()
{
    StoredField field(kKey, kField);
    QCOMPARE(field.read(), StoredField::Loaded);
    const int now = m_cluster->killMaster();
    QVERIFY2(now >= 0, qPrintable(m_cluster->errorText()));
    RedisServer &master = m_cluster->node(now);
    master.cli({ "CONFIG", "RESETSTAT" });

    // The next edit meets the broken connection and lands on the new master.
    QCOMPARE(field.write(kOurs), StoredField::Stored);
    QCOMPARE(master.cli({ "HGET", kKey, kField }), QString::fromUtf8(kOurs));
    QCOMPARE(hashWrites(master), 1);
    QCOMPARE(qz_redis_port(qz_redis_default()), unsigned(master.port()));
}

void TestStoredFieldFailover::editDuringFailover_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QByteArray>("leftBehind"); // what the new master holds when the write is retried; null: no field
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("stored"); // what the new master holds afterwards
    QTest::addColumn<int>("writes"); // hash writes on the new master from the write

    QTest::newRow("write") << false << kBefore << int(StoredField::Stored) << kOurs << 1;
    QTest::newRow("write after someone else's") << false << kTheirs << int(StoredField::Changed) << kTheirs << 0;
    QTest::newRow("removal") << true << kBefore << int(StoredField::Stored) << QByteArray() << 1;
    QTest::newRow("removal after someone else's write") << true << kTheirs << int(StoredField::Changed) << kTheirs << 0;
}

void TestStoredFieldFailover::editDuringFailover()
{
    QFETCH(bool, remove);
    QFETCH(QByteArray, leftBehind);
    QFETCH(int, result);
    QFETCH(QByteArray, stored);
    QFETCH(int, writes);

    StoredField field(kKey, kField);
    QCOMPARE(field.read(), StoredField::Loaded);
    const int old = m_cluster->masterIndex();

    // An ordered fail-over while the editor is open: the sentinels promote
    // the replica; the old master stays up, a master still, until they turn
    // it into a replica some seconds later.
    QCOMPARE(retryUntil(
                 [&] {
                     return m_cluster->sentinelCli(0, { "SENTINEL", "FAILOVER", m_cluster->masterName() });
                 },
                 QStringLiteral("OK"), 15000),
        QStringLiteral("OK"));
    const int now = m_cluster->waitForMaster(old, 20000);
    QVERIFY(now >= 0);
    RedisServer &master = m_cluster->node(now);
    if (leftBehind.isNull())
        master.cli({ "HDEL", kKey, kField });
    else
        master.cli({ "HSET", kKey, kField, leftBehind });
    master.cli({ "CONFIG", "RESETSTAT" });

    m_cluster->node(old).cli({ "CONFIG", "RESETSTAT" });

    QCOMPARE(int(remove ? field.remove() : field.write(kOurs)), result);
    QCOMPARE(master.cli({ "HGET", kKey, kField }), QString::fromUtf8(stored));
    QCOMPARE(hashWrites(master), writes);
    // Nothing went to the replaced master, whose data is about to go.
    QCOMPARE(hashWrites(m_cluster->node(old)), 0);
    if (result == StoredField::Changed)
        QCOMPARE(field.currentBytes(), kTheirs);
    else
        QCOMPARE(field.bytes(), remove ? QByteArray() : kOurs);
    QVERIFY2(m_cluster->restartNode(old), qPrintable(m_cluster->errorText()));
}

void TestStoredFieldFailover::writeWhileNoMaster()
{
    StoredField field(kKey, kField);
    QCOMPARE(field.read(), StoredField::Loaded);
    const int old = m_cluster->masterIndex();
    m_cluster->node(old).kill();

    // The sentinels still name the dead master: the write is reported, not lost.
    QCOMPARE(field.write(kOurs), StoredField::Failed);
    QVERIFY2(field.cause().contains(QStringLiteral("no sentinel leads to the master")), qPrintable(field.cause()));
    QCOMPARE(field.bytes(), kBefore);

    const int now = m_cluster->waitForMaster(old, 20000);
    QVERIFY(now >= 0);
    RedisServer &master = m_cluster->node(now);
    QCOMPARE(master.cli({ "HGET", kKey, kField }), QString::fromUtf8(kBefore));
    master.cli({ "CONFIG", "RESETSTAT" });
    // Pressed again once the new master is there: stored once.
    QCOMPARE(
        retryUntil([&] { return field.write(kOurs) == StoredField::Stored ? QStringLiteral("stored") : field.cause(); },
            QStringLiteral("stored"), 5000),
        QStringLiteral("stored"));
    QCOMPARE(master.cli({ "HGET", kKey, kField }), QString::fromUtf8(kOurs));
    QCOMPARE(hashWrites(master), 1);
    QVERIFY2(m_cluster->restartNode(old), qPrintable(m_cluster->errorText()));
}

void TestStoredFieldFailover::demotedMaster()
{
    StoredField field(kKey, kField);
    QCOMPARE(field.read(), StoredField::Loaded);
    RedisServer &master = m_cluster->master();
    RedisServer &replica = m_cluster->replica();
    // The master turns replica (of a server that is not there) under the
    // open connection, before the sentinels could notice.
    QCOMPARE(master.cli({ "REPLICAOF", "127.0.0.1", QString::number(RedisServer::freePort()) }), QStringLiteral("OK"));
    auto restore = qScopeGuard([&] { master.cli({ "REPLICAOF", "NO", "ONE" }); });

    // READONLY, and asked again the sentinels lead to no master: reported.
    QCOMPARE(field.write(kOurs), StoredField::Failed);
    QVERIFY2(field.cause().contains(QStringLiteral("ROLE says slave")), qPrintable(field.cause()));
    QCOMPARE(master.cli({ "HGET", kKey, kField }), QString::fromUtf8(kBefore));
    QCOMPARE(replica.cli({ "HGET", kKey, kField }), QString::fromUtf8(kBefore));

    QCOMPARE(master.cli({ "REPLICAOF", "NO", "ONE" }), QStringLiteral("OK"));
    master.cli({ "CONFIG", "RESETSTAT" });
    QCOMPARE(
        retryUntil([&] { return field.write(kOurs) == StoredField::Stored ? QStringLiteral("stored") : field.cause(); },
            QStringLiteral("stored"), 5000),
        QStringLiteral("stored"));
    QCOMPARE(master.cli({ "HGET", kKey, kField }), QString::fromUtf8(kOurs));
    QCOMPARE(hashWrites(master), 1);
}

void TestStoredFieldFailover::aclUserMayNotWrite_data()
{
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<QString>("operation"); // "set", "add" (a new field) or "remove"
    QTest::addColumn<QString>("cause"); // the beginning of the cause

    const QStringList readOnly { "+@read", "+@connection" };
    const QStringList readAndScripts = readOnly + QStringList { "+evalsha", "+eval" };
    const QString noScript = QStringLiteral("NOPERM this user has no permissions to run the 'evalsha' command (this "
                                            "user may not run the server-side script every write of this program "
                                            "uses, EVALSHA/EVAL: nothing was written)");
    const QString noHashWrite = QStringLiteral("NOPERM this user may not change this field (HSET/HDEL refused; "
                                               "nothing was written): ERR The user executing the script can't run "
                                               "this command or subcommand");
    for (const QString &operation : { QStringLiteral("set"), QStringLiteral("add"), QStringLiteral("remove") }) {
        QTest::addRow("read only, %s", qPrintable(operation)) << readOnly << operation << noScript;
        QTest::addRow("scripts but no writes, %s", qPrintable(operation)) << readAndScripts << operation << noHashWrite;
    }
}

void TestStoredFieldFailover::aclUserMayNotWrite()
{
    QFETCH(QStringList, rights);
    QFETCH(QString, operation);
    QFETCH(QString, cause);

    RedisServer server;
    REDIS_START(server);
    QCOMPARE(server.cli(QStringList { "ACL", "SETUSER", "viewer", "on", ">viewer-pass", "~*", "&*" } + rights),
        QStringLiteral("OK"));
    server.cli({ "HSET", kKey, kField, kBefore });

    qz_redis_login login {};
    login.host = "127.0.0.1";
    login.port = server.port();
    login.user = "viewer";
    login.password = "viewer-pass";
    qz_redis_set_default(qz_redis_create_login(&login));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    auto back = qScopeGuard([this] {
        qz_redis_login again {};
        again.sentinel = m_sentinel;
        again.timeout_ms = 1000;
        qz_redis_set_default(qz_redis_create_login(&again));
    });

    const bool add = operation == QLatin1String("add");
    StoredField field(kKey, add ? QByteArray("queue-new") : kField);
    QCOMPARE(field.read(), add ? StoredField::Missing : StoredField::Loaded);
    const StoredField::WriteResult result = operation == QLatin1String("remove") ? field.remove() : field.write(kOurs);
    QCOMPARE(result, StoredField::Failed);
    QVERIFY2(field.cause().startsWith(cause), qPrintable(field.cause()));
    QCOMPARE(field.writeFailure(), QStringLiteral("Failed to write redis cause:") + field.cause());
    // Nothing changed, on the server or in what the page holds as read.
    QCOMPARE(server.cli({ "HGETALL", kKey }), QString::fromUtf8(kField + "\n" + kBefore));
    QCOMPARE(field.bytes(), add ? QByteArray() : kBefore);
}

void TestStoredFieldFailover::answerLostAfterLanding()
{
    // A cluster of its own whose first master is reached through a proxy
    // that, once told, drops every answer: the write lands there (and
    // reaches the replica), its answer never comes back, and the sentinels,
    // whose pings go unanswered too, promote the replica meanwhile.
    std::unique_ptr<DelayProxy> proxy;
    SentinelCluster::Options options;
    options.monitorThrough = [&proxy](quint16 port) {
        proxy.reset(new DelayProxy(port, std::numeric_limits<int>::max(), 0));
        return proxy->start() ? quint16(proxy->port()) : quint16(0);
    };
    SentinelCluster cluster(options);
    SENTINELS_START(cluster);
    char cause[256] = "";
    qz_redis_sentinel *sentinel = qz_redis_sentinel_create(cluster.addresses().toUtf8().constData(),
        cluster.masterName().toUtf8().constData(), nullptr, 500, cause, sizeof cause);
    QVERIFY2(sentinel, cause);
    qz_redis_login login {};
    login.sentinel = sentinel;
    login.timeout_ms = 1000;
    qz_redis_set_default(qz_redis_create_login(&login));
    auto back = qScopeGuard([this, sentinel] {
        qz_redis_login again {};
        again.sentinel = m_sentinel;
        again.timeout_ms = 1000;
        qz_redis_set_default(qz_redis_create_login(&again));
        qz_redis_sentinel_free(sentinel);
    });
    QCOMPARE(qz_redis_port(qz_redis_default()), unsigned(proxy->port()));

    RedisServer &old = cluster.node(0);
    RedisServer &replica = cluster.node(1);
    // A first write through the proxy (the old master knows the script since).
    StoredField field(kKey, kField);
    QCOMPARE(field.read(), StoredField::Missing);
    QCOMPARE(field.write(kBefore), StoredField::Stored);
    QCOMPARE(retryUntil(
                 [&] {
                     return replica.cli({ "HGET", kKey, kField });
                 },
                 QString::fromUtf8(kBefore), 5000),
        QString::fromUtf8(kBefore));
    replica.cli({ "CONFIG", "RESETSTAT" });

    proxy->setDropAnswers(true);
    // The answer does not come within the command time-out; the retry on
    // the new master finds our own bytes: stored, once.
    QCOMPARE(field.write(kOurs), StoredField::Stored);
    QCOMPARE(field.bytes(), kOurs);
    QCOMPARE(qz_redis_port(qz_redis_default()), unsigned(replica.port()));
    QVERIFY(replica.cli({ "ROLE" }).startsWith(QLatin1String("master")));
    QCOMPARE(replica.cli({ "HGET", kKey, kField }), QString::fromUtf8(kOurs));
    QCOMPARE(old.cli({ "HGET", kKey, kField }), QString::fromUtf8(kOurs));
    // The one write is the one replicated from the old master.
    QCOMPARE(hashWrites(replica), 1);
}

ORVANE_TEST_MAIN(TestStoredFieldFailover)
#include "tst_StoredFieldFailover.moc"
