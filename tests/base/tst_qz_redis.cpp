// Blocking Redis client against a real redis-server and, where a server
// cannot be made to answer as needed, against a scripted loopback peer.
#include "RedisServer.h"
#include "qz_log.h"
#include "qz_redis.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Clock behind the reconnect interval; tests move it by hand.

std::atomic<int64_t> g_now{1000000};
// Time in seconds for the reconnect rule, which the tests check by adding to g_now. The value is
// atomic because the client reads the clock on whichever thread sends a command.
int64_t testClock()
{
    return g_now.load();
}

// ---------------------------------------------------------------------------
// Owning handles.

struct ContextDeleter {
    // The smart pointer does not call this for null, so an empty Context is fine.
    void operator()(qz_redis_context *context) const { qz_redis_free(context); }
};
using Context = std::unique_ptr<qz_redis_context, ContextDeleter>;

// Replies are freed with a null context, so a Reply does not have to know which connection it came
// from.
struct ReplyDeleter {
    void operator()(redisReply *reply) const { qz_redis_free_reply(nullptr, reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

// Connects with a time-out of 1000 ms. A null password is passed on as nullptr and an empty one as
// an empty string; the temporary UTF-8 copy lives until the call has returned.
Context connectTo(const RedisServer &server, const QString &password = QString(), int db = 0)
{
    return Context(qz_redis_create(qPrintable(server.host()), server.port(),
                                   password.isNull() ? nullptr : password.toUtf8().constData(), db, 1000));
}

// Copies the cause of the last failure out of the local buffer. The result is empty, and so equal
// to QString(), when no failure is recorded.
QString causeOf(qz_redis_context *context)
{
    char buffer[1024];
    return QString::fromUtf8(qz_redis_last_error(context, buffer));
}

// ---------------------------------------------------------------------------
// Trace hook recorder.

struct TraceLog {
    // Guards entries, since the hook runs on the thread that sends the command. during is not
    // covered: set it before the hook is installed.
    QMutex mutex;
    // The context is null for commands that are traced without one.
    QList<QPair<qz_redis_context *, QString>> entries;
    std::function<void()> during;  // runs inside the hook when set

    QStringList texts()
    {
        QMutexLocker locker(&mutex);
        QStringList out;
        for (const auto &entry : entries)
            out << entry.second;
        return out;
    }
};

// Trace hook for the client; user must be the TraceLog that receives the entries.
void recordTrace(qz_redis_context *context, const char *text, void *user)
{
    auto *log = static_cast<TraceLog *>(user);
    {
        QMutexLocker locker(&log->mutex);
        log->entries.append(qMakePair(context, QString::fromUtf8(text)));
    }
    // Runs after the lock is released, so the callback may itself cause further trace entries or
    // read the log without blocking on it.
    if (log->during)
        log->during();
}

// ---------------------------------------------------------------------------
// A loopback peer that speaks just enough of the Redis protocol to answer
// what a test scripts. It runs on its own thread because the client blocks
// the thread that calls it. A command without a scripted reply gets no
// answer; the reply "<close>" closes the connection instead.

class ScriptedPeer
{
public:
    // A marker that answer() compares with the scripted reply; it is never sent to the client.
    static QByteArray closeConnection() { return QByteArrayLiteral("<close>"); }

    // The thread's event loop starts here, but nothing listens until start() is called.
    ScriptedPeer() { m_thread.start(); }
    // Takes things down in a fixed order: the server on its own thread, then the event loop, then
    // the worker once no thread uses it any more.
    ~ScriptedPeer()
    {
        if (m_worker) {
            // The server and its sockets belong to the worker thread and must be deleted there.
            // Deleting the server removes its sockets too, as they are its children.
            QMetaObject::invokeMethod(m_worker, [this] { delete m_server; m_server = nullptr; },
                                      Qt::BlockingQueuedConnection);
        }
        m_thread.quit();
        m_thread.wait();
        delete m_worker;
    }

    // Returns whether the peer listens. The call into the thread blocks until it is done, so
    // listening can be captured by reference and m_port is valid when start() returns.
    bool start()
    {
        m_worker = new QObject;
        // Functions invoked on this object then run on the peer's thread, so a server created in
        // them lives there as well.
        m_worker->moveToThread(&m_thread);
        bool listening = false;
        QMetaObject::invokeMethod(
            m_worker,
            [this, &listening] {
                m_server = new QTcpServer;
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
                // Port 0 lets the system pick a free port, so tests cannot collide with each other
                // or with a real server.
                listening = m_server->listen(QHostAddress::LocalHost, 0);
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return listening;
    }

    quint16 port() const { return m_port; }
    int connections() const { return m_connections.load(); }

    // Command names are stored in upper case and looked up the same way, so "select" and "SELECT"
    // match. A second call for the same command replaces the reply, which lets a test change the
    // peer's answer halfway through.
    void setReply(const QByteArray &command, const QByteArray &reply)
    {
        QMutexLocker locker(&m_mutex);
        m_replies.insert(command.toUpper(), reply);
    }
    void clearReplies()
    {
        QMutexLocker locker(&m_mutex);
        m_replies.clear();
    }
    QList<QByteArrayList> commands() const
    {
        // Returns a copy made under the lock, as the peer's thread may add commands at any time.
        QMutexLocker locker(&m_mutex);
        return m_commands;
    }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            ++m_connections;
            // Each connection needs its own buffer that outlives this call, because a command may
            // arrive in pieces or several may arrive together. The handler holds it and frees it
            // along with the socket.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                QByteArrayList command;
                while (takeCommand(*buffer, command))
                    answer(socket, command);
            });
            // A peer that stays silent must not hold a broken client forever.
            QTimer::singleShot(6000, socket, [socket] { socket->abort(); });
        }
    }

    void answer(QTcpSocket *socket, const QByteArrayList &command)
    {
        QByteArray reply;
        bool scripted = false;
        {
            QMutexLocker locker(&m_mutex);
            // The command is recorded before the reply goes out, so once the client has its
            // answer, commands() already contains it.
            m_commands.append(command);
            const QByteArray name = command.value(0).toUpper();
            // Asked separately because value() gives an empty array both for an empty scripted
            // reply and for none at all.
            scripted = m_replies.contains(name);
            reply = m_replies.value(name);
        }
        if (!scripted)
            return;
        // abort() closes at once without sending anything, so the client sees the connection end
        // in the middle of a command.
        if (reply == closeConnection())
            socket->abort();
        else
            socket->write(reply);
    }

    // One "*N\r\n$L\r\n...\r\n" command off the front of buffer.
    static bool takeCommand(QByteArray &buffer, QByteArrayList &command)
    {
        // Returns false and leaves buffer as it is when the command is not complete yet; the
        // caller tries again when more bytes have come. Anything already put into command is
        // cleared at the next attempt.
        command.clear();
        int lineEnd = buffer.indexOf("\r\n");
        if (!buffer.startsWith('*') || lineEnd < 0)
            return false;
        const int count = buffer.mid(1, lineEnd - 1).toInt();
        int position = lineEnd + 2;
        for (int i = 0; i < count; ++i) {
            lineEnd = buffer.indexOf("\r\n", position);
            if (lineEnd < 0 || buffer.at(position) != '$')
                return false;
            const int length = buffer.mid(position + 1, lineEnd - position - 1).toInt();
            // The argument counts only when its bytes and the line end behind them are there. For
            // "*2\r\n$6\r\nSELECT\r\n..." the first length line ends at 6, so 6 + 2 + 6 + 2 = 16
            // bytes are needed and the next argument starts at 16.
            if (buffer.size() < lineEnd + 2 + length + 2)
                return false;
            command << buffer.mid(lineEnd + 2, length);
            position = lineEnd + 2 + length + 2;
        }
        // Only a whole command is removed, so bytes of the next one stay at the front for the next
        // turn of the loop.
        buffer.remove(0, position);
        return true;
    }

    QThread m_thread;
    // Lives on m_thread and is the target for calls into it. It stays null until start(), which
    // the destructor checks.
    QObject *m_worker = nullptr;
    QTcpServer *m_server = nullptr;
    // Written once inside the blocking call in start() and only read afterwards, so it needs no
    // lock.
    quint16 m_port = 0;
    std::atomic<int> m_connections{0};
    // Guards m_replies and m_commands, which the test's thread and the peer's thread both use.
    mutable QMutex m_mutex;
    QHash<QByteArray, QByteArray> m_replies;
    QList<QByteArrayList> m_commands;
};

// ---------------------------------------------------------------------------
// Socket inspection.

// SO_KEEPALIVE of this process's socket connected to the port; -1 when none.
int keepAliveOfSocketTo(quint16 port)
{
    // Tries descriptor numbers in turn, because the client does not hand out its socket. The first
    // match decides, so the process should have only one connection to the port.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in peer;
        socklen_t length = sizeof peer;
        // getpeername() fails for numbers that are not open, not sockets or not connected, and
        // those are skipped. The family is checked before the port is used, so only IPv4
        // connections are found.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != port)
            continue;
        int value = 0;
        socklen_t size = sizeof value;
        if (getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &size) != 0)
            return -1;
        return value;
    }
    return -1;
}

