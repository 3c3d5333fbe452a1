// Console exchanges: the "cli" and "log" messages as published, and the
// command round trip of a session (one reply connection for many commands)
// against a real redis-server with an engine on its own thread (answers at
// once, late, repeatedly, or not at all).
#include "DelayProxy.h"
#include "PlainEngine.h"
#include "RedisServer.h"
#include "qz_cli.h"
#include "qz_json.h"
#include "qz_memory.h"
#include "qz_redis.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <set>

namespace {

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Members of a JSON object text in order, as "name=value"; empty when the
// text is not a JSON object of strings.
QStringList members(const std::string &json)
{
    QStringList result;
    qz_json_value *value = qz_json_parse_string(json.c_str());
    const qz_json_object *object = qz_json_value_get_object(value);
    for (size_t i = 0; object && i < qz_json_object_get_count(object); ++i) {
        const char *text = qz_json_value_get_string(qz_json_object_get_value_at(object, i));
        result << QString::fromUtf8(qz_json_object_get_name(object, i)) + QLatin1Char('=')
                + (text ? QString::fromUtf8(text) : QStringLiteral("<not a string>"));
    }
    qz_json_value_free(value);
    return result;
}

} // namespace

class TestQzCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void commandMessage_data();
    void commandMessage();
    void logMessages();
    void uuid();

    void answered_data();
    void answered();
    void oneConnectionForManyCommands();
    void publishesOnlyOnceSubscribed();
    void noEngineTimesOut();
    void lateAnswerIsNotTheNextOne();
    void lateAndRepeatedAnswers_data();
    void lateAndRepeatedAnswers();
    void connectsAgainAfterLoss();
    void noServerIsRedisError();

private:
    QString connectionsReceived() const;

    RedisServer m_server;
    qz_redis_context *m_context = nullptr;
    qz_cli_session *m_session = nullptr;
};

void TestQzCli::initTestCase()
{
    qz_memory_init();
    REDIS_START(m_server);
}

void TestQzCli::cleanupTestCase()
{
    qz_memory_term();
}

void TestQzCli::init()
{
    m_context = qz_redis_create("127.0.0.1", m_server.port(), "", 0, 1000);
    QVERIFY(qz_redis_is_connected(m_context));
    m_session = qz_cli_session_create();
    QVERIFY(m_session);
}

void TestQzCli::cleanup()
{
    qz_cli_session_free(&m_session);
    QVERIFY(!m_session);
    qz_redis_free(m_context);
    m_context = nullptr;
}

// The server's count of connections accepted so far, asked on the test's
// own connection (a redis-cli would count itself).
QString TestQzCli::connectionsReceived() const
{
    redisReply *reply = qz_redis_command(m_context, "INFO stats");
    const QString info = reply && reply->type == REDIS_REPLY_STRING ? QString::fromUtf8(reply->str, int(reply->len))
                                                                      : QString();
    qz_redis_free_reply(m_context, reply);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("total_connections_received:(\\d+)")).match(info);
    return match.captured(1);
}

