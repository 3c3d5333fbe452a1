// Asynchronous Redis connection against a real redis-server: connect, AUTH
// and SELECT, state changes, reconnection, commands from other threads,
// keep-alive PING and release.
#include "FdCapture.h"
#include "RedisMonitor.h"
#include "RedisServer.h"
#include "qz_loop.h"
#include "qz_memory.h"
#include "qz_redis_async.h"

#include <QtTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// State changes as the connection reported them, with the time (ms).
// Standard containers: Qt's implicitly shared ones would share their data
// between the loop thread and the test's thread.
struct StateLog {
    // Guards both vectors, which logState fills while the test's thread reads them. They grow
    // together, so times[i] is the moment states[i] was reported.
    std::mutex mutex;
    std::vector<int> states;
    std::vector<qint64> times;
    QElapsedTimer clock;

    StateLog() { clock.start(); }
    // Hands out a copy made under the lock, so the caller can walk it freely. Two calls in a row
    // may differ in length when a state arrives in between.
    QList<int> list()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return QList<int>(states.begin(), states.end());
    }
    QList<qint64> stamps()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return QList<qint64>(times.begin(), times.end());
    }
    int last()
    {
        std::lock_guard<std::mutex> guard(mutex);
        // -99 is none of the states -1, 0 and 1, so a test polling last() for one of them keeps
        // waiting while the log is empty.
        return states.empty() ? -99 : states.back();
    }
};

// State callback given to qz_redis_async_create; user is the StateLog passed along with it. The
// time is read under the lock, so the stamps are in the same order as the states.
void logState(qz_redis_async_context *, int state, void *user)
{
    StateLog *log = static_cast<StateLog *>(user);
    std::lock_guard<std::mutex> guard(log->mutex);
    log->states.push_back(state);
    log->times.push_back(log->clock.elapsed());
}

// Flattens a reply into one line that can be compared as text. The type prefix keeps a status PONG
// apart from a string PONG, and a null reply becomes "none", which the tests expect for a command
// that got no answer.
std::string describe(const redisReply *reply)
{
    if (!reply)
        return "none";
    switch (reply->type) {
    case REDIS_REPLY_STRING:
        // The explicit length keeps bytes after an embedded zero, which a plain C string
        // conversion would cut off.
        return "string:" + std::string(reply->str, reply->len);
    case REDIS_REPLY_STATUS:
        return "status:" + std::string(reply->str, reply->len);
    case REDIS_REPLY_ERROR:
        return "error:" + std::string(reply->str, reply->len);
    case REDIS_REPLY_INTEGER:
        return "integer:" + std::to_string(reply->integer);
    case REDIS_REPLY_NIL:
        return "nil";
    case REDIS_REPLY_ARRAY: {
        std::string text = "array[";
        // Recurses for nested arrays. A published message reads
        // array[string:message,string:orvane:ping,string:hello], and an empty array reads array[].
        for (size_t i = 0; i < reply->elements; ++i)
            text += (i ? "," : "") + describe(reply->element[i]);
        return text + "]";
    }
    default:
        return "type:" + std::to_string(reply->type);
    }
}

// Replies as the callbacks saw them, in order, with the thread they ran on.
struct ReplyLog {
    std::mutex mutex;
    std::vector<std::string> replies;
    // Goes to false at the first callback on a wrong thread and is not set back, so one stray call
    // among many is still noticed at the end.
    bool allOnLoopThread = true;
    // Must be set before the first callback, since logReply asks qz_loop_in_thread about it;
    // init() does so for both logs.
    qz_loop *loop = nullptr;

    QStringList list()
    {
        std::lock_guard<std::mutex> guard(mutex);
        QStringList result;
        for (const std::string &reply : replies)
            result << QString::fromStdString(reply);
        return result;
    }
};