// Bytes the server has received on its connections but not yet read.
qint64 unreadBytesAtServer(quint16 port)
{
    QFile file(QStringLiteral("/proc/net/tcp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 unread = 0;
    // The kernel writes ports as four upper-case hex digits, so 6379 appears as 18EB and 80 as
    // 0050.
    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address, so this picks the server's end of each connection and not
        // the client's. The heading line has no port there and drops out.
        if (fields.size() < 5 || !fields.at(1).endsWith(':' + portHex))
            continue;
        // Field 4 holds the send and receive queues as two hex numbers with a colon between them;
        // the second is what has arrived but has not been read.
        unread += fields.at(4).split(':').value(1).toLongLong(nullptr, 16);
    }
    return unread;
}

// First reply line of one command sent over a raw socket ("-ERR ..." etc.).
QByteArray rawReplyLine(quint16 port, const QByteArrayList &command)
{
    // Does not go through the client under test, so the line shows what the server itself says.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return QByteArray();
    // A command is an array: the number of arguments, then each one with its length in bytes.
    // Blanks inside an argument therefore need no quoting.
    QByteArray request = '*' + QByteArray::number(command.size()) + "\r\n";
    for (const QByteArray &argument : command)
        request += '$' + QByteArray::number(argument.size()) + "\r\n" + argument + "\r\n";
    socket.write(request);
    QByteArray answer;
    // The waiting calls drive the socket themselves, so no event loop is needed. A server that
    // stays silent ends the loop after two seconds.
    while (!answer.contains("\r\n") && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

// Puts SIGPIPE back to its default (ending the process) for the guard's
// lifetime. Qt's socket classes ignore SIGPIPE once per process, which would
// otherwise hide a client that leaves it at the default.
class DefaultSigpipe
{
public:
    DefaultSigpipe()
    {
        struct sigaction fallback;
        memset(&fallback, 0, sizeof fallback);
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        // The action in force before is kept in m_previous, and the destructor puts it back.
        sigaction(SIGPIPE, &fallback, &m_previous);
    }
    ~DefaultSigpipe() { sigaction(SIGPIPE, &m_previous, nullptr); }
    // Not copyable, since a copy would restore the old action a second time, possibly while
    // another guard is active.
    DefaultSigpipe(const DefaultSigpipe &) = delete;
    DefaultSigpipe &operator=(const DefaultSigpipe &) = delete;

private:
    struct sigaction m_previous;
};

// Which text appears depends on timing: a write may meet a broken pipe or a reset, while a read
// may find the connection closed. Tests that break a connection under load accept any of the
// three.
QStringList brokenConnectionReasons()
{
    return {QString::fromUtf8(strerror(EPIPE)), QString::fromUtf8(strerror(ECONNRESET)),
            QStringLiteral("Server closed the connection")};
}

// Log lines seen through the logging facility's hook.
struct LogLine {
    QString file;
    QString function;
    int level;
    QString message;
};

// Appends to the list given as user. There is no lock, so it suits only tests in which the logging
// happens on the test's own thread.
void recordLog(const char *, const char *file, const char *function, int, int level, const char *message, void *user)
{
    static_cast<QList<LogLine> *>(user)->append(
        {QString::fromUtf8(file), QString::fromUtf8(function), level, QString::fromUtf8(message)});
}

// Adds the closing line end. A reply with several lines, such as "$2\r\nOK", has to bring its
// inner ones itself.
QByteArray resp(const char *line)
{
    return QByteArray(line) + "\r\n";
}

} // namespace

// Most tests share two servers, one open and one with a password, and a single trace log. Tests
// that stop or kill a server usually start one of their own; where the shared one is killed, the
// test starts it again before it ends.
class TestQzRedis : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void createMapsArguments_data();
    void createMapsArguments();
    void createWithDefaultPort();
    void connectTimeoutBoundsTheHandshake_data();
    void connectTimeoutBoundsTheHandshake();
    void connectionHasKeepAlive();
    void authenticationAgainstServer_data();
    void authenticationAgainstServer();
    void handshakeReplies_data();
    void handshakeReplies();
    void handshakeWithoutReplyKeepsPreviousCause();
    void unreachableServer();
    void connectFailureLogLine_data();
    void connectFailureLogLine();

    void commandArgumentsReachServerIntact_data();
    void commandArgumentsReachServerIntact();
    void errorRepliesAreReplies();
    void replyText_data();
    void replyText();
    void missingContext();

    void serverKilledBetweenCommands_data();
    void serverKilledBetweenCommands();
    void deadServerCostsNothingWithinInterval();
    void clockSetBackDoesNotHoldOffReconnect();
    void stalledServerTimesOut_data();
    void stalledServerTimesOut();

    void traceShowsRenderedCommand_data();
    void traceShowsRenderedCommand();
    void traceRunsOutsideTheLock();
    void traceNeverShowsConnectionPassword();
    void formatCommandTracesWithoutContext();

    void pipelineSendsAll_data();
    void pipelineSendsAll();
    void pipelineStopsAtEmptyText();
    void pipelineOnDeadConnection();
    void pipelineSurvivesServerDeath();
    void largeWriteToDeadServer_data();
    void largeWriteToDeadServer();

    void defaultContextReplacement();
    void commandString_data();
    void commandString();
    void commandInteger_data();
    void commandInteger();
    void sharedContextAcrossThreads();

private:
    // Needs no password and is emptied before every test row.
    RedisServer m_server;
    // Accepts commands only after AUTH. init() does not empty it, so a test that writes here
    // cleans up itself.
    RedisServer m_secured{RedisServer::Options{QStringLiteral("s3cret-pass"), false, {}}};
    // Shared by all tests that trace; cleanup() empties it and drops its callback.
    TraceLog m_trace;
};

void TestQzRedis::initTestCase()
{
    REDIS_START(m_server);
    REDIS_START(m_secured);
    // From here on time stands still for the client unless a test moves g_now, so the reconnect
    // interval can be checked without waiting.
    qz_redis_set_clock(testClock);
}

void TestQzRedis::cleanupTestCase()
{
    qz_redis_set_clock(nullptr);
}

void TestQzRedis::init()
{
    // Moves well past the 10 second interval, so no connection attempt of an earlier test can lie
    // within it.
    g_now += 1000;
    m_server.cli({QStringLiteral("FLUSHALL")});
}

void TestQzRedis::cleanup()
{
    // The hook goes first, so nothing is recorded any more while the log is being emptied.
    qz_redis_set_trace_hook(nullptr, nullptr);
    // Also frees the context that a test installed as default.
    qz_redis_set_default(nullptr);
    QMutexLocker locker(&m_trace.mutex);
    m_trace.entries.clear();
    // The callback may capture locals of the finished test by reference and must not be called
    // again.
    m_trace.during = nullptr;
}

// ---------------------------------------------------------------------------
// Connection attempt

void TestQzRedis::createMapsArguments_data()
{
    QTest::addColumn<int>("db");
    QTest::addColumn<QString>("password");
    // The exact commands the peer must see, in order, so a superfluous AUTH or a missing SELECT
    // fails the row.
    QTest::addColumn<QList<QByteArrayList>>("handshake");
    QTest::addColumn<int>("storedDb");

    QTest::newRow("db 0 is selected too") << 0 << QString() << QList<QByteArrayList>{{"SELECT", "0"}} << 0;
    QTest::newRow("db 5") << 5 << QString() << QList<QByteArrayList>{{"SELECT", "5"}} << 5;
    // A negative number is turned into 0 both on the wire and in the stored value.
    QTest::newRow("negative db selects 0") << -3 << QString() << QList<QByteArrayList>{{"SELECT", "0"}} << 0;
    // QString("") is empty but not null, so the client is given an empty string here and nullptr
    // in the rows above. Neither may lead to an AUTH.
    QTest::newRow("empty password sends no AUTH") << 2 << QString("") << QList<QByteArrayList>{{"SELECT", "2"}} << 2;
    QTest::newRow("password is sent first as one argument")
        << 1 << QString("two words") << QList<QByteArrayList>{{"AUTH", "two words"}, {"SELECT", "1"}} << 1;
}

void TestQzRedis::createMapsArguments()
{
    QFETCH(int, db);
    QFETCH(QString, password);
    QFETCH(QList<QByteArrayList>, handshake);
    QFETCH(int, storedDb);

    ScriptedPeer peer;
    QVERIFY(peer.start());
    // A reply to AUTH is ready in every row, so an AUTH that should not be sent shows up in the
    // list of commands and not as a time-out.
    peer.setReply("AUTH", resp("+OK"));
    peer.setReply("SELECT", resp("+OK"));
    Context context(qz_redis_create("127.0.0.1", peer.port(),
                                    password.isNull() ? nullptr : password.toUtf8().constData(), db, 1000));
    QVERIFY(context);
    QVERIFY(qz_redis_is_connected(context.get()));
    QCOMPARE(peer.commands(), handshake);
    QCOMPARE(qz_redis_db(context.get()), storedDb);
    // A password given as nullptr reads back as an empty string.
    QCOMPARE(QString::fromUtf8(qz_redis_password(context.get())), password.isNull() ? QString("") : password);
    QCOMPARE(causeOf(context.get()), QString());
}

void TestQzRedis::createWithDefaultPort()
{
    // Nothing is required to listen on 6379: whatever the outcome, the
    // context must have aimed there and at localhost.
    Context context(qz_redis_create(nullptr, 0, nullptr, 0, 200));
    QVERIFY(context);
    // Port 0 stands for 6379, and a null host for localhost.
    QCOMPARE(qz_redis_port(context.get()), 6379u);
    QCOMPARE(QString::fromUtf8(qz_redis_host(context.get())), QStringLiteral("localhost"));
    if (!qz_redis_is_connected(context.get()))
        QVERIFY(!causeOf(context.get()).isEmpty());
}

void TestQzRedis::connectTimeoutBoundsTheHandshake_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("expectedMs");

    QTest::newRow("0 means 1000 ms") << 0 << 1000;
    QTest::newRow("negative means 1000 ms") << -7 << 1000;
    QTest::newRow("300 ms") << 300 << 300;
    QTest::newRow("1500 ms: seconds and microseconds") << 1500 << 1500;
}