void TestQzCli::commandMessage_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray tail = ",\"response\":\"R\"}";
    QTest::newRow("command and argument")
        << QByteArray("sofia status") << QByteArray("{\"type\":\"cli\",\"cmd\":\"sofia\",\"arg\":\"status\"") + tail;
    QTest::newRow("no argument") << QByteArray("reloadxml")
                                 << QByteArray("{\"type\":\"cli\",\"cmd\":\"reloadxml\",\"arg\":\"\"") + tail;
    QTest::newRow("split at the first space only")
        << QByteArray("sofia profile  internal reg")
        << QByteArray("{\"type\":\"cli\",\"cmd\":\"sofia\",\"arg\":\"profile  internal reg\"") + tail;
    QTest::newRow("leading space") << QByteArray(" status")
                                   << QByteArray("{\"type\":\"cli\",\"cmd\":\"\",\"arg\":\"status\"") + tail;
    QTest::newRow("trailing space") << QByteArray("status ")
                                    << QByteArray("{\"type\":\"cli\",\"cmd\":\"status\",\"arg\":\"\"") + tail;
    QTest::newRow("empty") << QByteArray() << QByteArray("{\"type\":\"cli\",\"cmd\":\"\",\"arg\":\"\"") + tail;
    QTest::newRow("double quote")
        << QByteArray("eval \"x\"") << QByteArray("{\"type\":\"cli\",\"cmd\":\"eval\",\"arg\":\"\\\"x\\\"\"") + tail;
    QTest::newRow("backslash") << QByteArray("a\\b c\\")
                               << QByteArray("{\"type\":\"cli\",\"cmd\":\"a\\\\b\",\"arg\":\"c\\\\\"") + tail;
    QTest::newRow("control characters")
        << QByteArray("x \t\n\r\x01\x1f")
        << QByteArray("{\"type\":\"cli\",\"cmd\":\"x\",\"arg\":\"\\t\\n\\r\\u0001\\u001f\"") + tail;
    QTest::newRow("UTF-8 and slash kept") << QByteArray("show 中文/a")
                                          << QByteArray("{\"type\":\"cli\",\"cmd\":\"show\",\"arg\":\"中文/a\"") + tail;
}

void TestQzCli::commandMessage()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const std::string message = qz_cli_command_message(text.toStdString(), "R");
    QCOMPARE(QByteArray::fromStdString(message), expected);
    // Whatever the text, the message is valid JSON with exactly these members,
    // and the text comes back whole from cmd, a space and arg.
    const QStringList parsed = members(message);
    QCOMPARE(parsed.size(), 4);
    QCOMPARE(parsed.value(0), QStringLiteral("type=cli"));
    QCOMPARE(parsed.value(3), QStringLiteral("response=R"));
    const QString cmd = parsed.value(1).mid(4);
    const QString arg = parsed.value(2).mid(4);
    const QString whole = QString::fromUtf8(text);
    QCOMPARE(whole.contains(QLatin1Char(' ')) ? cmd + QLatin1Char(' ') + arg : cmd, whole);
}

void TestQzCli::logMessages()
{
    QCOMPARE(q(qz_cli_log_start_message("Warning", "c-1", "sofia \"x\"", 300)),
             QStringLiteral("{\"type\":\"log\",\"state\":\"start\",\"level\":\"Warning\",\"channel\":\"c-1\","
                            "\"filter\":\"sofia \\\"x\\\"\",\"expire\":\"300\"}"));
    QCOMPARE(q(qz_cli_log_start_message("Debug", "c-2", "", 0)),
             QStringLiteral("{\"type\":\"log\",\"state\":\"start\",\"level\":\"Debug\",\"channel\":\"c-2\","
                            "\"filter\":\"\",\"expire\":\"0\"}"));
    QCOMPARE(q(qz_cli_log_stop_message("c-1")),
             QStringLiteral("{\"type\":\"log\",\"state\":\"stop\",\"channel\":\"c-1\"}"));
}

void TestQzCli::uuid()
{
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = qz_cli_uuid();
        QVERIFY2(form.match(q(id)).hasMatch(), id.c_str());
        seen.insert(id);
    }
    QCOMPARE(int(seen.size()), 1000);
}

void TestQzCli::answered_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("answer");
    QTest::newRow("command and argument") << "sofia status" << "answer:sofia status";
    QTest::newRow("no argument") << "reloadxml" << "answer:reloadxml ";
    QTest::newRow("UTF-8") << QString::fromUtf8("show 中文") << QString::fromUtf8("answer:show 中文");
}

void TestQzCli::answered()
{
    QFETCH(QString, text);
    QFETCH(QString, answer);
    PlainEngine engine(m_server.port(), "host-1", {});
    QVERIFY(engine.start());
    std::string result;
    std::string channel;
    QCOMPARE(qz_cli_session_command(m_session, m_context, "host-1", text.toStdString(), 3000, &result, &channel),
             int(QZ_CLI_OK));
    QCOMPARE(q(result), answer);
    // The engine got the message naming the reply channel, and nobody listens
    // to that channel any more.
    QCOMPARE(int(engine.received().size()), 1);
    QCOMPARE(q(engine.received().front()), q(qz_cli_command_message(text.toStdString(), channel)));
    QTRY_COMPARE(m_server.cli({QStringLiteral("PUBSUB"), QStringLiteral("NUMSUB"), q(channel)}),
                 q(channel) + QStringLiteral("\n0"));
}

