/*
 * Runs a master, a replica and three sentinels as local processes, so that tests can go through
 * real fail-overs. start() brings them up in the order in which they depend on each other and
 * returns true only once every sentinel knows the other two and the replica. Nodes are addressed
 * by index, and an index stays with its node when the roles change; masterIndex() asks a sentinel
 * which node is master now. killMaster() joins the pieces: kill, wait for the promotion, bring the
 * old master back as a replica.
 */
#include "SentinelCluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

SentinelCluster::SentinelCluster()
    : SentinelCluster(Options())
{
}

SentinelCluster::SentinelCluster(const Options &options)
    : m_options(options)
{
}

SentinelCluster::~SentinelCluster()
{
    stop();
}

QString SentinelCluster::addresses() const
{
    QStringList list;
    for (quint16 port : m_sentinelPorts)
        list << QStringLiteral("127.0.0.1:%1").arg(port);
    return list.join(QLatin1Char(' '));
}

bool SentinelCluster::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    m_nodes.clear();
    // A replica's full sync starts at once rather than after the five seconds
    // a diskless sync waits for further replicas by default.
    RedisServer::Options node;
    node.extraArguments << QStringLiteral("--repl-diskless-sync-delay") << QStringLiteral("0");
    m_nodes.emplace_back(new RedisServer(node));
    if (!m_nodes[0]->start()) {
        m_error = m_nodes[0]->errorText();
        stop();
        return false;
    }
    RedisServer::Options replica = node;
    // The master's port is known only after it has started, so the replica's options cannot be
    // completed earlier.
    replica.extraArguments << QStringLiteral("--replicaof") << QStringLiteral("127.0.0.1")
                           << QString::number(m_nodes[0]->port());
    m_nodes.emplace_back(new RedisServer(replica));
    // Sentinels find replicas by asking the master, so the replica is attached before the first of
    // them starts.
    if (!m_nodes[1]->start() || !waitForReplica(1, 10000)) {
        m_error = QStringLiteral("replica did not come up: ") + m_nodes[1]->errorText();
        stop();
        return false;
    }
    // monitorThrough receives the master's port and returns the one the sentinels are to watch
    // instead. masterIndex() compares with the nodes' own ports, so it gives -1 while the
    // sentinels report a different one.
    m_monitorPort = m_options.monitorThrough ? m_options.monitorThrough(m_nodes[0]->port()) : m_nodes[0]->port();
    m_sentinels.clear();
    m_sentinelPorts.clear();
    for (int i = 0; i < 3; ++i) {
        m_sentinels.emplace_back(new QProcess);
        m_sentinels.back()->setProcessChannelMode(QProcess::MergedChannels);
        // The port has to be in the list before startSentinelProcess(), which reads it for the
        // configuration and for its PING.
        m_sentinelPorts.push_back(RedisServer::freePort());
        if (!startSentinelProcess(i)) {
            stop();
            return false;
        }
    }
    // A fail-over needs the votes of several sentinels and a replica to promote; a master killed
    // before they are known could not be replaced.
    if (!waitUntilKnown(30000)) {
        stop();
        return false;
    }
    return true;
}

bool SentinelCluster::startSentinelProcess(int index)
{
    const QString dir = m_dir.filePath(QStringLiteral("sentinel%1").arg(index));
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/sentinel.conf");
    QFile file(path);
    // A sentinel rewrites its configuration as it learns; a restart keeps it.
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write ") + path;
            return false;
        }
        const QString name = m_options.masterName;
        QString conf = QStringLiteral("port %1\nbind 127.0.0.1\ndaemonize no\ndir %2\nloglevel warning\n")
                           .arg(m_sentinelPorts[size_t(index)])
                           .arg(dir);
        // The last 2 is the quorum: two of the three sentinels must agree that the master is down,
        // so a fail-over still works with one sentinel stopped.
        conf += QStringLiteral("sentinel monitor %1 127.0.0.1 %2 2\n").arg(name).arg(m_monitorPort);
        conf += QStringLiteral("sentinel down-after-milliseconds %1 %2\n").arg(name).arg(m_options.downAfterMs);
        conf += QStringLiteral("sentinel failover-timeout %1 %2\n").arg(name).arg(m_options.failoverTimeoutMs);
        conf += QStringLiteral("sentinel parallel-syncs %1 1\n").arg(name);
        // Sentinels also use this password to log in to each other, so it is the same in all three
        // files.
        if (!m_options.sentinelPassword.isEmpty())
            conf += QStringLiteral("requirepass %1\n").arg(m_options.sentinelPassword);
        file.write(conf.toUtf8());
        // Closing flushes the text to disk before the process below reads the file.
        file.close();
    }
    QProcess &process = *m_sentinels[size_t(index)];
    process.start(QStringLiteral("redis-server"), { path, QStringLiteral("--sentinel") });
    if (!process.waitForStarted(5000)) {
        m_error = QStringLiteral("redis-server --sentinel did not start: ") + process.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        // Ends the wait early, with the process's own output as the reason, for instance when its
        // port was taken.
        if (process.state() != QProcess::Running) {
            m_error = QStringLiteral("sentinel %1 ended: %2").arg(index).arg(QString::fromLocal8Bit(process.readAll()));
            return false;
        }
        if (sentinelCli(index, { QStringLiteral("PING") }) == QLatin1String("PONG"))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("sentinel %1 did not answer").arg(index);
    return false;
}

