// The traced text of each command: the format with its arguments put in as
// written, cut when long with the count of what was left out; and the trace
// hook changed on one thread while another thread traces.
#include "RedisServer.h"
#include "qz_redis.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Frees the context through the library when the unique_ptr goes out of scope, so a QVERIFY that
// returns early from a test still releases it.
struct ContextDeleter {
    void operator()(qz_redis_context *context) const { qz_redis_free(context); }
};
using Context = std::unique_ptr<qz_redis_context, ContextDeleter>;

// Takes ownership of a text the library allocated: copies it, frees it and returns the copy. A
// null pointer becomes "(none)", so a data row can expect "no text" with an ordinary byte array.
QByteArray takeText(char *text)
{
    QByteArray result = text ? QByteArray(text) : QByteArray("(none)");
    free(text);
    return result;
}

// Receives the texts of recordTrace through the hook's user pointer. It must outlive the time the
// hook is installed, and the mutex guards the vector against a hook running on another thread.
struct Traced {
    std::mutex mutex;
    std::vector<std::string> texts;
};

// Copies the text into a std::string under the lock, so nothing keeps the hook's pointer after the
// call has returned.
void recordTrace(qz_redis_context *, const char *text, void *user)
{
    Traced *traced = static_cast<Traced *>(user);
    std::lock_guard<std::mutex> guard(traced->mutex);
    traced->texts.emplace_back(text);
}

// Stands for a window that owns the hook: the hook checks that the object
// is alive on entry and again after a pause inside the call.
struct Owner {
    // Cleared by the test thread while the tracer may be reading it, hence atomic like the two
    // counters.
    std::atomic<bool> alive{true};
    std::atomic<int> calls{0};
    std::atomic<int> callsWhileDead{0};
};

void ownerTrace(qz_redis_context *, const char *, void *user)
{
    Owner *owner = static_cast<Owner *>(user);
    if (!owner->alive.load())
        owner->callsWhileDead.fetch_add(1);
    // Keeps the call open for 200 microseconds, so that a clear which returned without waiting for
    // it would let the second check see a dead owner.
    QThread::usleep(200);
    if (!owner->alive.load())
        owner->callsWhileDead.fetch_add(1);
    // Counted last, so the number stands for finished calls. A call still running when the hook is
    // cleared would raise it after the test has read it.
    owner->calls.fetch_add(1);
}

// Bytes of command text kept when a trace is cut. The note about the bytes left out comes on top
// of this limit.
const int kLimit = 2048;

} // namespace

// Tests the text builder directly, then the hook on real commands, across two threads and with
// argument lists. Data rows are fed by the _data slot of the same name.
class TestQzRedisTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void text_data();
    void text();
    void longText_data();
    void longText();
    void tracedCommandsReachServer();
    void hookChangedWhileAnotherThreadTraces();
    void argvText_data();
    void argvText();

private:
    RedisServer m_server;
};

void TestQzRedisTrace::initTestCase()
{
    REDIS_START(m_server);
}

void TestQzRedisTrace::cleanup()
{
    // Qt Test runs this after each test function and data row, also after a failed one. The hook's
    // user pointer refers to a local of the finished test, so it must not stay installed.
    qz_redis_set_trace_hook(nullptr, nullptr);
}