// Turns the reply into text before returning, so the log keeps no pointer into the reply.
void logReply(qz_redis_async_context *, redisReply *reply, void *privdata)
{
    ReplyLog *log = static_cast<ReplyLog *>(privdata);
    std::lock_guard<std::mutex> guard(log->mutex);
    log->replies.push_back(describe(reply));
    // Done under the same lock as the push, so a test that has seen a reply through list() also
    // sees the flag as that reply left it.
    if (!qz_loop_in_thread(log->loop))
        log->allOnLoopThread = false;
}

// Frees the context from inside its own reply callback.
struct SelfRelease {
    qz_redis_async_context *context = nullptr;
    ReplyLog log;
};

// The context is freed before the log's mutex is taken: logReply locks the same non-recursive
// mutex, so a reply delivered during the free would deadlock if it were held here. The reply is
// described after the free, so the release has to leave the one being delivered intact until this
// callback returns.
void releaseInCallback(qz_redis_async_context *, redisReply *reply, void *privdata)
{
    SelfRelease *self = static_cast<SelfRelease *>(privdata);
    qz_redis_async_free(&self->context);
    std::lock_guard<std::mutex> guard(self->log.mutex);
    self->log.replies.push_back("released after " + describe(reply));
}

// CLIENT LIST lines of every client except the redis-cli that asks and a monitor.
QStringList otherClients(const RedisServer &server)
{
    QStringList result;
    // The asking redis-cli appears in its own answer with client|list as its latest command, which
    // is how it is recognised. What remains is the connection under test, so callers expect one
    // line while it is up and none while it is down.
    for (const QString &line : server.cli({QStringLiteral("CLIENT"), QStringLiteral("LIST")}).split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.contains(QLatin1String("cmd=client|list"))
            && !line.contains(QLatin1String("cmd=monitor")))
            result << line;
    return result;
}

// Picks one value out of a line of space-separated name=value fields: "cmd" on a line with
// cmd=select gives "select". The "=" belongs to the prefix so that "id" does not match idle=. An
// absent field gives a null string.
QString clientField(const QString &line, const QString &name)
{
    for (const QString &field : line.split(QLatin1Char(' ')))
        if (field.startsWith(name + QLatin1Char('=')))
            return field.mid(name.size() + 1);
    return QString();
}

} // namespace

class TestQzRedisAsync : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init() before and cleanup() after each data row, so every row gets its own loop,
    // logs and context.
    void init();
    void cleanup();

    void connectAuthSelect_data();
    void connectAuthSelect();
    void stateNames_data();
    void stateNames();
    void rejectedCredentialsRetryAtInterval_data();
    void rejectedCredentialsRetryAtInterval();
    void serverComesBack_data();
    void serverComesBack();
    void serverNotUpAtStart_data();
    void serverNotUpAtStart();
    void unresolvableHostFailsAtOnce();
    void commandReplyOrNone_data();
    void commandReplyOrNone();
    void keepAlivePing_data();
    void keepAlivePing();
    void releaseWithRepliesOutstanding_data();
    void releaseWithRepliesOutstanding();
    void missingContext();

private:
    // Hides QObject::connect within this class; a signal connection made here would have to name
    // QObject explicitly.
    qz_redis_async_context *connect(const RedisServer &server, const QString &password, int db, int reconnectMs,
                                    StateLog *log);

    qz_loop *m_loop = nullptr;
    // Tests store their context here rather than in a local, because a failing QVERIFY returns
    // from the test at once and cleanup() must still be able to free it.
    qz_redis_async_context *m_context = nullptr;
    // Outlive the context: callbacks may still write to them until it is freed.
    std::unique_ptr<StateLog> m_log;
    std::unique_ptr<ReplyLog> m_replies;
    // Holds a context of its own, apart from m_context, because releaseInCallback gets only this
    // struct and must reach the pointer it frees.
    std::unique_ptr<SelfRelease> m_self;
};