// The peer accepts but never answers SELECT, so only the client's time-out can end the call. The
// upper limit stays below the 6000 ms after which the peer hangs up (1500 + 3000 = 4500), so that
// hang-up cannot pass for the time-out.
void TestQzRedis::connectTimeoutBoundsTheHandshake()
{
    QFETCH(int, timeout);
    QFETCH(int, expectedMs);

    ScriptedPeer peer;  // accepts, never answers SELECT
    QVERIFY(peer.start());
    QElapsedTimer timer;
    timer.start();
    Context context(qz_redis_create("127.0.0.1", peer.port(), nullptr, 0, timeout));
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!qz_redis_is_connected(context.get()));
    QVERIFY2(elapsed >= expectedMs - 50, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < expectedMs + 3000, qPrintable(QString::number(elapsed)));
}

// Reads the option from the socket itself, which is found by the server's port; the context is the
// only connection to it in this process.
void TestQzRedis::connectionHasKeepAlive()
{
    Context context = connectTo(m_server);
    QVERIFY(qz_redis_is_connected(context.get()));
    QCOMPARE(keepAliveOfSocketTo(m_server.port()), 1);
}

void TestQzRedis::authenticationAgainstServer_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QByteArrayList>("failingCommand");

    // failingCommand is the command of the handshake that the server refuses. Without a password
    // no AUTH is sent, and the SELECT that follows is the one refused.
    QTest::newRow("right password") << QString("s3cret-pass") << true << QByteArrayList();
    QTest::newRow("wrong password") << QString("wrong-guess") << false << QByteArrayList{"AUTH", "wrong-guess"};
    QTest::newRow("no password") << QString() << false << QByteArrayList{"SELECT", "0"};
}

void TestQzRedis::authenticationAgainstServer()
{
    QFETCH(QString, password);
    QFETCH(bool, connected);
    QFETCH(QByteArrayList, failingCommand);

    QString expectedCause;
    if (!failingCommand.isEmpty()) {
        // Asks the server for its own wording, as the text of these errors depends on the server
        // in use. The leading minus only marks an error and is not part of the cause.
        const QByteArray line = rawReplyLine(m_secured.port(), failingCommand);
        QVERIFY2(line.startsWith('-'), line.constData());
        expectedCause = QString::fromUtf8(line.mid(1));
    }
    Context context = connectTo(m_secured, password);
    QVERIFY(context);
    QCOMPARE(qz_redis_is_connected(context.get()), connected);
    const QString cause = causeOf(context.get());
    QCOMPARE(cause, expectedCause);
    // The cause can end up in logs, so it may not repeat the password that was tried.
    if (!password.isEmpty())
        QVERIFY(!cause.contains(password));
    Reply reply(qz_redis_command(context.get(), "SET %s %s", "k", "v"));
    QCOMPARE(reply != nullptr, connected);
    // Asked over a separate connection: the key exists only if the command really reached the
    // server, so a failed login must not have let it through.
    QCOMPARE(m_secured.cli({"EXISTS", "k"}), connected ? QStringLiteral("1") : QStringLiteral("0"));
    // init() empties only the open server, so the key has to go here.
    m_secured.cli({"FLUSHALL"});
}

void TestQzRedis::handshakeReplies_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("authReply");
    QTest::addColumn<QByteArray>("selectReply");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("cause");
    // Shows where the handshake stopped: 1 means that nothing was sent after the first command.
    QTest::addColumn<int>("commandsSeen");

    const QString pw = QStringLiteral("pw");
    const QByteArray ok = resp("+OK");
    const QByteArray close = ScriptedPeer::closeConnection();
    // The status is compared without regard to case.
    QTest::newRow("SELECT ok in lower case") << QString() << QByteArray() << resp("+ok") << true << QString() << 1;
    QTest::newRow("SELECT Ok in mixed case") << QString() << QByteArray() << resp("+Ok") << true << QString() << 1;
    QTest::newRow("SELECT error") << QString() << QByteArray() << resp("-ERR DB index is out of range") << false
                                  << QString("ERR DB index is out of range") << 1;
    // SELECT succeeds only with the status OK. Other answers fail as well, but only an error reply
    // supplies a cause, so the cause stays empty here.
    QTest::newRow("SELECT other status") << QString() << QByteArray() << resp("+QUEUED") << false << QString() << 1;
    QTest::newRow("SELECT integer") << QString() << QByteArray() << resp(":1") << false << QString() << 1;
    QTest::newRow("SELECT OK as a string, not a status")
        << QString() << QByteArray() << resp("$2\r\nOK") << false << QString() << 1;
    QTest::newRow("SELECT without reply") << QString() << QByteArray() << close << false << QString() << 1;
    QTest::newRow("AUTH error stops before SELECT")
        << pw << resp("-ERR invalid password") << ok << false << QString("ERR invalid password") << 1;
    QTest::newRow("AUTH without reply") << pw << close << ok << false << QString() << 1;
    // AUTH is judged less strictly than SELECT: anything but an error or a missing reply lets the
    // handshake go on.
    QTest::newRow("AUTH other reply accepted") << pw << resp(":0") << ok << true << QString() << 2;
    QTest::newRow("AUTH ok, SELECT error")
        << pw << ok << resp("-NOAUTH nope") << false << QString("NOAUTH nope") << 2;
}

void TestQzRedis::handshakeReplies()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, authReply);
    QFETCH(QByteArray, selectReply);
    QFETCH(bool, connected);
    QFETCH(QString, cause);
    QFETCH(int, commandsSeen);

    ScriptedPeer peer;
    QVERIFY(peer.start());
    if (!authReply.isEmpty())
        peer.setReply("AUTH", authReply);
    peer.setReply("SELECT", selectReply);
    peer.setReply("PING", resp("+PONG"));
    // The null password of the SELECT rows arrives as an empty string, which means no AUTH.
    Context context(qz_redis_create("127.0.0.1", peer.port(), qPrintable(password), 0, 1000));
    QCOMPARE(qz_redis_is_connected(context.get()), connected);
    QCOMPARE(causeOf(context.get()), cause);
    QCOMPARE(peer.commands().size(), commandsSeen);
    // A successful handshake must leave the connection ready for use, with no reply left over.
    if (connected) {
        Reply reply(qz_redis_command(context.get(), "PING"));
        QVERIFY(reply);
        QCOMPARE(QString(qz_redis_reply_str(reply.get())), QStringLiteral("PONG"));
    }
}

