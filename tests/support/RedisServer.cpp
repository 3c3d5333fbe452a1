/*
 * Runs redis-server as a child process and controls it through redis-cli. start() launches it and
 * trusts only an answered PING, from waitUntilReady(), as proof that it is up. stop() sends
 * SHUTDOWN through cli() and falls back to a kill. The port found by the first start() stays in
 * m_port, so a later start() or restart() brings the server back where its clients expect it.
 */
#include "RedisServer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

RedisServer::RedisServer() : RedisServer(Options()) {}

RedisServer::RedisServer(const Options &options) : m_options(options)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

RedisServer::~RedisServer()
{
    stop();
}

quint16 RedisServer::freePort()
{
    // Port 0 makes the system choose. The listener closes on return, so the port is free but not
    // reserved, and another process may take it before redis-server does; start() therefore makes
    // several attempts.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool RedisServer::start()
{
    if (isRunning())
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary directory");
        return false;
    }
    // Has to be read before the loop: the first attempt sets m_port, and the later ones must still
    // be allowed to pick a new port.
    const bool samePort = m_port != 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!samePort)
            m_port = freePort();
        // The empty --save value turns snapshots off. Without daemonizing, the server remains the
        // process that m_process watches, so its state and pid() stay true.
        QStringList args{QStringLiteral("--port"), QString::number(m_port),
                         QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--save"), QString(),
                         QStringLiteral("--appendonly"), QStringLiteral("no"),
                         QStringLiteral("--dir"), m_dir.path(),
                         QStringLiteral("--daemonize"), QStringLiteral("no"),
                         QStringLiteral("--loglevel"), QStringLiteral("warning")};
        if (!m_options.password.isEmpty())
            args << QStringLiteral("--requirepass") << m_options.password;
        if (m_options.debugCommand)
            args << QStringLiteral("--enable-debug-command") << QStringLiteral("local");
        args << m_options.extraArguments;
        m_process.start(QStringLiteral("redis-server"), args);
        if (!m_process.waitForStarted(5000)) {
            m_error = QStringLiteral("redis-server did not start: ") + m_process.errorString();
            return false;
        }
        // A started process may not be listening yet, or may end at once because its port is
        // taken.
        if (waitUntilReady(10000))
            return true;
        const QString output = QString::fromLocal8Bit(m_process.readAll());
        m_process.kill();
        m_process.waitForFinished(5000);
        m_error = QStringLiteral("redis-server on port %1 did not become ready: %2").arg(m_port).arg(output);
        if (samePort) {
            // A port that was just released may still be in TIME_WAIT for a moment.
            QThread::msleep(200);
        }
    }
    return false;
}

bool RedisServer::waitUntilReady(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // A server that has ended will not answer any more, so the rest of the timeout is not
        // spent.
        if (m_process.state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200)) {
            QByteArray ping = "PING\r\n";
            // Both commands go out together; the answer is then +OK followed by +PONG, which is
            // why the loop below looks for PONG anywhere in it.
            if (!m_options.password.isEmpty())
                ping = "AUTH " + m_options.password.toUtf8() + "\r\nPING\r\n";
            socket.write(ping);
            QByteArray answer;
            QElapsedTimer wait;
            wait.start();
            while (!answer.contains("PONG") && wait.elapsed() < 1000 && socket.waitForReadyRead(200))
                answer += socket.readAll();
            if (answer.contains("PONG"))
                return true;
        }
        QThread::msleep(20);
    }
    return false;
}

void RedisServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    QStringList args{QStringLiteral("SHUTDOWN"), QStringLiteral("NOSAVE")};
    // The reply is not looked at: the end of the process shows whether the shutdown worked.
    cli(args);
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void RedisServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Waiting makes isRunning() false on return, so that start() launches a new process instead of
    // returning early.
    m_process.waitForFinished(5000);
}

bool RedisServer::restart()
{
    stop();
    return start();
}

bool RedisServer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QString RedisServer::cli(const QStringList &arguments) const
{
    QProcess process;
    QStringList args{QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(m_port),
                     QStringLiteral("--no-auth-warning"), QStringLiteral("--raw")};
    if (!m_options.password.isEmpty())
        args << QStringLiteral("-a") << m_options.password;
    args << arguments;
    process.start(QStringLiteral("redis-cli"), args);
    process.waitForFinished(10000);
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Removes only the line end that redis-cli adds. A value "a\n" is printed as "a\n\n" and comes
    // back as "a\n".
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}