void TestQzRedisAsync::init()
{
    qz_memory_init();
    m_loop = qz_loop_create();
    QVERIFY(m_loop);
    QCOMPARE(qz_loop_start(m_loop), 0);
    m_log.reset(new StateLog);
    m_replies.reset(new ReplyLog);
    // Set before any context exists, so no callback can find the log without its loop.
    m_replies->loop = m_loop;
    m_self.reset(new SelfRelease);
    m_self->log.loop = m_loop;
}

// The order matters: contexts go first, as their callbacks write to the logs until then, next the
// logs, then the loop the contexts ran on, and the memory check last, when nothing of the test
// should be left. A context that was not created or is already released is null here, which the
// free accepts.
void TestQzRedisAsync::cleanup()
{
    qz_redis_async_free(&m_context);
    qz_redis_async_free(&m_self->context);
    m_log.reset();
    m_replies.reset();
    m_self.reset();
    QCOMPARE(qz_loop_free(m_loop), 0);
    m_loop = nullptr;
    // The interval is set without naming a context, so the 600000 or 100 chosen by one test would
    // otherwise carry over into the next.
    qz_redis_async_set_ping_interval(0);
    // Captures file descriptor 2 from before qz_memory_term(), because the text written during
    // that call is what gets searched for a leak report.
    FdCapture err(2);
    qz_memory_term();
    const QByteArray report = err.text();
    QVERIFY2(!report.contains("memory leak"), report.constData());
}

qz_redis_async_context *TestQzRedisAsync::connect(const RedisServer &server, const QString &password, int db,
                                                  int reconnectMs, StateLog *log)
{
    // The converted strings are temporaries that live until this call returns. A null QString
    // arrives as an empty C string, not as a null pointer, so QString() serves as "no password".
    return qz_redis_async_create(m_loop, qPrintable(server.host()), server.port(), password.toUtf8().constData(), db,
                                 reconnectMs, logState, log);
}

void TestQzRedisAsync::connectAuthSelect_data()
{
    QTest::addColumn<QString>("serverPassword");
    QTest::addColumn<int>("db");
    QTest::addColumn<QString>("lastCommand"); // of the handshake, from CLIENT LIST

    // Without a password the handshake is SELECT, also for database 0.
    QTest::newRow("no password, db 0") << QString() << 0 << QStringLiteral("select");
    QTest::newRow("no password, db 3") << QString() << 3 << QStringLiteral("select");
    // With a password AUTH alone suffices for database 0.
    QTest::newRow("password, db 0") << QStringLiteral("s3cret#pass") << 0 << QStringLiteral("auth");
    // CLIENT LIST shows just the latest command of a client, so "select" here means that SELECT
    // came after AUTH, while "auth" in the row above means that nothing followed it.
    QTest::newRow("password, db 2") << QStringLiteral("s3cret#pass") << 2 << QStringLiteral("select");
}

void TestQzRedisAsync::connectAuthSelect()
{
    QFETCH(QString, serverPassword);
    QFETCH(int, db);
    QFETCH(QString, lastCommand);

    qz_redis_async_set_ping_interval(600000); // no PING in CLIENT LIST's cmd field
    RedisServer::Options options;
    options.password = serverPassword;
    RedisServer server(options);
    REDIS_START(server);
    // Started before the connection is made, so that the handshake itself is recorded.
    RedisMonitor monitor(server);
    MONITOR_START(monitor);

    StateLog &log = *m_log;
    m_context = connect(server, serverPassword, db, 0, &log);
    QVERIFY(m_context);
    // Compares the whole history, not just the last state, so a failed first attempt followed by a
    // successful one would not pass.
    QTRY_COMPARE_WITH_TIMEOUT(log.list(), QList<int>({0, 1}), 10000);
    QVERIFY(qz_redis_async_connected_since(m_context) > 0);
    QCOMPARE(qz_redis_async_state(m_context), 1);

    const QStringList clients = otherClients(server);
    QCOMPARE(clients.size(), 1);
    QCOMPARE(clientField(clients.first(), QStringLiteral("db")), QString::number(db));
    QCOMPARE(clientField(clients.first(), QStringLiteral("cmd")), lastCommand);
    // Has to come before the redis-cli call with -n below, which sends a SELECT of its own that
    // the monitor would record too.
    QCOMPARE(monitor.matching({QStringLiteral("\"select\"")}).size(), lastCommand == QLatin1String("select") ? 1 : 0);

    // A command from this (non-loop) thread lands in the selected database.
    ReplyLog &replies = *m_replies;
    // Each %s becomes one argument whatever it contains, so the value with spaces is stored as a
    // whole and SET does not see extra words.
    QVERIFY(qz_redis_async_command(m_context, logReply, &replies, "SET %s %s", "orvane:async", "value with spaces"));
    QTRY_COMPARE_WITH_TIMEOUT(replies.list(), QStringList({QStringLiteral("status:OK")}), 5000);
    QVERIFY(replies.allOnLoopThread);
    // Reads the key back over a separate connection in database db. Had the handshake left the
    // connection in database 0, the rows with db 3 and db 2 would find no value here.
    QCOMPARE(server.cli({QStringLiteral("-n"), QString::number(db), QStringLiteral("GET"), QStringLiteral("orvane:async")}),
             QStringLiteral("value with spaces"));
}