// An attempt that ends without any reply has no new cause to give, so the earlier one stays
// readable.
void TestQzRedis::handshakeWithoutReplyKeepsPreviousCause()
{
    ScriptedPeer peer;
    QVERIFY(peer.start());
    peer.setReply("SELECT", resp("-ERR first failure"));
    Context context(qz_redis_create("127.0.0.1", peer.port(), nullptr, 0, 1000));
    QCOMPARE(causeOf(context.get()), QStringLiteral("ERR first failure"));

    peer.setReply("SELECT", ScriptedPeer::closeConnection());
    // Calling connect directly ignores the reconnect interval: the clock has not moved, yet the
    // peer counts a second connection.
    QVERIFY(!qz_redis_connect(context.get()));
    QCOMPARE(causeOf(context.get()), QStringLiteral("ERR first failure"));
    QCOMPARE(peer.connections(), 2);

    // A successful attempt made directly does not clear the cause.
    peer.setReply("SELECT", resp("+OK"));
    // This differs from a reconnect made on behalf of a command, after which the cause is empty.
    QVERIFY(qz_redis_connect(context.get()));
    QCOMPARE(causeOf(context.get()), QStringLiteral("ERR first failure"));
}

// Nothing listens on the port, so the system refuses at once. The caller still gets a context that
// remembers its target, and can connect later.
void TestQzRedis::unreachableServer()
{
    const quint16 port = RedisServer::freePort();
    Context context(qz_redis_create("127.0.0.1", port, nullptr, 0, 500));
    QVERIFY(context);
    QVERIFY(!qz_redis_is_connected(context.get()));
    QCOMPARE(causeOf(context.get()), QString::fromUtf8(strerror(ECONNREFUSED)));
    QCOMPARE(qz_redis_port(context.get()), unsigned(port));
}

void TestQzRedis::connectFailureLogLine_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("cause");  // null: no log line

    // Only the start of the cause is compared, as the rest of the wording is up to the server.
    QTest::newRow("wrong password") << "wrong-guess" << true << "WRONGPASS";
    QTest::newRow("refused") << "" << false << QString::fromUtf8(strerror(ECONNREFUSED));
    QTest::newRow("connected") << "s3cret-pass" << true << QString();
}

void TestQzRedis::connectFailureLogLine()
{
    QFETCH(QString, password);
    QFETCH(bool, reachable);
    QFETCH(QString, cause);

    QList<LogLine> lines;
    // The hook is set before logging is enabled and removed before lines goes out of scope, so it
    // never writes to a list that is gone.
    qz_log_set_hook(recordLog, &lines, QZ_LOG_DEBUG);
    qz_log_enable();
    const quint16 port = reachable ? m_secured.port() : RedisServer::freePort();
    Context context(qz_redis_create("127.0.0.1", port, qPrintable(password), 0, 1000));
    // Logging stops right after the attempt, so the list holds the lines of that one connection
    // and nothing from the checks.
    qz_log_disable();
    qz_log_set_hook(nullptr, nullptr, QZ_LOG_DEBUG);

    if (cause.isNull()) {
        QCOMPARE(lines.size(), 0);
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.at(0).file, QStringLiteral("base/qz_redis"));
    QCOMPARE(lines.at(0).function, QStringLiteral("qz_redis_connect"));
    QCOMPARE(lines.at(0).level, int(QZ_LOG_WARN));
    // The message is compared letter for letter, so a change to the client's log text has to be
    // made here too.
    const QString prefix = QStringLiteral("redis:127.0.0.1:%1 connect faluse cause:").arg(port);
    QCOMPARE(lines.at(0).message, prefix + causeOf(context.get()));
    QVERIFY2(causeOf(context.get()).startsWith(cause), qPrintable(causeOf(context.get())));
    QVERIFY(!lines.at(0).message.contains(QStringLiteral("wrong-guess")));
}

// ---------------------------------------------------------------------------
// Commands

void TestQzRedis::commandArgumentsReachServerIntact_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("stored");

    QTest::newRow("text with blanks is one argument") << 0 << QByteArray("hello  big world");
    QTest::newRow("UTF-8 text") << 0 << QByteArray("更新 配置");
    // The length is given because the text contains a NUL, at which the constructor would
    // otherwise stop. The seven bytes also include a line end and a byte that is not valid UTF-8.
    QTest::newRow("binary with NUL and line ends") << 1 << QByteArray("a\0b\r\nc\xff", 7);
    // An argument of length 0 must still be sent as an argument, or SET would be one short.
    QTest::newRow("empty binary") << 1 << QByteArray();
    QTest::newRow("int") << 2 << QByteArray("-42");
    // This is 2 to the power of 53 plus 1, which a double cannot hold, so a detour through
    // floating point would show.
    QTest::newRow("long long") << 3 << QByteArray("9007199254740993");
}

// kind picks the format for the value. The key contains a blank in each case, so it also checks
// that %s yields one argument whatever the text holds.
void TestQzRedis::commandArgumentsReachServerIntact()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, stored);

    Context context = connectTo(m_server);
    Reply reply;
    switch (kind) {
    case 0:
        reply.reset(qz_redis_command(context.get(), "SET %s %s", "the key", stored.constData()));
        break;
    case 1:
        // %b takes a pointer and a size_t. The cast matters: in a variable argument list an int
        // would not be converted.
        reply.reset(qz_redis_command(context.get(), "SET %s %b", "the key", stored.constData(), size_t(stored.size())));
        break;
    case 2:
        reply.reset(qz_redis_command(context.get(), "SET %s %d", "the key", stored.toInt()));
        break;
    default:
        reply.reset(qz_redis_command(context.get(), "SET %s %lld", "the key", stored.toLongLong()));
        break;
    }
    QVERIFY(reply);
    QCOMPARE(reply->type, REDIS_REPLY_STATUS);
    // Counts bytes on the server's side, independently of how the client reads them back.
    QCOMPARE(m_server.cli({"STRLEN", "the key"}), QString::number(stored.size()));
    Reply back(qz_redis_command(context.get(), "GET %s", "the key"));
    QVERIFY(back);
    QCOMPARE(back->type, REDIS_REPLY_STRING);
    // Uses len and not the terminator, since the value may contain NUL bytes.
    QCOMPARE(QByteArray(back->str, int(back->len)), stored);
}

// An error from the server is an ordinary reply: it is returned to the caller, the connection
// stays up and no cause is recorded. Only a broken connection gives a null reply.
void TestQzRedis::errorRepliesAreReplies()
{
    Context context = connectTo(m_server);
    m_server.cli({"SET", "text", "abc"});
    Reply reply(qz_redis_command(context.get(), "INCR %s", "text"));
    QVERIFY(reply);
    QCOMPARE(reply->type, REDIS_REPLY_ERROR);
    QCOMPARE(QString(qz_redis_reply_str(reply.get())), QStringLiteral("ERR value is not an integer or out of range"));
    QVERIFY(qz_redis_is_connected(context.get()));
    QCOMPARE(causeOf(context.get()), QString());
}

void TestQzRedis::replyText_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("type");
    // Only strings, statuses and errors carry text; for integers, nil and arrays the result must
    // be a null pointer and not an empty string.
    QTest::addColumn<QString>("text");  // null: no text

    QTest::newRow("string") << "GET s" << REDIS_REPLY_STRING << "value";
    QTest::newRow("status") << "PING" << REDIS_REPLY_STATUS << "PONG";
    QTest::newRow("error") << "INCR s" << REDIS_REPLY_ERROR << "ERR value is not an integer or out of range";
    QTest::newRow("integer") << "EXISTS s" << REDIS_REPLY_INTEGER << QString();
    QTest::newRow("nil") << "GET missing" << REDIS_REPLY_NIL << QString();
    QTest::newRow("array") << "KEYS s" << REDIS_REPLY_ARRAY << QString();
}

