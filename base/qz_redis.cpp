#define QZ_LOG_SOURCE "base/qz_redis"

#include "qz_redis.h"

#include "qz_log.h"
#include "qz_memory.h"
#include "qz_util.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <sys/time.h>

struct qz_redis_context {
    char host[256];
    uint16_t port;
    char password[256];
    int db;
    int timeout_ms;
    char cause[1024];
    redisContext *connection;
    qz_mutex lock;
    int64_t last_attempt;
};

namespace {

const int kReconnectInterval = 10;
const char kMaskedSecret[] = "******";

qz_redis_context *g_default = nullptr;
qz_redis_trace_fn g_trace_hook = nullptr;
void *g_trace_user = nullptr;
std::atomic<qz_redis_clock_fn> g_clock{nullptr};

int64_t now_seconds()
{
    const qz_redis_clock_fn clock = g_clock.load(std::memory_order_relaxed);
    return clock ? clock() : static_cast<int64_t>(time(nullptr));
}

void copy_text(char *target, size_t size, const char *text)
{
    snprintf(target, size, "%s", text ? text : "");
}

void set_cause(qz_redis_context *context, const char *text)
{
    copy_text(context->cause, sizeof context->cause, text);
}

void drop_connection(qz_redis_context *context)
{
    if (context->connection) {
        redisFree(context->connection);
        context->connection = nullptr;
    }
}

struct timeval to_timeval(int milliseconds)
{
    struct timeval tv;
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return tv;
}

// AUTH (when a password is set) and SELECT on a fresh connection.
bool handshake(qz_redis_context *context, redisContext *connection)
{
    if (context->password[0]) {
        redisReply *reply = static_cast<redisReply *>(redisCommand(connection, "AUTH %s", context->password));
        if (!reply)
            return false;
        const bool refused = reply->type == REDIS_REPLY_ERROR;
        if (refused)
            set_cause(context, reply->str);
        freeReplyObject(reply);
        if (refused)
            return false;
    }
    redisReply *reply = static_cast<redisReply *>(redisCommand(connection, "SELECT %d", context->db));
    if (!reply)
        return false;
    const bool selected = reply->type == REDIS_REPLY_STATUS && reply->str && strcasecmp(reply->str, "OK") == 0;
    if (reply->type == REDIS_REPLY_ERROR)
        set_cause(context, reply->str);
    freeReplyObject(reply);
    return selected;
}

bool is_printable(const char *data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return false;
    }
    return true;
}

// Renders a protocol text ("*N\r\n$L\r\n...") as its arguments joined by
// blanks. Arguments with control bytes other than tab and line ends are
// shown as "<N bytes>"; the arguments of AUTH are masked. Empty for an empty or malformed text.
std::string render_protocol(const char *text, size_t length)
{
    std::string out;
    const char *p = text;
    const char *end = text + length;
    if (p >= end || *p != '*')
        return out;
    char *next = nullptr;
    const long argc = strtol(p + 1, &next, 10);
    p = next + 2;
    bool auth = false;
    for (long i = 0; i < argc && p < end && *p == '$'; ++i) {
        const long argLength = strtol(p + 1, &next, 10);
        const char *arg = next + 2;
        if (argLength < 0 || arg + argLength > end)
            break;
        if (i > 0)
            out += ' ';
        if (i == 0)
            auth = argLength == 4 && strncasecmp(arg, "auth", 4) == 0;
        if (i > 0 && auth)
            out += kMaskedSecret;
        else if (is_printable(arg, static_cast<size_t>(argLength)))
            out.append(arg, static_cast<size_t>(argLength));
        else
            out += '<' + std::to_string(argLength) + " bytes>";
        p = arg + argLength + 2;
    }
    return out;
}

void trace(qz_redis_context *context, const char *protocol, int length)
{
    const qz_redis_trace_fn hook = g_trace_hook;
    if (!hook || !protocol || length <= 0)
        return;
    const std::string text = render_protocol(protocol, static_cast<size_t>(length));
    if (!text.empty())
        hook(context, text.c_str(), g_trace_user);
}

int format_command(char **target, const char *format, va_list args)
{
    *target = nullptr;
    if (!format)
        return -1;
    return redisvFormatCommand(target, format, args);
}

} // namespace

qz_redis_context *qz_redis_create(const char *host, unsigned port, const char *password, int db, int timeout_ms)
{
    qz_ignore_sigpipe();
    auto *context = static_cast<qz_redis_context *>(calloc(1, sizeof(qz_redis_context)));
    if (!context)
        return nullptr;
    copy_text(context->host, sizeof context->host, host ? host : "localhost");
    context->port = static_cast<uint16_t>(port == 0 ? 6379 : port);
    copy_text(context->password, sizeof context->password, password);
    context->db = db < 0 ? 0 : db;
    context->timeout_ms = timeout_ms <= 0 ? 1000 : timeout_ms;
    qz_mutex_init(&context->lock);
    qz_redis_connect(context);
    return context;
}

