// A replicated Redis behind Redis Sentinel for tests: two redis-server nodes
// (a master and its replica) and three sentinels (redis-server --sentinel),
// each on a free loopback port with its own temporary directory. The
// sentinels watch the master under masterName() with short time-outs, so a
// fail-over is over in one to three seconds. Everything is stopped when the
// object goes, also after a failed start.
#ifndef ORVANE_TESTS_SENTINELCLUSTER_H
#define ORVANE_TESTS_SENTINELCLUSTER_H

#include "RedisServer.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class SentinelCluster
{
public:
    struct Options
    {
        QString masterName = QStringLiteral("orvane");
        QString sentinelPassword; // requirepass of the sentinels when not empty
        int downAfterMs = 1000;
        int failoverTimeoutMs = 2000;
        // Given node 0's port, the port the sentinels are to reach the first
        // master on (a proxy in front of it); unset: node 0's own port.
        std::function<quint16(quint16)> monitorThrough;
    };

    SentinelCluster();
    explicit SentinelCluster(const Options &options);
    ~SentinelCluster();
    SentinelCluster(const SentinelCluster &) = delete;
    SentinelCluster &operator=(const SentinelCluster &) = delete;

    // Starts both nodes and the sentinels and waits until every sentinel
    // knows the master, its replica and the other sentinels; false with
    // errorText() otherwise.
    bool start();
    void stop();
    QString errorText() const { return m_error; }

    QString masterName() const { return m_options.masterName; }
    // "127.0.0.1:port" of every sentinel, separated by blanks.
    QString addresses() const;
    quint16 sentinelPort(int index) const { return m_sentinelPorts.at(size_t(index)); }
    void stopSentinel(int index);
    bool startSentinel(int index);
    // redis-cli against a sentinel (raw mode).
    QString sentinelCli(int index, const QStringList &arguments) const;

    // The two data nodes, 0 and 1 (0 is the master at the start).
    RedisServer &node(int index) { return *m_nodes.at(size_t(index)); }
    // The node that the sentinels name as the master now (asking the first
    // running sentinel); -1 when none names one of the nodes.
    int masterIndex() const;
    RedisServer &master() { return node(masterIndex() < 0 ? 0 : masterIndex()); }
    RedisServer &replica() { return node(masterIndex() == 1 ? 0 : 1); }

    // Waits until the sentinels name the other node than oldIndex and that
    // node says "master" to ROLE; the new master's index, or -1.
    int waitForMaster(int notIndex, int timeoutMs);
    // Waits until node index is a replica whose link to the master is up.
    bool waitForReplica(int index, int timeoutMs);
    // Brings back a node killed or stopped earlier (same port) as a replica
    // of the current master. True once its replication link is up.
    bool restartNode(int index, int timeoutMs = 15000);
    // Kills the master, waits for the sentinels to promote another node and
    // brings the killed one back as its replica; the new master's index, -1
    // with errorText() when any step fails.
    int killMaster();

private:
    bool startSentinelProcess(int index);
    bool waitUntilKnown(int timeoutMs);

    Options m_options;
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<RedisServer>> m_nodes;
    std::vector<std::unique_ptr<QProcess>> m_sentinels;
    std::vector<quint16> m_sentinelPorts;
    quint16 m_monitorPort = 0;
    QString m_error;
};

#define SENTINELS_START(cluster) QVERIFY2((cluster).start(), qPrintable((cluster).errorText()))

#endif