void TestQzRedis::replyText()
{
    QFETCH(QString, command);
    QFETCH(int, type);
    QFETCH(QString, text);

    m_server.cli({"SET", "s", "value"});
    Context context = connectTo(m_server);
    // The command serves as the format itself, which works because none of the rows contains a
    // percent sign.
    Reply reply(qz_redis_command(context.get(), command.toUtf8().constData()));
    QVERIFY(reply);
    QCOMPARE(reply->type, type);
    const char *str = qz_redis_reply_str(reply.get());
    QCOMPARE(str == nullptr, text.isNull());
    QCOMPARE(QString::fromUtf8(str), text);
}

// Each of these calls must accept a null context, so callers need no check of their own when no
// connection was set up.
void TestQzRedis::missingContext()
{
    QVERIFY(!qz_redis_command(nullptr, "PING"));
    QVERIFY(!qz_redis_is_connected(nullptr));
    QVERIFY(!qz_redis_connect(nullptr));
    QVERIFY(!redis_check_timeout(nullptr, 10));
    // The count says 3 although there are no texts, so the context has to be checked before the
    // list is read.
    QCOMPARE(qz_redis_pipeline(nullptr, nullptr, nullptr, 3), 0);
    QVERIFY(!qz_redis_reply_str(nullptr));
    char buffer[1024];
    // The buffer starts full of x, so the empty result shows that a terminator was written even
    // without a context.
    memset(buffer, 'x', sizeof buffer);
    QCOMPARE(QString(qz_redis_last_error(nullptr, buffer)), QString());
    qz_redis_free(nullptr);
    qz_redis_free_reply(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Broken connections and the reconnect interval

void TestQzRedis::serverKilledBetweenCommands_data()
{
    QTest::addColumn<bool>("crash");
    QTest::newRow("server killed") << true;
    QTest::newRow("server shut down") << false;
}

void TestQzRedis::stalledServerTimesOut_data()
{
    QTest::addColumn<bool>("stopped");  // SIGSTOP, else CLIENT PAUSE from another connection
    QTest::addColumn<bool>("pipeline");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("expectedMs");
    // The command time-out is never shorter than this minimum: rows that ask for 1000 ms expect
    // the minimum, and the last row, which asks for more, gets what it asked for.
    const int least = QZ_REDIS_MIN_COMMAND_TIMEOUT_MS;
    QTest::newRow("stopped, command") << true << false << 1000 << least;
    QTest::newRow("stopped, pipeline") << true << true << 1000 << least;
    QTest::newRow("paused, command") << false << false << 1000 << least;
    QTest::newRow("paused, pipeline") << false << true << 1000 << least;
    QTest::newRow("stopped, longer own timeout") << true << false << least + 1500 << least + 1500;
}

// A server that holds the connection open but never answers (stopped
// process, long CLIENT PAUSE) costs one command time-out; the connection then
// counts as dead and comes back by the reconnect rule once the server answers.
void TestQzRedis::stalledServerTimesOut()
{
    QFETCH(bool, stopped);
    QFETCH(bool, pipeline);
    QFETCH(int, timeout);
    QFETCH(int, expectedMs);

    // A server of its own, since stopping the shared one would also hold up the commands that
    // init() sends to it.
    RedisServer server;
    REDIS_START(server);
    Context context(qz_redis_create("127.0.0.1", server.port(), nullptr, 0, timeout));
    QVERIFY(qz_redis_is_connected(context.get()));
    QCOMPARE(qz_redis_command_timeout_ms(context.get()), expectedMs);
    // The interval counts from the last connection attempt, which was made at this clock value.
    const int64_t attempt = g_now;

    const qint64 pid = server.pid();
    QVERIFY(pid > 0);
    // If a check fails on the way, the stopped process is still resumed. The guard is declared
    // after the server and so runs before the server is taken down.
    auto resume = qScopeGuard([&] {
        if (stopped)
            ::kill(pid_t(pid), SIGCONT);
    });
    if (stopped)
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    else
        QCOMPARE(server.cli({"CLIENT", "PAUSE", QString::number(expectedMs + 2500), "ALL"}), QStringLiteral("OK"));

    QElapsedTimer timer;
    timer.start();
    if (pipeline) {
        char *texts[2] = {nullptr, nullptr};
        qz_redis_format_command(&texts[0], "SET %s %s", "during", "stall");
        qz_redis_format_command(&texts[1], "GET %s", "during");
        const int read = qz_redis_pipeline(context.get(), texts, nullptr, 2);
        qz_redis_free_command(texts[0]);
        qz_redis_free_command(texts[1]);
        // No reply was read, so the count is 0, although the commands themselves may have been
        // sent.
        QCOMPARE(read, 0);
    } else {
        Reply reply(qz_redis_command(context.get(), "PING"));
        QVERIFY(!reply);
    }
    const qint64 elapsed = timer.elapsed();
    // The wait must come from the time-out and happen only once: two commands in a pipeline may
    // not add up to two waits.
    QVERIFY2(elapsed >= expectedMs - 50 && elapsed < expectedMs + 3000, qPrintable(QString::number(elapsed)));
    QVERIFY(!qz_redis_is_connected(context.get()));
    QCOMPARE(causeOf(context.get()), QStringLiteral("no reply from the server within %1 ms").arg(expectedMs));

    // Dead now: within the interval no command waits again.
    timer.restart();
    Reply skipped(qz_redis_command(context.get(), "PING"));
    QVERIFY(!skipped);
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));

    // From here the process is resumed openly and the result is checked, so the guard is no longer
    // needed.
    resume.dismiss();
    if (stopped)
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
    // redis-cli waits out the rest of a pause.
    QCOMPARE(server.cli({"PING"}), QStringLiteral("PONG"));
    // Exactly ten seconds after the first attempt, the earliest moment at which a command may
    // connect again.
    g_now = attempt + 10;
    Reply again(qz_redis_command(context.get(), "SET %s %s", "after", "stall"));
    QVERIFY(again);
    QVERIFY(qz_redis_is_connected(context.get()));
    QCOMPARE(causeOf(context.get()), QString());
    QCOMPARE(server.cli({"GET", "after"}), QStringLiteral("stall"));
}

// The first command after the loss fails and records a cause. Up to nine seconds after the last
// attempt commands fail without trying, and from ten seconds on the next one reconnects, is
// carried out and clears the cause.
void TestQzRedis::serverKilledBetweenCommands()
{
    QFETCH(bool, crash);

    RedisServer server;
    REDIS_START(server);
    Context context = connectTo(server);
    Reply first(qz_redis_command(context.get(), "SET %s %s", "k", "before"));
    QVERIFY(first);
    const int64_t attempt = g_now;

    if (crash)
        server.kill();
    else
        server.stop();
    // The client learns of the loss only by using the connection; this command is not repeated, as
    // the clock does not allow a new attempt yet.
    Reply broken(qz_redis_command(context.get(), "GET %s", "k"));
    QVERIFY(!broken);
    QVERIFY(!qz_redis_is_connected(context.get()));
    const QString cause = causeOf(context.get());
    QVERIFY(!cause.isEmpty());

    QVERIFY(server.start());
    // Within 10 s of the last attempt nothing is tried, even with the server back.
    g_now = attempt + 9;
    QVERIFY(!Reply(qz_redis_command(context.get(), "GET %s", "k")));
    QVERIFY(!qz_redis_is_connected(context.get()));
    // A command that was skipped must leave the original cause in place, so it can still be read
    // later.
    QCOMPARE(causeOf(context.get()), cause);

    g_now = attempt + 10;
    Reply again(qz_redis_command(context.get(), "SET %s %s", "k", "after"));
    QVERIFY(again);
    QCOMPARE(again->type, REDIS_REPLY_STATUS);
    QVERIFY(qz_redis_is_connected(context.get()));
    QCOMPARE(causeOf(context.get()), QString());
    QCOMPARE(server.cli({"GET", "k"}), QStringLiteral("after"));
}