void TestQzRedisAsync::stateNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("-1") << -1 << QStringLiteral("disconnect");
    QTest::newRow("0") << 0 << QStringLiteral("connecting");
    QTest::newRow("1") << 1 << QStringLiteral("connected");
    // 2 and -2 lie just outside the known range on either side, so both ends of the lookup are
    // tried.
    QTest::newRow("2") << 2 << QStringLiteral("unknown");
    QTest::newRow("-2") << -2 << QStringLiteral("unknown");
}

void TestQzRedisAsync::stateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(QString::fromLatin1(qz_redis_async_state_name(state)), name);
}

void TestQzRedisAsync::rejectedCredentialsRetryAtInterval_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password: AUTH refused") << QStringLiteral("wrong");
    QTest::newRow("no password: SELECT refused") << QString();
}

void TestQzRedisAsync::rejectedCredentialsRetryAtInterval()
{
    QFETCH(QString, password);
    const int interval = 300;

    RedisServer::Options options;
    options.password = QStringLiteral("secret");
    RedisServer server(options);
    REDIS_START(server);

    StateLog &log = *m_log;
    m_context = connect(server, password, 0, interval, &log);
    QVERIFY(m_context);
    // Each attempt: connecting, refused, disconnected; the next one an interval later.
    QTRY_VERIFY_WITH_TIMEOUT(log.list().count(0) >= 3 && log.list().count(-1) >= 3, 10000);
    // The states are copied before the stamps. An attempt reported in between can only make stamps
    // longer, so every index valid for states is valid for stamps too.
    const QList<int> states = log.list();
    const QList<qint64> stamps = log.stamps();
    QVERIFY(!states.contains(1));
    for (int i = 0; i + 1 < states.size(); ++i) {
        // The history must alternate 0, -1, 0, -1, with connecting at the even places.
        QCOMPARE(states.at(i), i % 2 == 0 ? 0 : -1);
        // Measures from a disconnect to the connecting state after it. With -1 at 40 ms and 0 at
        // 341 ms the gap is 301, which passes; the limit is 295, 5 ms below the interval.
        if (states.at(i) == -1)
            QVERIFY2(stamps.at(i + 1) - stamps.at(i) >= interval - 5,
                     qPrintable(QStringLiteral("retry after %1 ms").arg(stamps.at(i + 1) - stamps.at(i))));
    }
    QCOMPARE(qz_redis_async_connected_since(m_context), uint64_t(0));
}

void TestQzRedisAsync::serverComesBack_data()
{
    QTest::addColumn<int>("interval");
    QTest::newRow("reconnect after 200 ms") << 200;
    QTest::newRow("interval 0 never reconnects") << 0;
}

