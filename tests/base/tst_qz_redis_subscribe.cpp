// Channel subscriptions against a real redis-server: delivery, the channel
// table and its states, re-subscription after a reconnection, release.
#include "FdCapture.h"
#include "RedisMonitor.h"
#include "RedisServer.h"
#include "qz_memory.h"
#include "qz_redis_subscribe.h"

#include <hiredis.h>

#include <QtTest>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef QPair<QByteArray, QByteArray> Message; // channel, bytes

// Messages as the callbacks received them, kept in standard containers: Qt's
// implicitly shared ones would share their data between the threads.
struct Inbox {
    // Guards the members below, since the callback fills them from another thread while the test
    // polls list().
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> messages;
    // A default-constructed id stands for no thread, so comparing with std::thread::id() tells
    // whether this was ever set.
    std::thread::id wrongThread; // set when a callback ran on the test's thread
    // Taken when the Inbox is constructed, so an Inbox has to be created on the thread that runs
    // the test, as init() does.
    std::thread::id testThread = std::this_thread::get_id();
    // When set, the first message removes its channel from inside the callback.
    bool removeOnFirst = false;

    // Builds fresh byte arrays under the lock, so the result shares no data with the callback's
    // thread. Passing sizes keeps embedded NUL bytes, and an empty message still yields an entry.
    QList<Message> list()
    {
        std::lock_guard<std::mutex> guard(mutex);
        QList<Message> result;
        for (const auto &message : messages)
            result << Message(QByteArray(message.first.data(), int(message.first.size())),
                              QByteArray(message.second.data(), int(message.second.size())));
        return result;
    }
};

// The callback the tests register; user is the Inbox given to qz_redis_subscribe_add. The channel
// is read as a NUL-terminated string, the message by its length because it may hold NUL bytes.
void receive(qz_redis_subscriber *subscriber, const char *channel, size_t length, const char *message, void *user)
{
    Inbox *inbox = static_cast<Inbox *>(user);
    // Carries the decision out of the locked block, so the removal below runs without the mutex.
    bool remove = false;
    {
        std::lock_guard<std::mutex> guard(inbox->mutex);
        inbox->messages.emplace_back(std::string(channel), std::string(message, length));
        if (std::this_thread::get_id() == inbox->testThread)
            inbox->wrongThread = inbox->testThread;
        // Evaluated after the append, so the size is 1 for the first message only; a second one
        // would find 2 and not remove again.
        remove = inbox->removeOnFirst && inbox->messages.size() == 1;
    }
    // Calling into the subscriber with the inbox mutex released means no lock order arises between
    // the two.
    if (remove)
        qz_redis_subscribe_remove(subscriber, channel);
}

// A plain hiredis connection that publishes.
class Publisher
{
public:
    // Connects, authenticates if needed and names the connection. Failures are not reported here:
    // ok() tells of a failed connection, while a refused AUTH shows up later as -1 from publish().
    explicit Publisher(const RedisServer &server)
    {
        m_context = redisConnect(qPrintable(server.host()), server.port());
        // redisConnect can return null or a context with err set, so both are checked before a
        // command is sent. AUTH has to come before any other command on a password-protected
        // server.
        if (m_context && !m_context->err && !server.password().isEmpty())
            freeReplyObject(redisCommand(m_context, "AUTH %s", qPrintable(server.password())));
        // otherClients() filters on this name, so the publisher's own connection is not mistaken
        // for one left by a subscriber.
        if (m_context && !m_context->err)
            freeReplyObject(redisCommand(m_context, "CLIENT SETNAME publisher"));
    }
    // A context whose connection failed still has to be freed, hence the test on the pointer alone
    // and not on ok().
    ~Publisher()
    {
        if (m_context)
            redisFree(m_context);
    }
    bool ok() const { return m_context && !m_context->err; }