void TestQzRedisTrace::text_data()
{
    // Selects the call in text(), because a variadic argument list can't be stored in a data
    // column.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("expected");   // "(none)": no text

    QTest::newRow("two blanks kept") << 0 << QByteArray("HGETALL  cti_queue_dialer_task@template");
    QTest::newRow("text argument as it is") << 1 << QByteArray("HSET h f line one\nline\ttwo \x01 end");
    QTest::newRow("printable binary as it is") << 2 << QByteArray("HSET h f {\"a\": 1}");
    // A %b argument with unprintable bytes is replaced by its size, while the printable one in the
    // row before is shown in full.
    QTest::newRow("binary in short form") << 3 << QByteArray("SET audio <5 bytes>");
    QTest::newRow("numbers") << 4 << QByteArray("ZADD z 42 m -7 1.50 ff");
    QTest::newRow("percent sign") << 5 << QByteArray("SET k%1 v");
    QTest::newRow("leading and trailing blanks") << 6 << QByteArray("  GET  k  ");
    QTest::newRow("auth masked") << 7 << QByteArray("AUTH ******");
    // The second argument, "hunter two", contains a blank but still gives one mask: masking goes
    // by argument, not by the words of the finished text.
    QTest::newRow("auth user and password masked") << 8 << QByteArray("auth ****** ******");
    // Here the password is part of the format itself, so masking can't depend on a conversion
    // being present.
    QTest::newRow("auth literal masked") << 9 << QByteArray("AUTH ******");
    QTest::newRow("authors is no auth") << 10 << QByteArray("GET authors");
    QTest::newRow("empty format") << 11 << QByteArray("(none)");
    QTest::newRow("blank format") << 12 << QByteArray("(none)");
    QTest::newRow("refused conversion") << 13 << QByteArray("(none)");
    QTest::newRow("empty text argument") << 14 << QByteArray("SET k ");
    QTest::newRow("percent sign at the end") << 15 << QByteArray("SET k 100%");
}

void TestQzRedisTrace::text()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, expected);
    // The length is given because the second byte is zero. Without it the array would end after
    // one byte.
    const QByteArray binary("\x01\x00\x02\x03\x04", 5);
    const QByteArray json("{\"a\": 1}");
    char *result = nullptr;
    switch (kind) {
    case 0: result = qz_redis_trace_text("HGETALL  cti_queue_dialer_task@%s", "template"); break;
    case 1: result = qz_redis_trace_text("HSET h f %s", "line one\nline\ttwo \x01 end"); break;
    // %b reads a pointer and a size_t from the variable arguments. The cast makes the passed type
    // match whatever integer type size() returns.
    case 2: result = qz_redis_trace_text("HSET h f %b", json.constData(), size_t(json.size())); break;
    case 3: result = qz_redis_trace_text("SET audio %b", binary.constData(), size_t(binary.size())); break;
    case 4: result = qz_redis_trace_text("ZADD z %d m %lld %.2f %x", 42, -7LL, 1.5, 255); break;
    case 5: result = qz_redis_trace_text("SET k%%1 %s", "v"); break;
    case 6: result = qz_redis_trace_text("  GET  %s  ", "k"); break;
    case 7: result = qz_redis_trace_text("AUTH %s", "hunter2"); break;
    case 8: result = qz_redis_trace_text("auth %s %s", "admin", "hunter two"); break;
    case 9: result = qz_redis_trace_text("AUTH hunter2"); break;
    case 10: result = qz_redis_trace_text("GET %s", "authors"); break;
    case 11: result = qz_redis_trace_text(""); break;
    case 12: result = qz_redis_trace_text("   "); break;
    case 13: result = qz_redis_trace_text("SET k %q", 1); break;
    case 14: result = qz_redis_trace_text("SET k %s", ""); break;
    default: result = qz_redis_trace_text("SET k 100%"); break;
    }
    QCOMPARE(takeText(result), expected);
}

void TestQzRedisTrace::longText_data()
{
    QTest::addColumn<int>("size");         // bytes of the argument
    QTest::addColumn<QByteArray>("lead");  // the argument's first bytes
    QTest::addColumn<QByteArray>("unit");  // what the rest of it repeats
    QTest::addColumn<int>("kept");         // bytes of the command text kept
    QTest::addColumn<bool>("cut");

    // The prefix is 11 bytes, so 2048 - 11 = 2037 bytes of argument just fit, and 2038 make a text
    // of 2049 bytes with one left out.
    const int prefix = int(strlen("HSET big f "));
    QTest::newRow("fits exactly") << kLimit - prefix << QByteArray() << QByteArray("a") << kLimit << false;
    QTest::newRow("one byte over") << kLimit - prefix + 1 << QByteArray() << QByteArray("a") << kLimit << true;
    QTest::newRow("5 MB") << 5 * 1024 * 1024 << QByteArray() << QByteArray("x") << kLimit << true;
    // After one byte, three-byte characters: the limit falls inside one.
    QTest::newRow("cut inside a character") << 3 * 700 << QByteArray("a") << QByteArray("\xE4\xB8\xAD")
                                            << prefix + 1 + 3 * 678 << true;
    // 11 + 3 * 679 is exactly 2048, so the cut falls between two characters. In the row above, 12
    // + 3 * 678 = 2046 and the next character would end at 2049, so two bytes of the limit stay
    // unused.
    QTest::newRow("cut after a whole character") << 3 * 700 << QByteArray() << QByteArray("\xE4\xB8\xAD")
                                                 << prefix + 3 * 679 << true;
}