void TestQzCli::oneConnectionForManyCommands()
{
    PlainEngine engine(m_server.port(), "host-1", {});
    QVERIFY(engine.start());
    const int before = connectionsReceived().toInt();
    QVERIFY(before > 0);
    QStringList channels;
    for (int i = 0; i < 5; ++i) {
        const std::string text = "show " + std::to_string(i);
        std::string result;
        std::string channel;
        QCOMPARE(qz_cli_session_command(m_session, m_context, "host-1", text, 2000, &result, &channel), int(QZ_CLI_OK));
        QCOMPARE(q(result), QStringLiteral("answer:") + q(text));
        channels << q(channel);
    }
    // One new connection to the server for all five, a fresh reply channel
    // each time, and none of them still subscribed.
    QCOMPARE(connectionsReceived().toInt(), before + 1);
    QCOMPARE(qz_cli_session_connections(m_session), 1);
    channels.removeDuplicates();
    QCOMPARE(channels.size(), 5);
    QTRY_COMPARE(m_server.cli(QStringList{QStringLiteral("PUBSUB"), QStringLiteral("NUMSUB")} + channels),
                 channels.join(QStringLiteral("\n0\n")) + QStringLiteral("\n0"));
}

void TestQzCli::publishesOnlyOnceSubscribed()
{
    // The reply subscriber's commands reach the server 150 ms late while the
    // publish (on the first, undelayed connection) does not: a command
    // published before the server has the subscription gets an answer that
    // nobody receives. The engine answers at once.
    DelayProxy proxy(m_server.port(), 1, 150);
    QVERIFY(proxy.start());
    qz_redis_context *context = qz_redis_create("127.0.0.1", proxy.port(), "", 0, 1000);
    QVERIFY(qz_redis_is_connected(context));
    PlainEngine engine(m_server.port(), "host-1", {});
    QVERIFY(engine.start());
    // Every command subscribes anew on the one reply connection: each must
    // wait for its own confirmation.
    for (int i = 0; i < 3; ++i) {
        std::string result;
        const int outcome = qz_cli_session_command(m_session, context, "host-1", "status", 2000, &result);
        QCOMPARE(outcome, int(QZ_CLI_OK));
        QCOMPARE(q(result), QStringLiteral("answer:status "));
    }
    QCOMPARE(qz_cli_session_connections(m_session), 1);
    qz_cli_session_free(&m_session);
    qz_redis_free(context);
}

void TestQzCli::noEngineTimesOut()
{
    QElapsedTimer clock;
    clock.start();
    std::string result = "stale";
    QCOMPARE(qz_cli_session_command(m_session, m_context, "nobody", "status", 1000, &result), int(QZ_CLI_TIMEOUT));
    const qint64 elapsed = clock.elapsed();
    QVERIFY(result.empty());
    QVERIFY2(elapsed >= 1000 && elapsed < 2500, qPrintable(QString::number(elapsed)));
}

void TestQzCli::lateAnswerIsNotTheNextOne()
{
    // The engine answers each command 600 ms after it took it: the first
    // command gives up before its answer, which comes while the second waits.
    PlainEngine::Options options;
    options.delayMs = 600;
    PlainEngine engine(m_server.port(), "host-1", options);
    QVERIFY(engine.start());
    std::string result;
    QCOMPARE(qz_cli_session_command(m_session, m_context, "host-1", "first", 300, &result), int(QZ_CLI_TIMEOUT));
    QCOMPARE(qz_cli_session_command(m_session, m_context, "host-1", "second", 3000, &result), int(QZ_CLI_OK));
    QCOMPARE(q(result), QStringLiteral("answer:second "));
    QCOMPARE(engine.answered(), 2);
}