    // Number of receivers, -1 on failure.
    long long publish(const QByteArray &channel, const QByteArray &message)
    {
        // Each %b takes a pointer and a size_t, so spaces and NUL bytes stay inside one argument.
        // The casts are required: variadic arguments are not converted to the type that hiredis
        // reads.
        redisReply *reply = static_cast<redisReply *>(redisCommand(m_context, "PUBLISH %b %b", channel.constData(),
                                                                   size_t(channel.size()), message.constData(),
                                                                   size_t(message.size())));
        // PUBLISH answers with an integer; a null reply or an error reply becomes -1, which no
        // test expects as a count.
        const long long receivers = reply && reply->type == REDIS_REPLY_INTEGER ? reply->integer : -1;
        freeReplyObject(reply);
        return receivers;
    }
    // Both PUBLISH commands in one write, so the server runs them back to back.
    QList<long long> publishPair(const QByteArray &channel, const QByteArray &first, const QByteArray &second)
    {
        // redisAppendCommand only queues the command in the output buffer; nothing is written
        // until the first redisGetReply below.
        redisAppendCommand(m_context, "PUBLISH %b %b", channel.constData(), size_t(channel.size()), first.constData(),
                           size_t(first.size()));
        redisAppendCommand(m_context, "PUBLISH %b %b", channel.constData(), size_t(channel.size()),
                           second.constData(), size_t(second.size()));
        QList<long long> result;
        // One reply per queued command, in the same order. Both have to be read, or the next
        // command on this connection would receive a leftover reply.
        for (int i = 0; i < 2; ++i) {
            // Stays null when redisGetReply fails, which then turns into -1 in the result.
            void *raw = nullptr;
            redisGetReply(m_context, &raw);
            redisReply *reply = static_cast<redisReply *>(raw);
            result << (reply && reply->type == REDIS_REPLY_INTEGER ? reply->integer : -1);
            freeReplyObject(reply);
        }
        return result;
    }

private:
    redisContext *m_context = nullptr;
};

// Subscribers the server counts on a channel.
int numsub(const RedisServer &server, const QString &channel)
{
    // Expects two lines, the channel and its count: "orvane:kept" then "1" gives 1. Any other
    // shape, such as an error text, gives -1 and so cannot pass for "no subscribers". The server
    // matches the channel name by exact case.
    const QStringList lines =
        server.cli({QStringLiteral("PUBSUB"), QStringLiteral("NUMSUB"), channel}).split(QLatin1Char('\n'));
    return lines.size() == 2 ? lines.at(1).toInt() : -1;
}

// Clients other than redis-cli itself, a monitor and the publisher.
QStringList otherClients(const RedisServer &server)
{
    QStringList result;
    // CLIENT LIST prints one line per connection, with its last command in cmd=. Whatever survives
    // the filters belongs to a subscriber, so an empty result means that its connection is closed.
    for (const QString &line : server.cli({QStringLiteral("CLIENT"), QStringLiteral("LIST")}).split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.contains(QLatin1String("cmd=client|list"))
            && !line.contains(QLatin1String("cmd=monitor")) && !line.contains(QLatin1String("name=publisher")))
            result << line;
    return result;
}

} // namespace

// Each test that needs a server starts its own, keeps the subscriber in m_sub and passes an Inbox
// as the callback's user pointer. Results are checked from both sides: the subscriber's state
// table, and what the server reports through redis-cli, PUBLISH counts or MONITOR.
class TestQzRedisSubscribe : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around every test function and every data row, so no
    // subscriber or inbox is carried over.
    void init();
    void cleanup();

    // A slot ending in _data supplies the rows for the slot of the same name without that ending.
    void publishAndReceive_data();
    void publishAndReceive();
    void channelAddedBeforeReady();
    void namesIgnoreCase();
    void removeReadyChannel();
    void noDeliveryOnceRemoved();
    void serverRestart_data();
    void serverRestart();
    void freeUnsubscribesReadyChannels();
    void manySubscribersInARow();
    void stateNames_data();
    void stateNames();
    void unresolvableHost();
    void missingSubscriberOrChannel();

