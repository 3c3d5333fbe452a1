// Watches every command a redis-server of the fixture executes (MONITOR on a
// connection of its own), to check what a client really sent.
#ifndef ORVANE_TESTS_REDISMONITOR_H
#define ORVANE_TESTS_REDISMONITOR_H

#include "RedisServer.h"

#include <QStringList>
#include <QTcpSocket>

class RedisMonitor
{
public:
    explicit RedisMonitor(const RedisServer &server);

    // Connects, authenticates when the server has a password, and starts
    // MONITOR; false when the server did not confirm.
    bool start();

    // Every command line seen so far (reading what has arrived first), in
    // the server's form: time [db address] "command" "argument" ...
    QStringList lines(int waitMs = 0);
    // Lines whose lower-cased text contains every part (lower case).
    QStringList matching(const QStringList &parts, int waitMs = 0);
    // Waits until a line contains every part; false after timeoutMs.
    bool waitFor(const QStringList &parts, int timeoutMs);

private:
    void read(int waitMs);

    const RedisServer &m_server;
    QTcpSocket m_socket;
    QByteArray m_pending;
    QStringList m_lines;
};

#define MONITOR_START(monitor) QVERIFY2((monitor).start(), "MONITOR did not start")

#endif