void TestQzRedisAsync::serverComesBack()
{
    QFETCH(int, interval);
    RedisServer server;
    REDIS_START(server);
    StateLog &log = *m_log;
    m_context = connect(server, QString(), 0, interval, &log);
    QVERIFY(m_context);
    QTRY_COMPARE_WITH_TIMEOUT(log.last(), 1, 10000);

    server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(log.last(), -1, 10000);
    // The connect time goes back to 0 with the loss of the connection and does not keep the old
    // value.
    QCOMPARE(qz_redis_async_connected_since(m_context), uint64_t(0));
    REDIS_START(server);

    ReplyLog &replies = *m_replies;
    if (interval > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), 1, 10000);
        QVERIFY(qz_redis_async_connected_since(m_context) > 0);
        // Uses the context created before the kill: reconnecting happens inside it, and the caller
        // needs no new one.
        QVERIFY(qz_redis_async_command(m_context, logReply, &replies, "PING"));
        QTRY_COMPARE_WITH_TIMEOUT(replies.list(), QStringList({QStringLiteral("status:PONG")}), 5000);
        // Exactly one client, so the reconnect did not open a second connection beside the first.
        QCOMPARE(otherClients(server).size(), 1);
    } else {
        // Five times the other row's interval: still down, no attempt made.
        QTest::qWait(1000);
        QCOMPARE(log.list(), QList<int>({0, 1, -1}));
        QVERIFY(otherClients(server).isEmpty());
        // A command on a connection that is down is still accepted and returns true; the failure
        // shows in the callback, which gets a null reply, logged as "none".
        QVERIFY(qz_redis_async_command(m_context, logReply, &replies, "PING"));
        QTRY_COMPARE_WITH_TIMEOUT(replies.list(), QStringList({QStringLiteral("none")}), 5000);
    }
}

void TestQzRedisAsync::serverNotUpAtStart_data()
{
    QTest::addColumn<int>("interval");
    QTest::newRow("retried until the server is there") << 150;
    QTest::newRow("interval 0: one attempt only") << 0;
}

void TestQzRedisAsync::serverNotUpAtStart()
{
    QFETCH(int, interval);
    RedisServer server;
    REDIS_START(server);
    // Starting and stopping first yields a port on which nothing listens, so the connection
    // attempts are refused.
    server.stop(); // keeps its port for the start below

    StateLog &log = *m_log;
    m_context = connect(server, QString(), 0, interval, &log);
    QVERIFY(m_context); // a refused TCP connect is reported later, not at once
    if (interval > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(log.list().size() >= 3, 10000);
        // An attempt refused at TCP level reports 0 without a -1 after it, unlike refused
        // credentials, where each 0 is followed by a -1.
        QCOMPARE(log.list().count(0), log.list().size()); // each attempt starts again
        REDIS_START(server);
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), 1, 10000);
        QCOMPARE(otherClients(server).size(), 1);
    } else {
        // 800 ms is more than five times the other row's 150 ms, so a retry would have shown up as
        // a second 0.
        QTest::qWait(800);
        QCOMPARE(log.list(), QList<int>({0}));
        REDIS_START(server);
        // Waits again with the server up, since an attempt made now would succeed and add a 1 to
        // the log.
        QTest::qWait(500);
        QCOMPARE(log.list(), QList<int>({0}));
        QVERIFY(otherClients(server).isEmpty());
    }
}

// The .invalid domain is reserved and does not resolve. The failure is known while the create call
// runs, so it returns null, and with no context left the interval of 100 leads to no retry.
void TestQzRedisAsync::unresolvableHostFailsAtOnce()
{
    StateLog &log = *m_log;
    qz_redis_async_context *context =
        qz_redis_async_create(m_loop, "no-such-host.invalid", 6379, "", 0, 100, logState, &log);
    QCOMPARE(context, static_cast<qz_redis_async_context *>(nullptr));
    // Read without polling: both states must have been reported before the create call returned.
    QCOMPARE(log.list(), QList<int>({0, -1}));
}

