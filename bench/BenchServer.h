// A redis-server of a benchmark's own: a free loopback port, its own
// temporary directory, no persistence. Stopped when the object goes.
#ifndef ORVANE_BENCH_BENCHSERVER_H
#define ORVANE_BENCH_BENCHSERVER_H

#include <hiredis.h>

#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

// Runs a redis-server child process for as long as the object lives. start() picks a port,
// launches the server and returns true only after waitReady() has had a status reply to PING, so
// host() and port() are of use after a successful start(). The destructor asks the process to end
// and kills it when it is still there after five seconds.
class BenchServer
{
public:
    BenchServer() = default;
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;
    ~BenchServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // False when the server did not come up (and is not left running).
    bool start(const QStringList &extraArguments = QStringList())
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port; a 0 left in m_port means that listening
        // failed and is refused below. The probe is closed before the server starts, because its
        // listening socket would hold the port.
        m_port = probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
        probe.close();
        if (m_port == 0 || !m_dir.isValid())
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments = QStringList{QStringLiteral("--port"), QString::number(m_port),
                                                  QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                                  QStringLiteral("--save"), QString(),
                                                  QStringLiteral("--appendonly"), QStringLiteral("no"),
                                                  QStringLiteral("--dir"), m_dir.path(),
                                                  QStringLiteral("--loglevel"), QStringLiteral("warning")}
                                      + extraArguments;
        m_process.start(QStringLiteral("redis-server"), arguments);
        if (m_process.waitForStarted(5000) && waitReady())
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }

    const char *host() const { return "127.0.0.1"; }
    quint16 port() const { return m_port; }

private:
    bool waitReady()
    {
        // 200 tries with a pause of 25 ms after each give the server at least 5 s. An accepted
        // connection is not enough: an error reply to PING, as while data is loading, counts as
        // not ready.
        for (int i = 0; i < 200; ++i) {
            redisContext *probe = redisConnect(host(), m_port);
            if (probe && !probe->err) {
                auto *reply = static_cast<redisReply *>(redisCommand(probe, "PING"));
                const bool ok = reply && reply->type == REDIS_REPLY_STATUS;
                if (reply)
                    freeReplyObject(reply);
                redisFree(probe);
                if (ok)
                    return true;
            } else if (probe) {
                redisFree(probe);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Declared before m_process and so destroyed after it: the directory outlives the server
    // working in it.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

#endif