void qz_redis_free(qz_redis_context *context)
{
    if (!context)
        return;
    if (g_default == context)
        g_default = nullptr;
    qz_mutex_lock(&context->lock);
    drop_connection(context);
    qz_mutex_unlock(&context->lock);
    qz_mutex_destroy(&context->lock);
    memset(context->password, 0, sizeof context->password);
    free(context);
}

bool qz_redis_connect(qz_redis_context *context)
{
    if (!context)
        return false;
    qz_mutex_lock(&context->lock);
    drop_connection(context);

    const struct timeval timeout = to_timeval(context->timeout_ms);
    redisContext *connection = redisConnectWithTimeout(context->host, context->port, timeout);
    bool connected = false;
    if (!connection) {
        set_cause(context, "can't allocate redis context");
    } else if (connection->err) {
        set_cause(context, connection->errstr);
        redisFree(connection);
        connection = nullptr;
    } else {
        redisEnableKeepAlive(connection);
        // The connect timeout also bounds the wait for the AUTH and SELECT
        // answers; afterwards commands wait as long as the server takes.
        redisSetTimeout(connection, timeout);
        connected = handshake(context, connection);
        if (connected)
            redisSetTimeout(connection, to_timeval(0));
        if (!connected) {
            redisFree(connection);
            connection = nullptr;
        }
    }
    context->connection = connection;
    context->last_attempt = now_seconds();
    if (!connected)
        QZ_LOG(QZ_LOG_WARN, "redis:%s:%u connect faluse cause:%s", context->host, static_cast<unsigned>(context->port),
               context->cause);
    qz_mutex_unlock(&context->lock);
    return connected;
}

bool redis_check_timeout(qz_redis_context *context, int interval_s)
{
    if (!context)
        return false;
    qz_mutex_lock(&context->lock);
    bool available = context->connection != nullptr;
    if (!available) {
        // A wall clock set back must not hold off the reconnect until it
        // catches up again, so a negative difference counts as elapsed.
        const int64_t elapsed = now_seconds() - context->last_attempt;
        if ((elapsed < 0 || elapsed >= interval_s) && qz_redis_connect(context)) {
            context->cause[0] = '\0';
            available = true;
        }
    }
    qz_mutex_unlock(&context->lock);
    return available;
}

bool qz_redis_is_connected(qz_redis_context *context)
{
    if (!context)
        return false;
    qz_mutex_lock(&context->lock);
    const bool connected = context->connection != nullptr;
    qz_mutex_unlock(&context->lock);
    return connected;
}

const char *qz_redis_host(const qz_redis_context *context)
{
    return context ? context->host : nullptr;
}

unsigned qz_redis_port(const qz_redis_context *context)
{
    return context ? context->port : 0;
}

const char *qz_redis_password(const qz_redis_context *context)
{
    return context ? context->password : nullptr;
}

int qz_redis_db(const qz_redis_context *context)
{
    return context ? context->db : 0;
}

char *qz_redis_last_error(qz_redis_context *context, char *buffer)
{
    if (!buffer)
        return buffer;
    if (!context) {
        buffer[0] = '\0';
        return buffer;
    }
    qz_mutex_lock(&context->lock);
    copy_text(buffer, 1024, context->cause);
    qz_mutex_unlock(&context->lock);
    return buffer;
}

redisReply *qz_redis_command(qz_redis_context *context, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    redisReply *reply = qz_redis_vcommand(context, format, args);
    va_end(args);
    return reply;
}

redisReply *qz_redis_vcommand(qz_redis_context *context, const char *format, va_list args)
{
    char *protocol = nullptr;
    const int length = format_command(&protocol, format, args);
    trace(context, protocol, length);
    // "*0\r\n" (an empty format) gets no answer from the server: never send it.
    if (!context || length <= 4) {
        redisFreeCommand(protocol);
        return nullptr;
    }

    redisReply *reply = nullptr;
    qz_mutex_lock(&context->lock);
    if (redis_check_timeout(context, kReconnectInterval)) {
        redisContext *connection = context->connection;
        void *received = nullptr;
        if (redisAppendFormattedCommand(connection, protocol, static_cast<size_t>(length)) == REDIS_OK
            && redisGetReply(connection, &received) == REDIS_OK)
            reply = static_cast<redisReply *>(received);
        if (!reply) {
            if (connection->err)
                set_cause(context, connection->errstr);
            drop_connection(context);
        }
    }
    qz_mutex_unlock(&context->lock);
    redisFreeCommand(protocol);
    return reply;
}

int qz_redis_pipeline(qz_redis_context *context, char *const *texts, const int *lengths, int count)
{
    if (!context || !texts || count <= 0)
        return 0;
    int read = 0;
    qz_mutex_lock(&context->lock);
    if (redis_check_timeout(context, kReconnectInterval)) {
        redisContext *connection = context->connection;
        int appended = 0;
        while (appended < count && texts[appended]) {
            const long length = lengths ? lengths[appended] : static_cast<long>(strlen(texts[appended]));
            // An empty text would leave us waiting for a reply that never comes.
            if (length <= 0
                || redisAppendFormattedCommand(connection, texts[appended], static_cast<size_t>(length)) != REDIS_OK)
                break;
            ++appended;
        }
        for (int i = 0; i < appended; ++i) {
            void *reply = nullptr;
            if (redisGetReply(connection, &reply) != REDIS_OK) {
                set_cause(context, connection->errstr);
                drop_connection(context);
                break;
            }
            freeReplyObject(reply);
            ++read;
        }
    }
    qz_mutex_unlock(&context->lock);
    return read;
}