private:
    // With the default interval of 0 a lost connection is not re-established, as the second row of
    // serverRestart() checks.
    qz_redis_subscriber *create(const RedisServer &server, int reconnectMs = 0);
    bool waitReady(const char *channel, int timeoutMs = 10000);

    // A member and not a local, because a failed QVERIFY returns from the test at once and
    // cleanup() still has to free it.
    qz_redis_subscriber *m_sub = nullptr;
    std::unique_ptr<Inbox> m_inbox;  // outlives the subscriber
    // A second user pointer, which lets namesIgnoreCase() see which of two callbacks was kept.
    std::unique_ptr<Inbox> m_second;
};

// Memory tracking starts before a test creates any subscriber, so that the report made in
// cleanup() covers the whole test.
void TestQzRedisSubscribe::init()
{
    qz_memory_init();
    m_inbox.reset(new Inbox);
    m_second.reset(new Inbox);
}

// The order matters: the subscriber goes first, since its callbacks write to the inboxes, and the
// memory report comes last, when everything the subscriber held should have been released.
void TestQzRedisSubscribe::cleanup()
{
    // m_sub may already be null here, after a test that freed it or never set it;
    // missingSubscriberOrChannel() covers that call.
    qz_redis_subscriber_free(&m_sub);
    m_inbox.reset();
    m_second.reset();
    // Captures stderr from just before qz_memory_term(), so the text examined is what was written
    // during that call.
    FdCapture err(2);
    qz_memory_term();
    const QByteArray report = err.text();
    QVERIFY2(!report.contains("memory leak"), report.constData());
}

qz_redis_subscriber *TestQzRedisSubscribe::create(const RedisServer &server, int reconnectMs)
{
    // The strings are temporaries that live until the end of this statement, so their pointers are
    // valid only during the call.
    return qz_redis_subscriber_create(qPrintable(server.host()), server.port(), server.password().toUtf8().constData(),
                                      0, reconnectMs);
}

// Polls the state, which another thread advances. It returns false on timeout instead of failing
// itself, so the QVERIFY that reports the failure is in the calling test and names the channel.
bool TestQzRedisSubscribe::waitReady(const char *channel, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (qz_redis_subscribe_state(m_sub, channel) != QZ_REDIS_CHANNEL_READY) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

void TestQzRedisSubscribe::publishAndReceive_data()
{
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("password");

    QTest::newRow("text") << QByteArray("orvane:reply:1") << QByteArray("+OK accepted") << QString();
    QTest::newRow("password-protected server") << QByteArray("orvane:reply:2") << QByteArray("fine")
                                               << QStringLiteral("pw-42");
    QTest::newRow("UTF-8 channel and text") << QByteArray("回复:通道") << QByteArray("执行成功") << QString();
    QTest::newRow("channel with a space") << QByteArray("reply channel") << QByteArray("x") << QString();
    // The explicit 6 counts a, NUL, b, CR, LF and 0xff; without it the array would end at the NUL
    // and hold just "a".
    QTest::newRow("binary bytes") << QByteArray("orvane:bin") << QByteArray("a\0b\r\n\xff", 6) << QString();
    // Must arrive as one entry with no bytes, not as an empty list. A null QByteArray compares
    // equal to an empty one.
    QTest::newRow("empty message") << QByteArray("orvane:empty") << QByteArray() << QString();
    // 102400 bytes that have to reach the callback as one message, not in pieces.
    QTest::newRow("100 KiB message") << QByteArray("orvane:big") << QByteArray(100 * 1024, 'z') << QString();
}

void TestQzRedisSubscribe::publishAndReceive()
{
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, payload);
    QFETCH(QString, password);
    RedisServer::Options options;
    options.password = password;
    RedisServer server(options);
    REDIS_START(server);

    m_sub = create(server);
    QVERIFY(m_sub);
    // Waiting here makes the add below act on a live connection; channelAddedBeforeReady() covers
    // the opposite order.
    QTRY_VERIFY_WITH_TIMEOUT(qz_redis_subscriber_is_connected(m_sub) != 0, 10000);
    qz_redis_subscribe_add(m_sub, channel.constData(), receive, m_inbox.get());
    QVERIFY(waitReady(channel.constData()));
    QCOMPARE(numsub(server, QString::fromUtf8(channel)), 1);

    Publisher publisher(server);
    QVERIFY(publisher.ok());
    QCOMPARE(publisher.publish(channel, payload), 1LL);
    // Comparing the whole list also catches a message delivered twice.
    QTRY_COMPARE_WITH_TIMEOUT(m_inbox->list(), QList<Message>({Message(channel, payload)}), 5000);
    // Read without the mutex: the list() call above locked it after the message was stored, and
    // the callback sets this under the same lock.
    QVERIFY(m_inbox->wrongThread == std::thread::id());
}