// A long command is cut where its text is built: the text keeps its
// beginning and says how many bytes it left out.
void TestQzRedisTrace::longText()
{
    QFETCH(int, size);
    QFETCH(QByteArray, lead);
    QFETCH(QByteArray, unit);
    QFETCH(int, kept);
    QFETCH(bool, cut);
    // The lead is added on top of the size: 2100 bytes of a three-byte unit give 700 repeats, and
    // a one-byte lead makes the value 2101 bytes long.
    const QByteArray value = lead + unit.repeated(size / unit.size());
    const QByteArray full = "HSET big f " + value;
    const QByteArray text = takeText(qz_redis_trace_text("HSET big f %s", value.constData()));
    if (!cut) {
        QCOMPARE(text, full);
        return;
    }
    // The count is taken from the whole command text, prefix included, and not from the argument
    // alone.
    const QByteArray suffix = " ...(" + QByteArray::number(full.size() - kept) + " bytes left out)";
    QCOMPARE(text.size(), kept + suffix.size());
    QVERIFY(text.endsWith(suffix));
    QCOMPARE(text.left(kept), full.left(kept));
    // Still whole characters.
    QCOMPARE(QString::fromUtf8(text).toUtf8(), text);
}

// Through the hook on real commands: the server gets the whole value, the
// hook the text as traced.
void TestQzRedisTrace::tracedCommandsReachServer()
{
    Context context(qz_redis_create("127.0.0.1", m_server.port(), nullptr, 0, 1000));
    QVERIFY(qz_redis_is_connected(context.get()));
    Traced traced;
    qz_redis_set_trace_hook(recordTrace, &traced);
    const QByteArray big(5 * 1024 * 1024, 'v');
    redisReply *reply = qz_redis_command(context.get(), "HSET  cti_queue_dialer_task@%s name %s", "template", big.constData());
    QVERIFY(reply && reply->type == REDIS_REPLY_INTEGER);
    qz_redis_free_reply(context.get(), reply);
    reply = qz_redis_command(context.get(), "HGETALL  cti_queue_dialer_task@%s", "template");
    // HGETALL answers with names and values in turn. The hash has one field, so element 1 is the
    // value, and its length shows that the trace limit didn't shorten what was sent.
    QVERIFY(reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 2);
    QCOMPARE(int(reply->element[1]->len), big.size());
    qz_redis_free_reply(context.get(), reply);

    // Held to the end of the test. A traced command added below would make recordTrace wait for
    // this same mutex.
    std::lock_guard<std::mutex> guard(traced.mutex);
    QCOMPARE(int(traced.texts.size()), 2);
    const QByteArray first = QByteArray::fromStdString(traced.texts[0]);
    QVERIFY(first.startsWith("HSET  cti_queue_dialer_task@template name vvv"));
    // The text before the value is 42 bytes long with both blanks, so 42 + 5242880 - 2048 =
    // 5240874 bytes are reported as left out.
    QVERIFY2(first.endsWith(" ...(" + QByteArray::number(int(strlen("HSET  cti_queue_dialer_task@template name ")) + big.size() - kLimit)
                            + " bytes left out)"),
             first.right(60).constData());
    QCOMPARE(QByteArray::fromStdString(traced.texts[1]), QByteArray("HGETALL  cti_queue_dialer_task@template"));
}