void TestQzRedisAsync::commandReplyOrNone_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("connected") << true
                               << QStringList({QStringLiteral("status:PONG"), QStringLiteral("string:a b"),
                                               QStringLiteral("error:ERR unknown command 'NOSUCHCOMMAND', with args "
                                                              "beginning with: ")});
    // One "none" for each command: every callback runs once even when nothing could be sent, so a
    // caller can release its privdata there.
    QTest::newRow("server gone") << false
                                 << QStringList({QStringLiteral("none"), QStringLiteral("none"), QStringLiteral("none")});
}

void TestQzRedisAsync::commandReplyOrNone()
{
    QFETCH(bool, serverUp);
    QFETCH(QStringList, expected);
    RedisServer server;
    REDIS_START(server);
    StateLog &log = *m_log;
    m_context = connect(server, QString(), 0, 0, &log);
    QVERIFY(m_context);
    QTRY_COMPARE_WITH_TIMEOUT(log.last(), 1, 10000);
    if (!serverUp) {
        server.kill();
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), -1, 10000);
    }
    ReplyLog &replies = *m_replies;
    QVERIFY(qz_redis_async_command(m_context, logReply, &replies, "PING"));
    QVERIFY(qz_redis_async_command(m_context, logReply, &replies, "ECHO %s", "a b"));
    QVERIFY(qz_redis_async_command(m_context, logReply, &replies, "NOSUCHCOMMAND"));
    // Waits for the number of replies only, so that wrong contents fail in the comparison below,
    // which prints both lists, and not as a timeout.
    QTRY_COMPARE_WITH_TIMEOUT(replies.list().size(), expected.size(), 5000);
    QCOMPARE(replies.list(), expected);
    QVERIFY(replies.allOnLoopThread);
}

void TestQzRedisAsync::keepAlivePing_data()
{
    QTest::addColumn<bool>("subscribe");
    QTest::newRow("plain connection pings") << false;
    QTest::newRow("subscribed connection never pings") << true;
}

void TestQzRedisAsync::keepAlivePing()
{
    QFETCH(bool, subscribe);
    // Set before the connection is made, so the short interval applies from its start.
    qz_redis_async_set_ping_interval(100);
    RedisServer server;
    REDIS_START(server);
    RedisMonitor monitor(server);
    MONITOR_START(monitor);

    StateLog &log = *m_log;
    m_context = connect(server, QString(), 0, 0, &log);
    QVERIFY(m_context);
    QTRY_COMPARE_WITH_TIMEOUT(log.last(), 1, 10000);
    const QStringList ping{QStringLiteral("\"ping\"")};
    if (!subscribe) {
        // Each PING follows the previous answer by an interval.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.matching(ping, 20).size() >= 3, 5000);
        return;
    }
    ReplyLog &replies = *m_replies;
    QVERIFY(qz_redis_async_command(m_context, logReply, &replies, "subscribe %s", "orvane:ping"));
    // Makes sure the server has the subscription before the wait begins, so the whole second
    // counts as subscribed time.
    QVERIFY(monitor.waitFor({QStringLiteral("\"subscribe\""), QStringLiteral("orvane:ping")}, 5000));
    QTest::qWait(1000); // ten intervals
    const QStringList lines = monitor.lines(20);
    // Ends up as the index of the last subscribe line. The connection may have sent PINGs before
    // subscribing, and those are allowed, so only the lines after this index are checked.
    int subscribedAt = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).toLower().contains(QLatin1String("\"subscribe\"")))
            subscribedAt = i;
    QVERIFY(subscribedAt >= 0);
    QCOMPARE(lines.mid(subscribedAt + 1).filter(QStringLiteral("\"ping\""), Qt::CaseInsensitive), QStringList());

    // The subscription's record still receives its messages.
    QCOMPARE(server.cli({QStringLiteral("PUBLISH"), QStringLiteral("orvane:ping"), QStringLiteral("hello")}),
             QStringLiteral("1"));
    // One command, two callbacks: first the confirmation, whose integer 1 is the number of
    // channels subscribed, then the message. The 1 returned by PUBLISH above is the number of
    // clients that received it.
    QTRY_COMPARE_WITH_TIMEOUT(replies.list(),
                              QStringList({QStringLiteral("array[string:subscribe,string:orvane:ping,integer:1]"),
                                           QStringLiteral("array[string:message,string:orvane:ping,string:hello]")}),
                              5000);
}