bool SentinelCluster::waitUntilKnown(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const QString name = m_options.masterName;
    while (clock.elapsed() < timeoutMs) {
        bool all = true;
        // Stops at the first sentinel that is not ready; the whole round is repeated after the
        // pause.
        for (int i = 0; i < int(m_sentinels.size()) && all; ++i) {
            // In raw mode each nested field is a line: count the "name" keys.
            const QStringList others = sentinelCli(i, { QStringLiteral("SENTINEL"), QStringLiteral("sentinels"), name })
                                           .split(QLatin1Char('\n'));
            const QStringList replicas
                = sentinelCli(i, { QStringLiteral("SENTINEL"), QStringLiteral("replicas"), name })
                      .split(QLatin1Char('\n'));
            // A sentinel does not list itself, so with three running each reports two others.
            // count() compares whole lines, so a value that merely contains "name" does not count.
            all = others.count(QStringLiteral("name")) >= 2 && replicas.count(QStringLiteral("name")) >= 1;
        }
        if (all)
            return true;
        QThread::msleep(200);
    }
    m_error = QStringLiteral("the sentinels did not learn of each other and of the replica in time");
    return false;
}

void SentinelCluster::stop()
{
    // Sentinels go first; otherwise they could see the master disappear and begin a fail-over
    // during the shutdown. The loops take whatever exists, so this also cleans up after a start()
    // that failed halfway.
    for (auto &process : m_sentinels) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    for (auto &node : m_nodes)
        node->stop();
}

void SentinelCluster::stopSentinel(int index)
{
    QProcess &process = *m_sentinels.at(size_t(index));
    // Ends it as a crash would. Its port and configuration file remain, so startSentinel() brings
    // back the same sentinel with what it had learned.
    process.kill();
    process.waitForFinished(5000);
}

bool SentinelCluster::startSentinel(int index)
{
    return startSentinelProcess(index);
}

QString SentinelCluster::sentinelCli(int index, const QStringList &arguments) const
{
    QProcess process;
    QStringList args { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
        QString::number(m_sentinelPorts.at(size_t(index))), QStringLiteral("--no-auth-warning"),
        QStringLiteral("--raw") };
    if (!m_options.sentinelPassword.isEmpty())
        args << QStringLiteral("-a") << m_options.sentinelPassword;
    process.start(QStringLiteral("redis-cli"), args + arguments);
    // When redis-cli cannot run or prints nothing the result is empty, which the polling callers
    // treat as "not yet".
    process.waitForFinished(10000);
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

int SentinelCluster::masterIndex() const
{
    // The first running sentinel decides; the others are not asked, even when its answer leads to
    // -1.
    for (int i = 0; i < int(m_sentinels.size()); ++i) {
        if (m_sentinels[size_t(i)]->state() != QProcess::Running)
            continue;
        const QStringList answer = sentinelCli(
            i, { QStringLiteral("SENTINEL"), QStringLiteral("get-master-addr-by-name"), m_options.masterName })
                                       .split(QLatin1Char('\n'));
        if (answer.size() != 2)
            return -1;
        for (int n = 0; n < int(m_nodes.size()); ++n)
            if (answer[1].toUShort() == m_nodes[size_t(n)]->port())
                return n;
        return -1;
    }
    return -1;
}

int SentinelCluster::waitForMaster(int notIndex, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const int index = masterIndex();
        // The sentinel's word is not enough: the node itself must report the master role, which a
        // dead node cannot do. A negative notIndex excludes no node.
        if (index >= 0 && index != notIndex
            && node(index).cli({ QStringLiteral("ROLE") }).startsWith(QLatin1String("master")))
            return index;
        QThread::msleep(50);
    }
    return -1;
}

bool SentinelCluster::waitForReplica(int index, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString info = node(index).cli({ QStringLiteral("INFO"), QStringLiteral("replication") });
        // The role alone is set as soon as replication is configured; the link is up only after
        // the first synchronisation, when the data has arrived.
        if (info.contains(QLatin1String("role:slave")) && info.contains(QLatin1String("master_link_status:up")))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool SentinelCluster::restartNode(int index, int timeoutMs)
{
    // The node returns on its old port but with its original arguments, so node 0 comes up as an
    // empty master whatever happened meanwhile. The REPLICAOF below gives it its present role.
    if (!node(index).isRunning() && !node(index).start()) {
        m_error = node(index).errorText();
        return false;
    }
    // The sentinels would make it a replica of the master too, but only
    // after watching it for some ten seconds: do at once what they would.
    const int master = masterIndex();
    // A node that the sentinels name as master cannot be made a replica of itself.
    if (master < 0 || master == index) {
        m_error = QStringLiteral("no other master to replicate");
        return false;
    }
    node(index).cli({ QStringLiteral("REPLICAOF"), QStringLiteral("127.0.0.1"), QString::number(node(master).port()) });
    if (!waitForReplica(index, timeoutMs)) {
        m_error = QStringLiteral("node %1 did not become a replica").arg(index);
        return false;
    }
    return true;
}

int SentinelCluster::killMaster()
{
    const int old = masterIndex();
    if (old < 0) {
        m_error = QStringLiteral("no master");
        return -1;
    }
    node(old).kill();
    // The sentinels go on naming the dead node until they have noticed its loss and agreed on a
    // successor, so the old index is excluded.
    const int now = waitForMaster(old, 20000);
    if (now < 0) {
        m_error = QStringLiteral("no new master after node %1 was killed").arg(old);
        return -1;
    }
    // With node 0 as master, node 0 is killed, node 1 is promoted, node 0 returns as its replica
    // and the result is 1; the next call goes back to 0. If the old node does not return as a
    // replica the result is -1, although a new master exists.
    return restartNode(old) ? now : -1;
}