void TestQzRedis::deadServerCostsNothingWithinInterval()
{
    ScriptedPeer peer;
    QVERIFY(peer.start());
    // The peer accepts the connection but refuses the handshake, so each attempt can be counted in
    // connections().
    peer.setReply("SELECT", resp("-ERR down for maintenance"));
    peer.setReply("PING", resp("+PONG"));
    const int64_t start = g_now;
    Context context(qz_redis_create("127.0.0.1", peer.port(), nullptr, 0, 1000));
    QCOMPARE(peer.connections(), 1);

    // Neither a command nor a pipeline may connect within the interval; the peer's count stays at
    // 1 up to the ninth second.
    for (int offset : {0, 1, 5, 9}) {
        g_now = start + offset;
        QVERIFY(!Reply(qz_redis_command(context.get(), "PING")));
        QCOMPARE(qz_redis_pipeline(context.get(), nullptr, nullptr, 0), 0);
        QCOMPARE(peer.connections(), 1);
        QCOMPARE(causeOf(context.get()), QStringLiteral("ERR down for maintenance"));
    }

    // The second attempt is due now and fails too. It starts a new interval, which counts from
    // this moment and not from the first attempt.
    g_now = start + 10;
    QVERIFY(!Reply(qz_redis_command(context.get(), "PING")));
    QCOMPARE(peer.connections(), 2);

    peer.setReply("SELECT", resp("+OK"));
    // Only nine seconds after the second attempt. The peer would accept by now, but the client
    // must not have asked.
    g_now = start + 19;
    QVERIFY(!Reply(qz_redis_command(context.get(), "PING")));
    QCOMPARE(peer.connections(), 2);

    g_now = start + 20;
    Reply pong(qz_redis_command(context.get(), "PING"));
    QVERIFY(pong);
    QCOMPARE(QString(qz_redis_reply_str(pong.get())), QStringLiteral("PONG"));
    QCOMPARE(peer.connections(), 3);
    QCOMPARE(causeOf(context.get()), QString());
    const QList<QByteArrayList> seen = peer.commands();
    QCOMPARE(seen.last(), QByteArrayList{"PING"});
    QCOMPARE(seen.size(), 4);  // three SELECTs and the one PING that got through
}

// With the clock an hour back, the time since the last attempt is -3600, which is less than 10.
// Taken at face value that would block reconnecting for over an hour, so a negative difference has
// to count as expired.
void TestQzRedis::clockSetBackDoesNotHoldOffReconnect()
{
    ScriptedPeer peer;
    QVERIFY(peer.start());
    peer.setReply("SELECT", resp("-ERR not yet"));
    peer.setReply("PING", resp("+PONG"));
    const int64_t start = g_now;
    Context context(qz_redis_create("127.0.0.1", peer.port(), nullptr, 0, 1000));
    QCOMPARE(peer.connections(), 1);

    peer.setReply("SELECT", resp("+OK"));
    g_now = start - 3600;
    Reply pong(qz_redis_command(context.get(), "PING"));
    QVERIFY(pong);
    QCOMPARE(peer.connections(), 2);
}

// ---------------------------------------------------------------------------
// Trace hook

void TestQzRedis::traceShowsRenderedCommand_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");  // null: the hook is not called

    QTest::newRow("text arguments") << 0 << "SET greeting hello world";
    // A line end counts as printable, so JSON text sent as binary stays readable in the trace.
    QTest::newRow("printable binary") << 1 << "HSET h f {\"a\":\n1}";
    // Bytes that cannot be shown are replaced by their number.
    QTest::newRow("binary bytes") << 2 << "HSET h f <5 bytes>";
    QTest::newRow("integer") << 3 << "EXPIRE k 42";
    QTest::newRow("AUTH password masked") << 4 << "AUTH ******";
    // The command name is matched without regard to case, and each argument is hidden, the user
    // name included.
    QTest::newRow("AUTH user and password masked") << 5 << "auth ****** ******";
    QTest::newRow("empty format") << 6 << QString();
}

void TestQzRedis::traceShowsRenderedCommand()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);

    Context context = connectTo(m_server);
    qz_redis_set_trace_hook(recordTrace, &m_trace);
    const QByteArray printable("{\"a\":\n1}");
    // The explicit length keeps the bytes behind the NUL.
    const QByteArray binary("\x01\x00\x02\x03\x04", 5);
    Reply reply;
    switch (kind) {
    case 0:
        reply.reset(qz_redis_command(context.get(), "SET %s %s", "greeting", "hello world"));
        break;
    case 1:
        reply.reset(qz_redis_command(context.get(), "HSET h f %b", printable.constData(), size_t(printable.size())));
        break;
    case 2:
        reply.reset(qz_redis_command(context.get(), "HSET h f %b", binary.constData(), size_t(binary.size())));
        break;
    case 3:
        reply.reset(qz_redis_command(context.get(), "EXPIRE k %d", 42));
        break;
    case 4:
        // The shared server has no password, so the reply does not matter here; only the trace
        // text is checked.
        reply.reset(qz_redis_command(context.get(), "AUTH %s", "hunter2"));
        break;
    case 5:
        reply.reset(qz_redis_command(context.get(), "auth %s %s", "admin", "hunter2"));
        break;
    default:
        // An empty format gives no command: nothing is traced or sent, and the connection stays
        // usable.
        reply.reset(qz_redis_command(context.get(), ""));
        QVERIFY(!reply);
        QVERIFY(qz_redis_is_connected(context.get()));
        break;
    }
    QMutexLocker locker(&m_trace.mutex);
    if (expected.isNull()) {
        QCOMPARE(m_trace.entries.size(), 0);
        return;
    }
    QCOMPARE(m_trace.entries.size(), 1);
    QCOMPARE(m_trace.entries.at(0).first, context.get());
    QCOMPARE(m_trace.entries.at(0).second, expected);
    // Checked on its own as well, so the password cannot slip in through a later change to the
    // expected texts.
    QVERIFY(!m_trace.entries.at(0).second.contains(QStringLiteral("hunter2")));
}

void TestQzRedis::traceRunsOutsideTheLock()
{
    Context context = connectTo(m_server);
    qz_redis_context *raw = context.get();
    bool otherThreadGotThrough = false;
    // Declared outside the callback because the thread may still be running when the wait in there
    // times out.
    std::unique_ptr<QThread> other;
    m_trace.during = [&] {
        // Another thread needs the context's lock; if the hook ran under it,
        // that thread could not finish while the hook waits.
        other.reset(QThread::create([raw] { qz_redis_is_connected(raw); }));
        other->start();
        // If the hook ran under the lock, this would give up after three seconds and return false,
        // so the test fails instead of hanging.
        otherThreadGotThrough = other->wait(3000);
    };
    qz_redis_set_trace_hook(recordTrace, &m_trace);
    Reply reply(qz_redis_command(raw, "PING"));
    QVERIFY(reply);
    // By now the command has released the lock, so the thread can finish in either case, and it
    // must do so before it is destroyed.
    other->wait();
    QVERIFY(otherThreadGotThrough);

    // The hook is also called, first of all, for a missing context.
    m_trace.during = nullptr;
    QVERIFY(!qz_redis_command(nullptr, "GET %s", "k"));
    QMutexLocker locker(&m_trace.mutex);
    QCOMPARE(m_trace.entries.size(), 2);
    // A missing context is traced as null, with the command text rendered as usual.
    QCOMPARE(m_trace.entries.at(1).first, nullptr);
    QCOMPARE(m_trace.entries.at(1).second, QStringLiteral("GET k"));
}

// The password is sent twice, at the first connection and at the reconnect, but the handshake must
// not reach the hook. Just the two PINGs appear, the first of them although it failed.
void TestQzRedis::traceNeverShowsConnectionPassword()
{
    qz_redis_set_trace_hook(recordTrace, &m_trace);
    const int64_t start = g_now;
    Context context = connectTo(m_secured, QStringLiteral("s3cret-pass"));
    QVERIFY(qz_redis_is_connected(context.get()));
    m_secured.kill();
    QVERIFY(!Reply(qz_redis_command(context.get(), "PING")));
    // Brings the shared server back, as later tests need it.
    QVERIFY(m_secured.start());
    g_now = start + 10;
    QVERIFY(Reply(qz_redis_command(context.get(), "PING")));
    const QStringList texts = m_trace.texts();
    QCOMPARE(texts, QStringList({"PING", "PING"}));
    QVERIFY(!causeOf(context.get()).contains(QStringLiteral("s3cret")));
}