// A window installs its hook, another thread traces commands, the window
// clears the hook and is destroyed: once clearing returned, no call of the
// old hook runs or starts. Run under ThreadSanitizer too.
void TestQzRedisTrace::hookChangedWhileAnotherThreadTraces()
{
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> tracer(QThread::create([&stop] {
        while (!stop.load())
            qz_redis_command(nullptr, "GET %s", "k");   // traced, then refused: no context
    }));
    tracer->start();
    // Stops the tracer also when a check fails half-way.
    struct Stopper {
        std::atomic<bool> &stop;
        QThread *thread;
        // The stopper is declared after the thread and the flag and so is destroyed before them. A
        // QThread must not be destroyed while it runs, and the flag has to be set before the wait
        // or the loop would not end.
        ~Stopper()
        {
            stop.store(true);
            thread->wait();
        }
    } stopper{stop, tracer.get()};
    int totalCalls = 0;
    for (int round = 0; round < 40; ++round) {
        auto owner = std::make_unique<Owner>();
        qz_redis_set_trace_hook(ownerTrace, owner.get());
        // Two finished calls prove that the tracer is really using this owner's hook before it is
        // taken away.
        QTRY_VERIFY(owner->calls.load() >= 2);
        // The order counts: clear the hook, then mark the owner dead, then read the counter. A
        // call that outlives the clear shows up in one of the two checks below.
        qz_redis_set_trace_hook(nullptr, nullptr);
        owner->alive.store(false);
        const int callsAtClear = owner->calls.load();
        // Five times the pause inside ownerTrace, which gives a late call time to finish and be
        // counted.
        QThread::usleep(1000);
        QCOMPARE(owner->callsWhileDead.load(), 0);
        QCOMPARE(owner->calls.load(), callsAtClear);
        totalCalls += callsAtClear;
    }
    // 40 rounds with at least two calls in each.
    QVERIFY(totalCalls >= 80);
}

void TestQzRedisTrace::argvText_data()
{
    QTest::addColumn<QList<QByteArray>>("words");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("words with blanks inside")
        << QList<QByteArray>({"hset", "cti_phoneattribution", "1380013", "北京 移动"})
        << QByteArray("hset cti_phoneattribution 1380013 北京 移动");
    QTest::newRow("binary in short form") << QList<QByteArray>({"SET", "audio", QByteArray("\x01\x00\x02", 3)})
                                          << QByteArray("SET audio <3 bytes>");
    QTest::newRow("empty word") << QList<QByteArray>({"SET", "k", ""}) << QByteArray("SET k ");
    QTest::newRow("auth masked") << QList<QByteArray>({"auth", "admin", "hunter2"})
                                 << QByteArray("auth ****** ******");
    // "SET k " takes 6 bytes, so of the 2048 bytes of value 2042 fit under the limit and 6 are
    // left out.
    QTest::newRow("long value cut") << QList<QByteArray>({"SET", "k", QByteArray(kLimit, 'v')})
                                    << QByteArray("SET k " + QByteArray(kLimit - 6, 'v') + " ...(6 bytes left out)");
}

// A command built from its arguments is traced as the format with one "%s"
// per argument would be, and its protocol text is the same.
void TestQzRedisTrace::argvText()
{
    QFETCH(QList<QByteArray>, words);
    QFETCH(QByteArray, expected);
    Traced traced;
    qz_redis_set_trace_hook(recordTrace, &traced);
    // These pointers refer into the words, which must stay unchanged until the command is built.
    // The separate lengths let a word contain zero bytes.
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const QByteArray &word : words) {
        argv.push_back(word.constData());
        lengths.push_back(size_t(word.size()));
    }
    char *command = nullptr;
    const int length = qz_redis_format_command_argv(&command, int(argv.size()), argv.data(), lengths.data());
    // Cleared before the first check, because a failing check returns at once and traced is a
    // local.
    qz_redis_set_trace_hook(nullptr, nullptr);
    QVERIFY(length > 0);
    // The expected request has the word count, then the byte length and bytes of each word.
    // Lengths are bytes, not characters: "北京 移动" is sent as $13, from 6 + 1 + 6.
    QByteArray protocol = "*" + QByteArray::number(words.size()) + "\r\n";
    for (const QByteArray &word : words)
        protocol += "$" + QByteArray::number(word.size()) + "\r\n" + word + "\r\n";
    QCOMPARE(QByteArray(command, length), protocol);
    qz_redis_free_command(command);
    QCOMPARE(traced.texts.size(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(traced.texts.front()), expected);
}

QTEST_GUILESS_MAIN(TestQzRedisTrace)
#include "tst_qz_redis_trace.moc"