void TestQzRedisSubscribe::channelAddedBeforeReady()
{
    RedisServer server;
    REDIS_START(server);
    RedisMonitor monitor(server);
    MONITOR_START(monitor);
    // Holds the subscriber's handshake until the pause ends.
    QCOMPARE(server.cli({QStringLiteral("CLIENT"), QStringLiteral("PAUSE"), QStringLiteral("1500")}),
             QStringLiteral("OK"));

    // From here down to the ABSENT check, the steps count on the pause of 1500 ms still holding.
    m_sub = create(server);
    QVERIFY(m_sub);
    qz_redis_subscribe_add(m_sub, "orvane:early", receive, m_inbox.get());
    qz_redis_subscribe_add(m_sub, "orvane:dropped", receive, m_inbox.get());
    QCOMPARE(qz_redis_subscriber_is_connected(m_sub), uint64_t(0));
    QCOMPARE(qz_redis_subscribe_state(m_sub, "orvane:early"), int(QZ_REDIS_CHANNEL_WAIT));
    // A channel still waiting goes at once, without any traffic.
    qz_redis_subscribe_remove(m_sub, "orvane:dropped");
    // Compared without a retry: with no subscription on the server there is nothing to cancel,
    // unlike in removeReadyChannel().
    QCOMPARE(qz_redis_subscribe_state(m_sub, "orvane:dropped"), int(QZ_REDIS_CHANNEL_ABSENT));

    QVERIFY(waitReady("orvane:early"));
    QVERIFY(qz_redis_subscriber_is_connected(m_sub) != 0);
    // MONITOR prints arguments in quotes, so the pattern with its opening quote does not match
    // "unsubscribe".
    QVERIFY(monitor.waitFor({QStringLiteral("\"subscribe\""), QStringLiteral("orvane:early")}, 5000));
    // Checked after the other channel's SUBSCRIBE was seen; earlier, finding nothing would prove
    // nothing.
    QCOMPARE(monitor.matching({QStringLiteral("orvane:dropped")}), QStringList());

    Publisher publisher(server);
    QCOMPARE(publisher.publish("orvane:early", "late news"), 1LL);
    QTRY_COMPARE_WITH_TIMEOUT(m_inbox->list(), QList<Message>({Message("orvane:early", "late news")}), 5000);
}

