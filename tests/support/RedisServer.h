// A real redis-server for tests: a free loopback port, its own temporary
// directory, no persistence. It is always stopped when the object goes.
#ifndef ORVANE_TESTS_REDISSERVER_H
#define ORVANE_TESTS_REDISSERVER_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class RedisServer
{
public:
    struct Options {
        QString password;           // --requirepass when not empty
        bool debugCommand = false;  // --enable-debug-command local (DEBUG SLEEP)
        QStringList extraArguments;
    };

    RedisServer();
    explicit RedisServer(const Options &options);
    ~RedisServer();
    RedisServer(const RedisServer &) = delete;
    RedisServer &operator=(const RedisServer &) = delete;

    // Starts on a free port (the same port again after stop or kill); false
    // with errorText() when the server did not come up.
    bool start();
    void stop();     // SHUTDOWN NOSAVE, then wait; kills when it does not end
    void kill();     // SIGKILL, as a crash
    bool restart();  // stop() then start() on the same port

    bool isRunning() const;
    quint16 port() const { return m_port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString password() const { return m_options.password; }
    QString errorText() const { return m_error; }
    // Process id of the running server (for SIGSTOP/SIGCONT); 0 when stopped.
    qint64 pid() const { return m_process.processId(); }

    // Runs redis-cli against the server and returns its standard output
    // with the trailing line end removed (raw mode, one reply per line).
    QString cli(const QStringList &arguments) const;

    static quint16 freePort();

private:
    bool waitUntilReady(int timeoutMs);

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// QVERIFY2-friendly start: skips nothing, fails the test with the reason.
#define REDIS_START(server) QVERIFY2((server).start(), qPrintable((server).errorText()))

#endif