void TestQzRedisAsync::releaseWithRepliesOutstanding_data()
{
    QTest::addColumn<bool>("fromCallback");
    QTest::newRow("from another thread") << false;
    QTest::newRow("from inside a reply callback") << true;
}

void TestQzRedisAsync::releaseWithRepliesOutstanding()
{
    QFETCH(bool, fromCallback);
    RedisServer server;
    REDIS_START(server);
    StateLog &log = *m_log;
    SelfRelease &self = *m_self;
    self.context = connect(server, QString(), 0, 0, &log);
    QVERIFY(self.context);
    QTRY_COMPARE_WITH_TIMEOUT(log.last(), 1, 10000);

    // BLPOP on an empty list keeps its reply outstanding for 30 seconds.
    if (fromCallback)
        QVERIFY(qz_redis_async_command(self.context, releaseInCallback, &self, "PING"));
    // Sent after the PING, so in the callback row the PING's answer frees the context while this
    // command is still waiting.
    QVERIFY(qz_redis_async_command(self.context, logReply, &self.log, "BLPOP %s %d", "orvane:empty", 30));
    QElapsedTimer clock;
    clock.start();
    if (fromCallback) {
        // Polled, because the release happens on the loop thread at some later moment. The order
        // shows that the waiting command gets its null reply after releaseInCallback has logged,
        // not before.
        QTRY_COMPARE_WITH_TIMEOUT(self.log.list(),
                                  QStringList({QStringLiteral("released after status:PONG"), QStringLiteral("none")}),
                                  5000);
    } else {
        // Waits until the server is blocked on the command, so the reply is truly outstanding when
        // the context is freed.
        QTRY_VERIFY_WITH_TIMEOUT(server.cli({QStringLiteral("CLIENT"), QStringLiteral("LIST")})
                                     .contains(QLatin1String("cmd=blpop")),
                                 5000);
        qz_redis_async_free(&self.context);
        // No polling here: a release from another thread must have run the outstanding callbacks
        // by the time it returns, otherwise they could write to a log already destroyed.
        QCOMPARE(self.log.list(), QStringList({QStringLiteral("none")}));
    }
    // 10 seconds lies above the 5-second waits and well below the 30 seconds of BLPOP, so only a
    // release that sat out the block exceeds it.
    QVERIFY2(clock.elapsed() < 10000, "the release waited for the outstanding reply");
    QCOMPARE(self.context, static_cast<qz_redis_async_context *>(nullptr));
    // The release tells no state change; the server sees the connection go.
    QCOMPARE(log.list(), QList<int>({0, 1}));
    QTRY_VERIFY_WITH_TIMEOUT(otherClients(server).isEmpty(), 5000);
}

void TestQzRedisAsync::missingContext()
{
    // Needs no loop, as none of these calls may run the callback; the empty list at the end
    // confirms it.
    ReplyLog replies;
    QVERIFY(!qz_redis_async_command(nullptr, logReply, &replies, "PING"));
    QVERIFY(!qz_redis_async_unsubscribe(nullptr, "x"));
    QCOMPARE(qz_redis_async_connected_since(nullptr), uint64_t(0));
    qz_redis_async_context *none = nullptr;
    // Both forms of nothing are accepted: the address of a null pointer, as cleanup() passes it,
    // and no address at all.
    qz_redis_async_free(&none);
    qz_redis_async_free(nullptr);
    QVERIFY(replies.list().isEmpty());
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestQzRedisAsync)
#include "tst_qz_redis_async.moc"