void TestQzRedisSubscribe::namesIgnoreCase()
{
    RedisServer server;
    REDIS_START(server);
    m_sub = create(server);
    QVERIFY(m_sub);
    qz_redis_subscribe_add(m_sub, "Orvane:Case", receive, m_inbox.get());
    qz_redis_subscribe_add(m_sub, "orvane:CASE", receive, m_second.get()); // the same entry: ignored
    // A third spelling finds the same entry, so state lookups ignore case as well.
    QVERIFY(waitReady("ORVANE:case"));

    // Only the first spelling went to the server.
    QCOMPARE(numsub(server, QStringLiteral("Orvane:Case")), 1);
    // Redis itself distinguishes case, so this spelling is a different channel there and has no
    // subscriber.
    QCOMPARE(numsub(server, QStringLiteral("orvane:CASE")), 0);
    Publisher publisher(server);
    // Published first, so that a wrong delivery would stand ahead of the expected message and fail
    // the list comparison.
    QCOMPARE(publisher.publish("orvane:CASE", "other channel"), 0LL);
    QCOMPARE(publisher.publish("Orvane:Case", "first callback"), 1LL);
    QTRY_COMPARE_WITH_TIMEOUT(m_inbox->list(), QList<Message>({Message("Orvane:Case", "first callback")}), 5000);
    QCOMPARE(m_second->list(), QList<Message>());
}

void TestQzRedisSubscribe::removeReadyChannel()
{
    RedisServer server;
    REDIS_START(server);
    m_sub = create(server);
    QVERIFY(m_sub);
    qz_redis_subscribe_add(m_sub, "orvane:gone", receive, m_inbox.get());
    qz_redis_subscribe_add(m_sub, "orvane:kept", receive, m_inbox.get());
    QVERIFY(waitReady("orvane:gone"));
    QVERIFY(waitReady("orvane:kept"));

    qz_redis_subscribe_remove(m_sub, "orvane:gone");
    // Read once into a variable, since the state can move from CANCEL to ABSENT between two calls.
    const int afterRemove = qz_redis_subscribe_state(m_sub, "orvane:gone");
    QVERIFY2(afterRemove == QZ_REDIS_CHANNEL_CANCEL || afterRemove == QZ_REDIS_CHANNEL_ABSENT,
             qPrintable(QString::number(afterRemove)));
    QTRY_COMPARE_WITH_TIMEOUT(qz_redis_subscribe_state(m_sub, "orvane:gone"), int(QZ_REDIS_CHANNEL_ABSENT), 5000);
    // No retry here: the test requires that an entry turn ABSENT only once the server has dropped
    // the subscription.
    QCOMPARE(numsub(server, QStringLiteral("orvane:gone")), 0);
    QCOMPARE(numsub(server, QStringLiteral("orvane:kept")), 1);

    Publisher publisher(server);
    // Sent ahead of "still here", so a stray delivery would already be in the inbox when that one
    // arrives.
    QCOMPARE(publisher.publish("orvane:gone", "late"), 0LL);
    QCOMPARE(publisher.publish("orvane:kept", "still here"), 1LL);
    QTRY_COMPARE_WITH_TIMEOUT(m_inbox->list(), QList<Message>({Message("orvane:kept", "still here")}), 5000);
    // Removing it again, or a channel never added, changes nothing.
    qz_redis_subscribe_remove(m_sub, "orvane:gone");
    qz_redis_subscribe_remove(m_sub, "orvane:never");
    QCOMPARE(qz_redis_subscribe_state(m_sub, "orvane:kept"), int(QZ_REDIS_CHANNEL_READY));
}

void TestQzRedisSubscribe::noDeliveryOnceRemoved()
{
    RedisServer server;
    REDIS_START(server);
    m_sub = create(server);
    QVERIFY(m_sub);
    // Set before the channel is added, because from then on the callback may read it on its own
    // thread.
    m_inbox->removeOnFirst = true;
    qz_redis_subscribe_add(m_sub, "orvane:once", receive, m_inbox.get());
    QVERIFY(waitReady("orvane:once"));

    // The server sends both messages before it can see the UNSUBSCRIBE that
    // the first one causes; the second arrives for a cancelled channel.
    Publisher publisher(server);
    // The counts 1 and 1 show that the server sent both messages, so the second one's absence from
    // the inbox is the subscriber's doing.
    QCOMPARE(publisher.publishPair("orvane:once", "first", "second"), QList<long long>({1, 1}));
    QTRY_COMPARE_WITH_TIMEOUT(qz_redis_subscribe_state(m_sub, "orvane:once"), int(QZ_REDIS_CHANNEL_ABSENT), 5000);
    // The server's answer to UNSUBSCRIBE follows the second message on the same connection, which
    // is why the list is compared without a retry once the entry is gone.
    QCOMPARE(m_inbox->list(), QList<Message>({Message("orvane:once", "first")}));
    QCOMPARE(numsub(server, QStringLiteral("orvane:once")), 0);
}