int qz_redis_format_command(char **target, const char *format, ...)
{
    if (!target)
        return -1;
    va_list args;
    va_start(args, format);
    const int length = format_command(target, format, args);
    va_end(args);
    trace(nullptr, *target, length);
    return length;
}

void qz_redis_free_command(char *text)
{
    redisFreeCommand(text);
}

void qz_redis_free_reply(qz_redis_context *, redisReply *reply)
{
    if (reply)
        freeReplyObject(reply);
}

const char *qz_redis_reply_str(const redisReply *reply)
{
    if (!reply)
        return nullptr;
    switch (reply->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR:
        return reply->str;
    default:
        return nullptr;
    }
}

void qz_redis_set_trace_hook(qz_redis_trace_fn hook, void *user)
{
    g_trace_hook = hook;
    g_trace_user = hook ? user : nullptr;
}

void qz_redis_set_default(qz_redis_context *context)
{
    qz_redis_context *previous = g_default;
    g_default = context;
    if (previous && previous != context)
        qz_redis_free(previous);
}

qz_redis_context *qz_redis_default(void)
{
    return g_default;
}

char *qz_redis_command_string(const char *fallback, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    redisReply *reply = qz_redis_vcommand(g_default, format, args);
    va_end(args);
    char *result = nullptr;
    if (reply && reply->type == REDIS_REPLY_STRING) {
        result = static_cast<char *>(malloc(reply->len + 1));
        if (result) {
            memcpy(result, reply->str, reply->len);
            result[reply->len] = '\0';
        }
    } else if (fallback) {
        result = strdup(fallback);
    }
    qz_redis_free_reply(g_default, reply);
    return result;
}

int64_t qz_redis_command_integer(int64_t fallback, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    redisReply *reply = qz_redis_vcommand(g_default, format, args);
    va_end(args);
    const int64_t value = reply && reply->type == REDIS_REPLY_INTEGER ? reply->integer : fallback;
    qz_redis_free_reply(g_default, reply);
    return value;
}

void qz_redis_set_clock(qz_redis_clock_fn clock)
{
    g_clock.store(clock, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Commands with a trace text of the caller's, and pipelines that keep their
// replies.

redisReply *qz_redis_command_traced(qz_redis_context *context, const char *trace_text, const char *format, ...)
{
    char *protocol = nullptr;
    va_list args;
    va_start(args, format);
    const int length = format_command(&protocol, format, args);
    va_end(args);
    const qz_redis_trace_fn hook = g_trace_hook;
    void *const user = g_trace_user;
    if (hook && trace_text && *trace_text)
        hook(context, trace_text, user);
    if (!context || length <= 4) {
        redisFreeCommand(protocol);
        return nullptr;
    }

    redisReply *reply = nullptr;
    qz_mutex_lock(&context->lock);
    if (redis_check_timeout(context, kReconnectInterval)) {
        redisContext *connection = context->connection;
        void *received = nullptr;
        if (redisAppendFormattedCommand(connection, protocol, static_cast<size_t>(length)) == REDIS_OK
            && redisGetReply(connection, &received) == REDIS_OK)
            reply = static_cast<redisReply *>(received);
        if (!reply) {
            if (connection->err)
                set_cause(context, connection->errstr);
            drop_connection(context);
        }
    }
    qz_mutex_unlock(&context->lock);
    redisFreeCommand(protocol);
    return reply;
}

int qz_redis_pipeline_replies(
    qz_redis_context *context, char *const *texts, const int *lengths, int count, redisReply **replies)
{
    if (replies) {
        for (int i = 0; i < count; ++i)
            replies[i] = nullptr;
    }
    if (!context || !texts || count <= 0)
        return 0;
    int read = 0;
    qz_mutex_lock(&context->lock);
    if (redis_check_timeout(context, kReconnectInterval)) {
        redisContext *connection = context->connection;
        int appended = 0;
        while (appended < count && texts[appended]) {
            const long length = lengths ? lengths[appended] : static_cast<long>(strlen(texts[appended]));
            if (length <= 0
                || redisAppendFormattedCommand(connection, texts[appended], static_cast<size_t>(length)) != REDIS_OK)
                break;
            ++appended;
        }
        for (int i = 0; i < appended; ++i) {
            void *reply = nullptr;
            if (redisGetReply(connection, &reply) != REDIS_OK) {
                set_cause(context, connection->errstr);
                drop_connection(context);
                break;
            }
            if (replies)
                replies[i] = static_cast<redisReply *>(reply);
            else
                freeReplyObject(reply);
            ++read;
        }
    }
    qz_mutex_unlock(&context->lock);
    return read;
}