void TestQzRedis::formatCommandTracesWithoutContext()
{
    qz_redis_set_trace_hook(recordTrace, &m_trace);
    char *text = nullptr;
    // Returns the length of the wire form and puts the text in a buffer that
    // qz_redis_free_command() releases.
    const int length = qz_redis_format_command(&text, "hset cti_phoneattribution %s %s", "1390000", "北京 移动");
    QVERIFY(text);
    // Lengths count bytes and not characters: the last argument has four Chinese characters of
    // three bytes each and a blank, which makes 13.
    const QByteArray expected("*4\r\n$4\r\nhset\r\n$20\r\ncti_phoneattribution\r\n$7\r\n1390000\r\n$13\r\n北京 移动\r\n");
    QCOMPARE(QByteArray(text, length), expected);
    qz_redis_free_command(text);

    text = nullptr;
    QVERIFY(qz_redis_format_command(&text, "AUTH %s", "hunter2") > 0);
    qz_redis_free_command(text);

    QMutexLocker locker(&m_trace.mutex);
    QCOMPARE(m_trace.entries.size(), 2);
    QCOMPARE(m_trace.entries.at(0).first, nullptr);
    QCOMPARE(m_trace.entries.at(0).second, QStringLiteral("hset cti_phoneattribution 1390000 北京 移动"));
    // Masking applies to the trace only, and it works here just as it does for commands that are
    // sent at once.
    QCOMPARE(m_trace.entries.at(1).second, QStringLiteral("AUTH ******"));
}

// ---------------------------------------------------------------------------
// Pipelines

void TestQzRedis::pipelineSendsAll_data()
{
    QTest::addColumn<bool>("withLengths");
    QTest::addColumn<int>("count");

    // Without lengths each text ends at its terminator, which suffices here because none of the
    // commands contains a NUL.
    QTest::newRow("zero-terminated texts") << false << 500;
    QTest::newRow("texts with lengths") << true << 500;
    QTest::newRow("one command") << true << 1;
}

// The result is the number of replies read. It must equal the number of commands even if one of
// them fails on the server.
void TestQzRedis::pipelineSendsAll()
{
    QFETCH(bool, withLengths);
    QFETCH(int, count);

    Context context = connectTo(m_server);
    std::vector<char *> texts;
    std::vector<int> lengths;
    m_server.cli({"SET", "text", "abc"});
    for (int i = 0; i < count; ++i) {
        char *text = nullptr;
        int length = 0;
        // Command 250 of 500 increments a text, which the server answers with an error. With a
        // single command this is left out, as 1 / 2 = 0 would pick the only one.
        if (i == count / 2 && count > 1)
            length = qz_redis_format_command(&text, "INCR %s", "text");  // error replies count too
        else
            length = qz_redis_format_command(&text, "HSET %s %s %d", "pipe", qPrintable(QString::number(i)), i * 3);
        QVERIFY(length > 0);
        texts.push_back(text);
        lengths.push_back(length);
    }
    const int read = qz_redis_pipeline(context.get(), texts.data(), withLengths ? lengths.data() : nullptr, count);
    // The pipeline does not take over the texts; the caller frees them after the call.
    for (char *text : texts)
        qz_redis_free_command(text);
    QCOMPARE(read, count);
    // One of the 500 commands was the INCR, so the hash has 499 fields.
    QCOMPARE(m_server.cli({"HLEN", "pipe"}), QString::number(count > 1 ? count - 1 : count));
    QCOMPARE(m_server.cli({"HGET", "pipe", "0"}), QStringLiteral("0"));
    QCOMPARE(m_server.cli({"HGET", "pipe", QString::number(count - 1)}), QString::number((count - 1) * 3));
    // The connection is in step after the pipeline.
    Reply reply(qz_redis_command(context.get(), "HGET pipe %d", 0));
    // A reply left unread by the pipeline would be returned here in place of the right one.
    QVERIFY(reply);
    QCOMPARE(QString(qz_redis_reply_str(reply.get())), QStringLiteral("0"));
}

// An empty text ends the list: the command before it is sent and counted, the one behind it is not
// sent at all.
void TestQzRedis::pipelineStopsAtEmptyText()
{
    Context context = connectTo(m_server);
    char *first = nullptr;
    char *third = nullptr;
    qz_redis_format_command(&first, "SET %s %s", "a", "1");
    qz_redis_format_command(&third, "SET %s %s", "c", "3");
    char empty[] = "";
    char *texts[] = {first, empty, third};
    QCOMPARE(qz_redis_pipeline(context.get(), texts, nullptr, 3), 1);
    qz_redis_free_command(first);
    qz_redis_free_command(third);
    // redis-cli prints a missing value as an empty line, so this shows that a was set and c was
    // not.
    QCOMPARE(m_server.cli({"MGET", "a", "c"}), QStringLiteral("1\n"));
    QVERIFY(Reply(qz_redis_command(context.get(), "PING")));
}

void TestQzRedis::pipelineOnDeadConnection()
{
    RedisServer server;
    REDIS_START(server);
    Context context = connectTo(server);
    const int64_t start = g_now;
    server.kill();
    // This failing command is what marks the connection as dead; until then the client has not
    // noticed the loss.
    QVERIFY(!Reply(qz_redis_command(context.get(), "PING")));
    QVERIFY(server.start());

    char *text = nullptr;
    qz_redis_format_command(&text, "SET %s %s", "k", "v");
    // Halfway through the interval the pipeline returns 0 and sends nothing, which the missing key
    // confirms.
    g_now = start + 5;
    QCOMPARE(qz_redis_pipeline(context.get(), &text, nullptr, 1), 0);
    QCOMPARE(server.cli({"EXISTS", "k"}), QStringLiteral("0"));
    g_now = start + 10;
    // The same text is used again, since the refused call left it untouched.
    QCOMPARE(qz_redis_pipeline(context.get(), &text, nullptr, 1), 1);
    qz_redis_free_command(text);
    QCOMPARE(server.cli({"GET", "k"}), QStringLiteral("v"));
}

void TestQzRedis::pipelineSurvivesServerDeath()
{
    // The server sleeps on the first command while the rest of a large
    // pipeline fills the socket buffers, so the client is still writing
    // when the server dies. Writing to the dead connection must not end
    // the process with SIGPIPE.
    RedisServer::Options options;
    // Needed for DEBUG SLEEP, which keeps the server from reading.
    options.debugCommand = true;
    RedisServer server(options);
    REDIS_START(server);
    DefaultSigpipe sigpipe;
    // A command time-out far beyond the sleep: the pipeline must still be
    // writing when the server dies.
    Context context(qz_redis_create(qPrintable(server.host()), server.port(), nullptr, 0, 600000));
    QVERIFY(qz_redis_is_connected(context.get()));
    const int64_t start = g_now;

    // The values alone come to 30 million bytes, more than the socket buffers are expected to
    // take, so the client has to wait in the middle of writing.
    const int count = 150000;
    const QByteArray value(200, 'v');
    std::vector<char *> texts;
    texts.reserve(count);
    char *text = nullptr;
    // The sleep of 60 seconds is longer than the 50 seconds allowed below for data to pile up, so
    // the server cannot wake and read it too early.
    qz_redis_format_command(&text, "DEBUG SLEEP %d", 60);
    texts.push_back(text);
    for (int i = 1; i < count; ++i) {
        qz_redis_format_command(&text, "SET key:%d %b", i, value.constData(), size_t(value.size()));
        texts.push_back(text);
    }

    // Stays -1 until the pipeline has returned, so a sender that never finished cannot look like a
    // result of 0.
    std::atomic<int> read{-1};
    std::unique_ptr<QThread> sender(
        QThread::create([&] { read = qz_redis_pipeline(context.get(), texts.data(), nullptr, count); }));
    sender->start();
    // Whatever fails below, the sender ends (the server dies) before the
    // texts and the context it uses go away.
    auto joinSender = qScopeGuard([&] {
        server.kill();
        sender->wait();
        for (char *t : texts)
            qz_redis_free_command(t);
    });
    // Unread bytes mean that the server is asleep and data is queuing up, which is the moment to
    // kill it.
    QTRY_VERIFY_WITH_TIMEOUT(unreadBytesAtServer(server.port()) > 0, 50000);
    server.kill();
    QVERIFY(sender->wait(30000));

    // The pipeline must return with fewer replies than commands, since the server died before it
    // could work through them.
    QVERIFY2(read >= 0 && read < count, qPrintable(QString::number(read)));
    QVERIFY(!qz_redis_is_connected(context.get()));
    const QString cause = causeOf(context.get());
    QVERIFY2(brokenConnectionReasons().contains(cause), qPrintable(cause));

    QVERIFY(server.start());
    // After the interval the same context has to work again, so the broken pipeline may leave no
    // half-written data behind.
    g_now = start + 10;
    Reply reply(qz_redis_command(context.get(), "SET %s %s", "alive", "yes"));
    QVERIFY(reply);
    QCOMPARE(server.cli({"GET", "alive"}), QStringLiteral("yes"));
    QCOMPARE(causeOf(context.get()), QString());
}