void TestQzRedisSubscribe::serverRestart_data()
{
    QTest::addColumn<int>("interval");
    QTest::newRow("reconnect after 200 ms: subscribed again") << 200;
    QTest::newRow("interval 0: stays down") << 0;
}

void TestQzRedisSubscribe::serverRestart()
{
    QFETCH(int, interval);
    RedisServer server;
    REDIS_START(server);
    m_sub = create(server, interval);
    QVERIFY(m_sub);
    qz_redis_subscribe_add(m_sub, "orvane:a", receive, m_inbox.get());
    qz_redis_subscribe_add(m_sub, "orvane:b", receive, m_inbox.get());
    qz_redis_subscribe_add(m_sub, "orvane:c", receive, m_inbox.get());
    QVERIFY(waitReady("orvane:a"));
    QVERIFY(waitReady("orvane:b"));
    QVERIFY(waitReady("orvane:c"));

    server.kill();
    // Retried because the loss is noticed asynchronously, some time after the server dies.
    QTRY_COMPARE_WITH_TIMEOUT(qz_redis_subscriber_is_connected(m_sub), uint64_t(0), 10000);
    // Lost subscriptions wait for the next connection.
    QTRY_COMPARE_WITH_TIMEOUT(qz_redis_subscribe_state(m_sub, "orvane:a"), int(QZ_REDIS_CHANNEL_WAIT), 5000);
    // No retry for this one: once the first channel is back to WAIT, the others must be too. With
    // the server down, none can become READY again, whatever the interval.
    QCOMPARE(qz_redis_subscribe_state(m_sub, "orvane:b"), int(QZ_REDIS_CHANNEL_WAIT));
    // While down: one channel goes, one comes.
    qz_redis_subscribe_remove(m_sub, "orvane:c");
    // Gone at once although it had been READY, because the lost connection already turned it into
    // a waiting entry.
    QCOMPARE(qz_redis_subscribe_state(m_sub, "orvane:c"), int(QZ_REDIS_CHANNEL_ABSENT));
    qz_redis_subscribe_add(m_sub, "orvane:d", receive, m_inbox.get());
    QCOMPARE(qz_redis_subscribe_state(m_sub, "orvane:d"), int(QZ_REDIS_CHANNEL_WAIT));

    // The subscriber keeps the address it was created with, so the 200 ms row can pass only if the
    // server comes back on the same host and port.
    REDIS_START(server);
    Publisher publisher(server);
    QVERIFY(publisher.ok());
    if (interval == 0) {
        // Five times the other row's interval, long enough for an unwanted reconnection to show.
        QTest::qWait(1000);
        QCOMPARE(qz_redis_subscriber_is_connected(m_sub), uint64_t(0));
        QCOMPARE(qz_redis_subscribe_state(m_sub, "orvane:a"), int(QZ_REDIS_CHANNEL_WAIT));
        QCOMPARE(publisher.publish("orvane:a", "nobody"), 0LL);
        // Rules out an open connection that the subscriber merely does not report as connected.
        QVERIFY(otherClients(server).isEmpty());
        return;
    }
    QVERIFY(waitReady("orvane:a"));
    QVERIFY(waitReady("orvane:b"));
    QVERIFY(waitReady("orvane:d"));
    // Removed while the server was down, so the new connection must not subscribe to it.
    QCOMPARE(numsub(server, QStringLiteral("orvane:c")), 0);
    QCOMPARE(publisher.publish("orvane:a", "1"), 1LL);
    QCOMPARE(publisher.publish("orvane:b", "2"), 1LL);
    QCOMPARE(publisher.publish("orvane:c", "3"), 0LL);
    QCOMPARE(publisher.publish("orvane:d", "4"), 1LL);
    // All channels share one connection, so messages arrive in publishing order: 1, 2, 4. The 3
    // went to the removed channel.
    QTRY_COMPARE_WITH_TIMEOUT(m_inbox->list(),
                              QList<Message>({Message("orvane:a", "1"), Message("orvane:b", "2"),
                                              Message("orvane:d", "4")}),
                              5000);
}

