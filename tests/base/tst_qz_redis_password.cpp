// Passwords of any length reach the server whole, through both the blocking
// and the asynchronous client, against a real redis-server whose password
// is that long.
#include "RedisServer.h"
#include "qz_loop.h"
#include "qz_memory.h"
#include "qz_redis.h"
#include "qz_redis_async.h"

#include <QtTest>

#include <atomic>

namespace {

// Repeats a 36-character pattern, all ASCII, so characters and bytes count the same. A shorter
// password is always the beginning of a longer one; 255 characters are seven full patterns plus
// "abc".
QString passwordOfLength(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789"[i % 36]);
    return text;
}

// The value is atomic because the callback stores it while the test function polls it.
void recordState(qz_redis_async_context *, int state, void *user)
{
    static_cast<std::atomic<int> *>(user)->store(state);
}

} // namespace

class TestQzRedisPassword : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholePassword_data();
    void wholePassword();

private:
    // One running loop serves all rows; each row creates its own asynchronous context on it and
    // frees that before returning.
    qz_loop *m_loop = nullptr;
};

void TestQzRedisPassword::initTestCase()
{
    qz_memory_init();
    m_loop = qz_loop_create();
    QVERIFY(m_loop);
    QCOMPARE(qz_loop_start(m_loop), 0);
}

void TestQzRedisPassword::cleanupTestCase()
{
    qz_loop_free(m_loop);
}

void TestQzRedisPassword::wholePassword_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("given");   // length of the password the clients are given
    QTest::addColumn<bool>("accepted");

    QTest::newRow("255 bytes") << 255 << 255 << true;
    QTest::newRow("256 bytes") << 256 << 256 << true;
    QTest::newRow("300 bytes") << 300 << 300 << true;
    QTest::newRow("4000 bytes") << 4000 << 4000 << true;
    // The server must refuse the shortened password. This gives the accepted rows their meaning: a
    // client that cut 300 bytes to 255 could not log in.
    QTest::newRow("300 bytes, first 255 given") << 300 << 255 << false;
}

void TestQzRedisPassword::wholePassword()
{
    QFETCH(int, length);
    QFETCH(int, given);
    QFETCH(bool, accepted);
    const QString password = passwordOfLength(length);
    RedisServer server(RedisServer::Options{password, false, {}});
    REDIS_START(server);
    const QByteArray offered = password.left(given).toUtf8();

    qz_redis_context *context = qz_redis_create("127.0.0.1", server.port(), offered.constData(), 0, 1000);
    QVERIFY(context);
    QCOMPARE(qz_redis_is_connected(context), accepted);
    // The context keeps the password as given, at full length, even when the server refused it.
    QCOMPARE(QByteArray(qz_redis_password(context)), offered);
    if (accepted) {
        redisReply *reply = qz_redis_command(context, "SET %s %s", "k", "v");
        QVERIFY(reply && reply->type == REDIS_REPLY_STATUS);
        qz_redis_free_reply(context, reply);
        QCOMPARE(server.cli({QStringLiteral("GET"), QStringLiteral("k")}), QStringLiteral("v"));
    } else {
        char cause[1024];
        // Newer servers answer WRONGPASS, older ones speak of an invalid password; either wording
        // is accepted.
        QVERIFY(QByteArray(qz_redis_last_error(context, cause)).contains("WRONGPASS")
                || QByteArray(cause).contains("invalid password"));
    }
    qz_redis_free(context);

    // Starts at a value that is neither 1 nor -1, so the waits below can pass only after the
    // callback has reported a state.
    std::atomic<int> state{-99};
    qz_redis_async_context *async = qz_redis_async_create(m_loop, "127.0.0.1", server.port(), offered.constData(), 0,
                                                          0, recordState, &state);
    QVERIFY(async);
    if (accepted) {
        QTRY_COMPARE(state.load(), 1);
    } else {
        QTRY_COMPARE(state.load(), -1);
    }
    // Freed while state is still in scope, since the context holds its address for the callback.
    qz_redis_async_free(&async);
}

QTEST_GUILESS_MAIN(TestQzRedisPassword)
#include "tst_qz_redis_password.moc"
