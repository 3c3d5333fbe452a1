/*
 * Speaks the Redis protocol directly on a socket, because MONITOR turns the connection into an
 * endless stream of lines. After start() has succeeded, read() gathers bytes in m_pending and
 * moves complete lines to m_lines; lines(), matching() and waitFor() build on each other above it.
 * m_lines is not emptied, so a search also finds commands from before the call.
 */
#include "RedisMonitor.h"

#include <QElapsedTimer>
#include <QHostAddress>

RedisMonitor::RedisMonitor(const RedisServer &server) : m_server(server) {}

bool RedisMonitor::start()
{
    m_socket.connectToHost(QHostAddress::LocalHost, m_server.port());
    if (!m_socket.waitForConnected(5000))
        return false;
    QByteArray request;
    if (!m_server.password().isEmpty()) {
        // The length sent ahead of the password counts bytes, hence the conversion before size().
        const QByteArray password = m_server.password().toUtf8();
        request += "*2\r\n$4\r\nAUTH\r\n$" + QByteArray::number(password.size()) + "\r\n" + password + "\r\n";
    }
    request += "*1\r\n$7\r\nMONITOR\r\n";
    m_socket.write(request);
    // One +OK for MONITOR and one more for AUTH.
    const int wanted = m_server.password().isEmpty() ? 1 : 2;
    QElapsedTimer clock;
    clock.start();
    while (m_pending.count("+OK\r\n") < wanted && clock.elapsed() < 5000) {
        if (m_socket.waitForReadyRead(100))
            m_pending += m_socket.readAll();
        if (m_pending.startsWith('-'))
            return false;
    }
    if (m_pending.count("+OK\r\n") < wanted)
        return false;
    // Cuts up to the end of the last +OK, 5 bytes long; monitor lines that came in the same read
    // stay.
    m_pending.remove(0, m_pending.lastIndexOf("+OK\r\n") + 5);
    return true;
}

void RedisMonitor::read(int waitMs)
{
    if (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(waitMs))
        m_pending += m_socket.readAll();
    int end;
    // A line cut off by the end of a read waits in m_pending for its line end.
    while ((end = m_pending.indexOf("\r\n")) >= 0) {
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 2);
        if (line.startsWith('+'))
            line.remove(0, 1);
        m_lines << QString::fromUtf8(line);
    }
}

QStringList RedisMonitor::lines(int waitMs)
{
    read(waitMs);
    return m_lines;
}

QStringList RedisMonitor::matching(const QStringList &parts, int waitMs)
{
    QStringList result;
    for (const QString &line : lines(waitMs)) {
        const QString lower = line.toLower();
        bool all = true;
        for (const QString &part : parts)
            all = all && lower.contains(part);
        if (all)
            result << line;
    }
    return result;
}

bool RedisMonitor::waitFor(const QStringList &parts, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Looks at least once, even with a timeout of 0.
    do {
        if (!matching(parts, 50).isEmpty())
            return true;
    } while (clock.elapsed() < timeoutMs);
    return false;
}