void TestQzRedisSubscribe::freeUnsubscribesReadyChannels()
{
    RedisServer server;
    REDIS_START(server);
    // Attached before the subscriber exists, so its log covers every command the subscriber sends.
    RedisMonitor monitor(server);
    MONITOR_START(monitor);
    m_sub = create(server);
    QVERIFY(m_sub);
    qz_redis_subscribe_add(m_sub, "orvane:one", receive, m_inbox.get());
    qz_redis_subscribe_add(m_sub, "orvane:two", receive, m_inbox.get());
    QVERIFY(waitReady("orvane:one"));
    QVERIFY(waitReady("orvane:two"));
    QCOMPARE(numsub(server, QStringLiteral("orvane:one")), 1);
    QCOMPARE(numsub(server, QStringLiteral("orvane:two")), 1);
    // A baseline: with no UNSUBSCRIBE logged so far, the two counted below come from the free
    // alone.
    QCOMPARE(monitor.matching({QStringLiteral("\"unsubscribe\"")}, 20), QStringList());

    // The function takes the pointer's address and sets it to null, which keeps the free in
    // cleanup() from touching a released subscriber.
    qz_redis_subscriber_free(&m_sub);
    QCOMPARE(m_sub, static_cast<qz_redis_subscriber *>(nullptr));
    // Both UNSUBSCRIBEs reached the server before the connection closed.
    QVERIFY(monitor.waitFor({QStringLiteral("\"unsubscribe\""), QStringLiteral("\"orvane:one\"")}, 5000));
    QVERIFY(monitor.waitFor({QStringLiteral("\"unsubscribe\""), QStringLiteral("\"orvane:two\"")}, 5000));
    // Exactly one command per ready channel, with none repeated.
    QCOMPARE(monitor.matching({QStringLiteral("\"unsubscribe\"")}).size(), 2);
    QCOMPARE(numsub(server, QStringLiteral("orvane:one")), 0);
    QCOMPARE(numsub(server, QStringLiteral("orvane:two")), 0);
    // Retried because the server may drop the closed connection from its list a little after the
    // free returns.
    QTRY_VERIFY_WITH_TIMEOUT(otherClients(server).isEmpty(), 5000);
}

// Repeats the whole life cycle of create, connect, subscribe, receive and free 200 times against
// one server, to expose timing errors between the threads and connections left open.
void TestQzRedisSubscribe::manySubscribersInARow()
{
    RedisServer server;
    REDIS_START(server);
    Publisher publisher(server);
    QVERIFY(publisher.ok());
    for (int i = 0; i < 200; ++i) {
        const QByteArray channel = "orvane:stress:" + QByteArray::number(i);
        const QByteArray payload = "message " + QByteArray::number(i);
        // Put into the failure messages, so a failure that shows only now and then names its
        // iteration.
        const QString round = QStringLiteral("round %1").arg(i);
        m_sub = create(server);
        QVERIFY2(m_sub, qPrintable(round));
        QElapsedTimer clock;
        clock.start();
        while (!qz_redis_subscriber_is_connected(m_sub) && clock.elapsed() < 5000)
            QThread::msleep(1);
        QVERIFY2(qz_redis_subscriber_is_connected(m_sub), qPrintable(round + QStringLiteral(": not connected")));
        qz_redis_subscribe_add(m_sub, channel.constData(), receive, m_inbox.get());
        QVERIFY2(waitReady(channel.constData(), 5000), qPrintable(round + QStringLiteral(": not subscribed")));
        QCOMPARE(publisher.publish(channel, payload), 1LL);
        clock.restart();
        // The inbox is not emptied between rounds, so round i ends with i + 1 messages: 1 after
        // round 0, 200 after round 199.
        while (m_inbox->list().size() != i + 1 && clock.elapsed() < 5000)
            QThread::msleep(1);
        QVERIFY2(m_inbox->list().size() == i + 1, qPrintable(round + QStringLiteral(": no message")));
        // Channel and payload carry the round number, so a late message from an earlier round
        // cannot pass for this one.
        QCOMPARE(m_inbox->list().last(), Message(channel, payload));
        // Has to happen before the next create(), which overwrites m_sub and would lose the old
        // subscriber.
        qz_redis_subscriber_free(&m_sub);
    }
    QTRY_VERIFY_WITH_TIMEOUT(otherClients(server).isEmpty(), 10000);
}