void TestQzRedis::largeWriteToDeadServer_data()
{
    QTest::addColumn<bool>("pipeline");
    QTest::newRow("one large command") << false;
    QTest::newRow("large pipeline") << true;
}

void TestQzRedis::largeWriteToDeadServer()
{
    // The server is gone before the write starts: the first part of the
    // write is answered with a reset and every later part meets EPIPE.
    QFETCH(bool, pipeline);

    RedisServer server;
    REDIS_START(server);
    DefaultSigpipe sigpipe;
    Context context = connectTo(server);
    QVERIFY(qz_redis_is_connected(context.get()));
    const int64_t start = g_now;
    server.kill();

    // Eight megabytes do not fit into one write, so there is a later part that meets the dead
    // connection.
    const QByteArray value(8 * 1024 * 1024, 'a');
    if (pipeline) {
        const int count = 40000;
        std::vector<char *> texts;
        for (int i = 0; i < count; ++i) {
            char *text = nullptr;
            // Only the first 200 bytes of value are used; 40000 commands give about the same total
            // as the one large command.
            qz_redis_format_command(&text, "SET key:%d %b", i, value.constData(), size_t(200));
            texts.push_back(text);
        }
        QCOMPARE(qz_redis_pipeline(context.get(), texts.data(), nullptr, count), 0);
        for (char *text : texts)
            qz_redis_free_command(text);
    } else {
        QVERIFY(!Reply(qz_redis_command(context.get(), "SET %s %b", "audio", value.constData(), size_t(value.size()))));
    }
    QVERIFY(!qz_redis_is_connected(context.get()));
    const QString cause = causeOf(context.get());
    QVERIFY2(brokenConnectionReasons().contains(cause), qPrintable(cause));

    QVERIFY(server.start());
    g_now = start + 10;
    // Sends the large value once more, now to a live server, so the size itself is shown not to be
    // the cause of the failure.
    QVERIFY(Reply(qz_redis_command(context.get(), "SET %s %b", "audio", value.constData(), size_t(value.size()))));
    QCOMPARE(server.cli({"STRLEN", "audio"}), QString::number(value.size()));
}

// ---------------------------------------------------------------------------
// Default context and its helpers

namespace {
// Counts the connections the server sees, which tells from outside whether a context was really
// freed.
int clientsOf(const RedisServer &server)
{
    // CLIENT LIST includes the redis-cli connection asking.
    return server.cli({"CLIENT", "LIST"}).split('\n', Qt::SkipEmptyParts).size() - 1;
}
} // namespace

void TestQzRedis::defaultContextReplacement()
{
    QCOMPARE(qz_redis_default(), nullptr);
    // release() gives up ownership, as the default slot frees the context itself when it is
    // replaced or cleared.
    qz_redis_context *first = connectTo(m_server).release();
    qz_redis_set_default(first);
    QCOMPARE(qz_redis_default(), first);
    QCOMPARE(clientsOf(m_server), 1);

    // Installing the same context again keeps it usable.
    qz_redis_set_default(first);
    QCOMPARE(qz_redis_default(), first);
    QCOMPARE(qz_redis_command_integer(-1, "INCR %s", "n"), int64_t(1));

    qz_redis_context *second = connectTo(m_server).release();
    QCOMPARE(clientsOf(m_server), 2);
    qz_redis_set_default(second);
    QCOMPARE(qz_redis_default(), second);
    // The server notices a closed connection a little later, so the count is polled rather than
    // read once.
    QTRY_COMPARE(clientsOf(m_server), 1);  // the first one was freed
    QCOMPARE(qz_redis_command_integer(-1, "INCR %s", "n"), int64_t(2));

    qz_redis_set_default(nullptr);
    QCOMPARE(qz_redis_default(), nullptr);
    QTRY_COMPARE(clientsOf(m_server), 0);
}

// Only a string reply is returned, and an empty string counts as one. In the other cases the
// result is a copy of the fallback, or null when there is none.
void TestQzRedis::commandString_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fallback");  // null: none
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<QString>("expected");  // null: none

    QTest::newRow("string reply") << "GET s" << QString() << true << "stored value";
    QTest::newRow("string reply beats fallback") << "GET s" << "fb" << true << "stored value";
    QTest::newRow("empty string reply") << "GET empty" << "fb" << true << "";
    QTest::newRow("nil without fallback") << "GET missing" << QString() << true << QString();
    QTest::newRow("nil with fallback") << "GET missing" << "fb" << true << "fb";
    QTest::newRow("status is not a string") << "PING" << "fb" << true << "fb";
    QTest::newRow("error is not a string") << "INCR s" << QString() << true << QString();
    QTest::newRow("integer is not a string") << "EXISTS s" << "fb" << true << "fb";
    QTest::newRow("no default context") << "GET s" << "fb" << false << "fb";
}

void TestQzRedis::commandString()
{
    QFETCH(QString, command);
    QFETCH(QString, fallback);
    QFETCH(bool, withDefault);
    QFETCH(QString, expected);

    m_server.cli({"SET", "s", "stored value"});
    m_server.cli({"SET", "empty", ""});
    if (withDefault)
        qz_redis_set_default(connectTo(m_server).release());
    const QByteArray fallbackBytes = fallback.toUtf8();
    // A null QString becomes a null pointer, so "no fallback" stays different from an empty one.
    const char *fallbackText = fallback.isNull() ? nullptr : fallbackBytes.constData();
    const QByteArray commandBytes = command.toUtf8();
    char *result = qz_redis_command_string(fallbackText, commandBytes.constData());
    QCOMPARE(result == nullptr, expected.isNull());
    QCOMPARE(QString::fromUtf8(result), expected);
    if (result && fallbackText)
        QVERIFY(result != fallbackText);  // always a copy of its own
    // The caller owns the result and frees it with free(), which also accepts the null of the rows
    // without one.
    free(result);
}

void TestQzRedis::commandInteger_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<qint64>("expected");

    // 12 + 5000000000 does not fit into 32 bits, so a result cut short on the way would show.
    QTest::newRow("integer reply") << "INCRBY n 5000000000" << true << Q_INT64_C(5000000012);
    QTest::newRow("negative integer") << "DECRBY n 20" << true << Q_INT64_C(-8);
    // The value consists of digits, but the reply is a string and is not converted, so the
    // fallback is returned.
    QTest::newRow("digits as a string reply") << "GET n" << true << Q_INT64_C(-77);
    QTest::newRow("error reply") << "INCR s" << true << Q_INT64_C(-77);
    QTest::newRow("nil reply") << "GET missing" << true << Q_INT64_C(-77);
    QTest::newRow("no default context") << "INCR n" << false << Q_INT64_C(-77);
}

void TestQzRedis::commandInteger()
{
    QFETCH(QString, command);
    QFETCH(bool, withDefault);
    QFETCH(qint64, expected);

    // init() has emptied the server, so each row starts from 12 again and the rows do not affect
    // each other.
    m_server.cli({"SET", "n", "12"});
    m_server.cli({"SET", "s", "text"});
    if (withDefault)
        qz_redis_set_default(connectTo(m_server).release());
    QCOMPARE(qint64(qz_redis_command_integer(-77, command.toUtf8().constData())), expected);
}

// Sending a command and reading its reply must be one step under the context's lock. The two
// commands have different reply types, so a thread that got another's reply would see the wrong
// type or text.
void TestQzRedis::sharedContextAcrossThreads()
{
    Context context = connectTo(m_server);
    qz_redis_context *raw = context.get();
    std::atomic<int> wrongReplies{0};
    auto work = [raw, &wrongReplies] {
        for (int i = 0; i < 1500; ++i) {
            Reply reply(qz_redis_command(raw, "INCR %s", "counter"));
            if (!reply || reply->type != REDIS_REPLY_INTEGER)
                ++wrongReplies;
            Reply text(qz_redis_command(raw, "GET %s", "fixed"));
            if (!text || text->type != REDIS_REPLY_STRING || QByteArray(text->str) != "same")
                ++wrongReplies;
        }
    };
    // Set before the threads start, so no GET can find the key missing.
    m_server.cli({"SET", "fixed", "same"});
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back(QThread::create(work));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(wrongReplies.load(), 0);
    // Three threads with 1500 increments each: 4500 when none is lost or sent twice.
    QCOMPARE(m_server.cli({"GET", "counter"}), QStringLiteral("4500"));
}

// Creates a core application without a GUI, enough for the sockets, timers and threads used here.
QTEST_GUILESS_MAIN(TestQzRedis)
#include "tst_qz_redis.moc"