void TestQzCli::lateAndRepeatedAnswers_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("outcome");
    // The answer comes after the wait ended, while or after the subscriber goes.
    QTest::newRow("late") << 1300 << 1 << 1000 << int(QZ_CLI_TIMEOUT);
    QTest::newRow("just late, then a stream") << 1000 << 500 << 950 << int(QZ_CLI_TIMEOUT);
    // Answers keep coming while the waiter takes the first and the
    // subscriber is freed.
    QTest::newRow("stream") << 0 << 2000 << 1000 << int(QZ_CLI_OK);
}

void TestQzCli::lateAndRepeatedAnswers()
{
    QFETCH(int, delayMs);
    QFETCH(int, repeat);
    QFETCH(int, timeoutMs);
    QFETCH(int, outcome);
    PlainEngine::Options options;
    options.delayMs = delayMs;
    options.repeat = repeat;
    PlainEngine engine(m_server.port(), "host-1", options);
    QVERIFY(engine.start());
    std::string result;
    QCOMPARE(qz_cli_session_command(m_session, m_context, "host-1", "status", timeoutMs, &result), outcome);
    QCOMPARE(q(result), outcome == QZ_CLI_OK ? QStringLiteral("answer:status ") : QString());
    // The engine goes on answering into the old channel while the next
    // command runs on the same connection: that one gets its own answer, and
    // nothing of the finished call is touched (ASan, TSan).
    QTRY_VERIFY_WITH_TIMEOUT(engine.answered() >= 1, 3000);
    QCOMPARE(qz_cli_session_command(m_session, m_context, "host-1", "again", 5000, &result), int(QZ_CLI_OK));
    QCOMPARE(q(result), QStringLiteral("answer:again "));
    // Freed while answers may still come in.
    qz_cli_session_free(&m_session);
}

void TestQzCli::connectsAgainAfterLoss()
{
    PlainEngine engine(m_server.port(), "host-1", {});
    QVERIFY(engine.start());
    std::string result;
    QCOMPARE(qz_cli_session_command(m_session, m_context, "host-1", "status", 2000, &result), int(QZ_CLI_OK));
    // The server drops the reply connection: the one whose last command was
    // the UNSUBSCRIBE of that command's channel.
    const QStringList clients = m_server.cli({QStringLiteral("CLIENT"), QStringLiteral("LIST")}).split(QLatin1Char('\n'));
    QStringList ids;
    for (const QString &client : clients) {
        if (client.contains(QStringLiteral(" cmd=unsubscribe ")))
            ids << client.section(QLatin1Char(' '), 0, 0).mid(3);
    }
    QCOMPARE(ids.size(), 1);
    QCOMPARE(m_server.cli({QStringLiteral("CLIENT"), QStringLiteral("KILL"), QStringLiteral("ID"), ids.at(0)}),
             QStringLiteral("1"));
    // A command once the loss is known makes a new reply connection.
    QTRY_COMPARE(qz_cli_session_command(m_session, m_context, "host-1", "status", 2000, &result), int(QZ_CLI_OK));
    QCOMPARE(q(result), QStringLiteral("answer:status "));
    QCOMPARE(qz_cli_session_connections(m_session), 2);
}

void TestQzCli::noServerIsRedisError()
{
    // A server that went away: the subscriber cannot connect.
    RedisServer gone;
    REDIS_START(gone);
    qz_redis_context *context = qz_redis_create("127.0.0.1", gone.port(), "", 0, 1000);
    QVERIFY(qz_redis_is_connected(context));
    gone.stop();
    QElapsedTimer clock;
    clock.start();
    std::string result;
    QCOMPARE(qz_cli_session_command(m_session, context, "host-1", "status", 3000, &result), int(QZ_CLI_REDIS_ERROR));
    QVERIFY(result.empty());
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    qz_redis_free(context);
}

QTEST_GUILESS_MAIN(TestQzCli)
#include "tst_qz_cli.moc"