void TestQzRedisSubscribe::stateNames_data()
{
    // The rows use plain numbers instead of the enum's constants, which ties each name to its
    // numeric value.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("-1") << -1 << QStringLiteral("cancel");
    QTest::newRow("0") << 0 << QStringLiteral("wait");
    QTest::newRow("1") << 1 << QStringLiteral("request");
    QTest::newRow("2") << 2 << QStringLiteral("ready");
    QTest::newRow("3") << 3 << QStringLiteral("unknowsn");
}

void TestQzRedisSubscribe::stateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(QString::fromLatin1(qz_redis_subscribe_state_name(state)), name);
}

// The .invalid domain is reserved and does not resolve, so no server is needed. The failure has to
// show as a null return from the create call, not later as a subscriber that stays disconnected.
void TestQzRedisSubscribe::unresolvableHost()
{
    QCOMPARE(qz_redis_subscriber_create("no-such-host.invalid", 6379, "", 0, 0),
             static_cast<qz_redis_subscriber *>(nullptr));
}

void TestQzRedisSubscribe::missingSubscriberOrChannel()
{
    RedisServer server;
    REDIS_START(server);
    m_sub = create(server);
    QVERIFY(m_sub);
    // An empty or a null name must leave no entry in the table; the last check confirms that
    // nothing reached the server either.
    qz_redis_subscribe_add(m_sub, "", receive, m_inbox.get());
    qz_redis_subscribe_add(m_sub, nullptr, receive, m_inbox.get());
    QCOMPARE(qz_redis_subscribe_state(m_sub, ""), int(QZ_REDIS_CHANNEL_ABSENT));
    // Calls with a null subscriber have to return without effect, and the two queries answer 0 and
    // ABSENT.
    qz_redis_subscribe_add(nullptr, "x", receive, m_inbox.get());
    qz_redis_subscribe_remove(nullptr, "x");
    QCOMPARE(qz_redis_subscriber_is_connected(nullptr), uint64_t(0));
    QCOMPARE(qz_redis_subscribe_state(nullptr, "x"), int(QZ_REDIS_CHANNEL_ABSENT));
    // Covers both null forms: the address of a null pointer, and no address at all.
    qz_redis_subscriber *none = nullptr;
    qz_redis_subscriber_free(&none);
    qz_redis_subscriber_free(nullptr);
    // Without this wait the check below could pass merely because the connection was not up yet
    // and nothing could have been sent.
    QTRY_VERIFY_WITH_TIMEOUT(qz_redis_subscriber_is_connected(m_sub) != 0, 10000);
    // PUBSUB CHANNELS lists channels that have subscribers, so empty output means that no
    // SUBSCRIBE took effect.
    QCOMPARE(server.cli({QStringLiteral("PUBSUB"), QStringLiteral("CHANNELS")}), QString());
}

// Runs the tests under a QCoreApplication, with no display needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestQzRedisSubscribe)
#include "tst_qz_redis_subscribe.moc"
