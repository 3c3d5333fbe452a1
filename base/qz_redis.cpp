#define QZ_LOG_SOURCE "base/qz_redis"

#include "qz_redis.h"

#include "qz_log.h"
#include "qz_memory.h"
#include "qz_redis_sentinel.h"
#include "qz_util.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <strings.h>
#include <sys/time.h>

struct qz_redis_context {
    char host[256];
    uint16_t port;
    char *password;   // whole, whatever its length; never nullptr
    char *user;       // ACL user name; "" for none; never nullptr
    int db;
    int timeout_ms;
    char cause[1024];
    redisContext *connection;
    qz_mutex lock;
    int64_t last_attempt;
    // With sentinels, host and port are those of the master they named last.
    qz_redis_sentinel *sentinel;
    bool connected_once;
};

namespace {

const int kReconnectInterval = 10;
// Asking the sentinels again costs little, and a fail-over is over within
// seconds: a context that follows a master tries again after this long.
const int kSentinelReconnectInterval = 1;
const char kMaskedSecret[] = "******";

qz_redis_context *g_default = nullptr;
// The hook and its user pointer change together under the trace lock.
std::shared_mutex g_trace_lock;
qz_redis_trace_fn g_trace_hook = nullptr;
void *g_trace_user = nullptr;
// Traced texts longer than this are cut (with the count of what was left out).
const size_t kTraceLimit = 2048;
std::atomic<qz_redis_clock_fn> g_clock{nullptr};
std::atomic<qz_redis_master_fn> g_master_hook{nullptr};
std::atomic<void *> g_master_user{nullptr};

int reconnect_interval(const qz_redis_context *context)
{
    return context->sentinel ? kSentinelReconnectInterval : kReconnectInterval;
}

void trace_given(qz_redis_context *context, const char *given);

// Error replies that mean this server no longer takes writes: the master it
// was has been demoted. A script's error carries the same words after the
// script's prefix.
bool is_readonly_error(const redisReply *reply)
{
    return reply && reply->type == REDIS_REPLY_ERROR && reply->str
        && (strncmp(reply->str, "READONLY ", 9) == 0 || strstr(reply->str, " READONLY You can't write") != nullptr);
}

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

// The cause of a failed read or write. A socket time-out reaches hiredis as
// EAGAIN, whose text ("Resource temporarily unavailable") says nothing to
// the user, so it is named as what it is.
void set_failure_cause(qz_redis_context *context, const redisContext *connection)
{
    if (!connection->err)
        return;
    if (connection->err == REDIS_ERR_IO && strcmp(connection->errstr, strerror(EAGAIN)) == 0) {
        snprintf(context->cause, sizeof context->cause, "no reply from the server within %d ms",
                 qz_redis_command_timeout_ms(context));
        return;
    }
    set_cause(context, connection->errstr);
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
        // With an ACL user name: AUTH user password (Redis 6 and later).
        redisReply *reply = context->user[0]
            ? static_cast<redisReply *>(redisCommand(connection, "AUTH %s %s", context->user, context->password))
            : static_cast<redisReply *>(redisCommand(connection, "AUTH %s", context->password));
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

// Collects a trace text up to kTraceLimit bytes and counts the rest, so a
// command with a value of many megabytes never builds a text of that size.
class TraceText
{
public:
    void add(const char *data, size_t length)
    {
        if (m_masking && length) {
            if (isspace(static_cast<unsigned char>(data[0]))) {
                m_maskedWord = false;
            } else {
                if (!m_maskedWord)
                    keep(kMaskedSecret, sizeof kMaskedSecret - 1);
                m_maskedWord = true;
                return;
            }
        }
        keep(data, length);
    }
    void add(const std::string &text) { add(text.data(), text.size()); }
    // From here on every word, literal or argument, shows as the mask.
    void startMasking() { m_masking = true; }

    // The text, cut at a character boundary when too long and followed by
    // the count of the bytes left out.
    std::string finish()
    {
        if (m_total <= m_text.size())
            return m_text;
        size_t cut = m_text.size();
        // Do not end inside a UTF-8 sequence.
        size_t start = cut;
        while (start > 0 && (static_cast<unsigned char>(m_text[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(m_text[start - 1]);
            const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (cut - (start - 1) < need)
                cut = start - 1;
        }
        m_text.resize(cut);
        m_text += " ...(" + std::to_string(m_total - cut) + " bytes left out)";
        return m_text;
    }

private:
    void keep(const char *data, size_t length)
    {
        const size_t room = kTraceLimit > m_text.size() ? kTraceLimit - m_text.size() : 0;
        m_text.append(data, length < room ? length : room);
        m_total += length;
    }

    std::string m_text;
    size_t m_total = 0;
    bool m_masking = false;
    bool m_maskedWord = false;
};

// One printf conversion of a hiredis format at p (just after the "%"),
// read the way hiredis reads it: flags, width, precision, an optional hh, h,
// ll or l, then an integer or floating conversion. Consumes its argument,
// puts the printed text into *out and sets *end after the conversion. False
// when hiredis would refuse the format.
bool render_conversion(const char *p, va_list *args, const char **end, std::string *out)
{
    static const char kIntegers[] = "diouxX";
    static const char kDoubles[] = "eEfFgGaA";
    const char *c = p;
    while (*c && strchr("#0-+ ", *c))
        ++c;
    while (isdigit(static_cast<unsigned char>(*c)))
        ++c;
    if (*c == '.') {
        ++c;
        while (isdigit(static_cast<unsigned char>(*c)))
            ++c;
    }
    enum { Int, Long, LongLong, Double } kind;
    if (*c && strchr(kIntegers, *c)) {
        kind = Int;
    } else if (*c && strchr(kDoubles, *c)) {
        kind = Double;
    } else if (c[0] == 'h' && c[1] == 'h') {
        c += 2;
        kind = Int;
    } else if (c[0] == 'h') {
        c += 1;
        kind = Int;
    } else if (c[0] == 'l' && c[1] == 'l') {
        c += 2;
        kind = LongLong;
    } else if (c[0] == 'l') {
        c += 1;
        kind = Long;
    } else {
        return false;
    }
    if (kind != Double && !(*c && strchr(kIntegers, *c)))
        return false;
    // hiredis prints nothing for a conversion spelled this long or longer.
    const size_t specLength = static_cast<size_t>(c + 1 - p) + 1;
    const bool shown = specLength < 14;
    char spec[16] = "";
    if (shown) {
        spec[0] = '%';
        memcpy(spec + 1, p, specLength - 1);
        spec[specLength] = '\0';
    }
    char printed[512] = "";
    switch (kind) {
    case Int: {
        const int v = va_arg(*args, int);
        if (shown)
            snprintf(printed, sizeof printed, spec, v);
        break;
    }
    case Long: {
        const long v = va_arg(*args, long);
        if (shown)
            snprintf(printed, sizeof printed, spec, v);
        break;
    }
    case LongLong: {
        const long long v = va_arg(*args, long long);
        if (shown)
            snprintf(printed, sizeof printed, spec, v);
        break;
    }
    case Double: {
        const double v = va_arg(*args, double);
        if (shown)
            snprintf(printed, sizeof printed, spec, v);
        break;
    }
    }
    *end = c + 1;
    *out = printed;
    return true;
}

bool is_auth_word(const char *p)
{
    return strncasecmp(p, "auth", 4) == 0 && (p[4] == '\0' || isspace(static_cast<unsigned char>(p[4])));
}

std::string trace_text(const char *format, va_list args)
{
    if (!format)
        return std::string();
    va_list copy;
    va_copy(copy, args);
    TraceText text;
    const char *p = format;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    text.add(format, static_cast<size_t>(p - format));
    if (is_auth_word(p)) {
        text.add(p, 4);
        text.startMasking();
        p += 4;
    }
    bool ok = true;
    while (*p && ok) {
        if (*p == '%' && p[1] == '\0') {
            // hiredis takes a "%" at the very end as itself.
            text.add(p, 1);
            ++p;
            continue;
        }
        if (*p != '%') {
            // Blanks and words reach the text apart (for the masking).
            const char *literal = p;
            const bool blank = isspace(static_cast<unsigned char>(*p));
            while (*p && *p != '%' && bool(isspace(static_cast<unsigned char>(*p))) == blank)
                ++p;
            text.add(literal, static_cast<size_t>(p - literal));
            continue;
        }
        switch (p[1]) {
        case 's': {
            const char *arg = va_arg(copy, const char *);
            text.add(arg ? arg : "", arg ? strlen(arg) : 0);
            p += 2;
            break;
        }
        case 'b': {
            const char *arg = va_arg(copy, const char *);
            const size_t length = va_arg(copy, size_t);
            if (arg && is_printable(arg, length))
                text.add(arg, length);
            else
                text.add('<' + std::to_string(length) + " bytes>");
            p += 2;
            break;
        }
        case '%':
            text.add("%", 1);
            p += 2;
            break;
        default: {
            std::string printed;
            const char *end = nullptr;
            ok = render_conversion(p + 1, &copy, &end, &printed);
            if (ok) {
                text.add(printed);
                p = end;
            }
            break;
        }
        }
    }
    va_end(copy);
    if (!ok || strspn(format, " \t\r\n\v\f") == strlen(format))
        return std::string();
    return text.finish();
}

// Calls the trace hook with the text of the command; the hook and its user
// pointer are read together under the trace lock, which is held for the
// call, so clearing the hook waits for calls in progress.
void trace(qz_redis_context *context, const char *format, va_list args)
{
    std::shared_lock<std::shared_mutex> lock(g_trace_lock);
    if (!g_trace_hook)
        return;
    const std::string text = trace_text(format, args);
    if (!text.empty())
        g_trace_hook(context, text.c_str(), g_trace_user);
}

int format_command(char **target, const char *format, va_list args)
{
    *target = nullptr;
    if (!format)
        return -1;
    return redisvFormatCommand(target, format, args);
}

// The trace of a command given as arguments: the same text a format with
// "%s" for each argument would give (binary arguments in short form).
void trace_argv(int argc, const char *const *argv, const size_t *lengths)
{
    std::shared_lock<std::shared_mutex> lock(g_trace_lock);
    if (!g_trace_hook)
        return;
    TraceText text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            text.add(" ", 1);
        if (is_printable(argv[i], lengths[i]))
            text.add(argv[i], lengths[i]);
        else
            text.add('<' + std::to_string(lengths[i]) + " bytes>");
        if (i == 0 && lengths[0] == 4 && strncasecmp(argv[0], "auth", 4) == 0)
            text.startMasking();
    }
    const std::string traced = text.finish();
    g_trace_hook(nullptr, traced.c_str(), g_trace_user);
}

// A trace text given by the caller (with its secrets already masked), cut
// like any other when long.
void trace_given(qz_redis_context *context, const char *given)
{
    std::shared_lock<std::shared_mutex> lock(g_trace_lock);
    if (!g_trace_hook || !given || !*given)
        return;
    TraceText text;
    text.add(given, strlen(given));
    const std::string traced = text.finish();
    g_trace_hook(context, traced.c_str(), g_trace_user);
}

// Asks the sentinels where the master is now and points the context there
// (with the lock held). A move to another address than the last one shows in
// the Redis log and, once the context has been connected, goes to the master
// hook. False with the cause when no sentinel led to a master.
bool follow_master(qz_redis_context *context)
{
    char host[sizeof context->host] = "";
    unsigned port = 0;
    if (!qz_redis_sentinel_resolve(context->sentinel, context->user, context->password, host, sizeof host, &port,
                                   context->cause, sizeof context->cause))
        return false;
    const bool moved = strcmp(host, context->host) != 0 || port != context->port;
    if (moved && context->host[0]) {
        char line[700];
        snprintf(line, sizeof line, "# sentinel: master %s is now %s:%u (was %s:%u)",
                 qz_redis_sentinel_master_name(context->sentinel), host, port, context->host,
                 static_cast<unsigned>(context->port));
        QZ_LOG(QZ_LOG_WARN, "%s", line);
        trace_given(context, line);
    }
    copy_text(context->host, sizeof context->host, host);
    context->port = static_cast<uint16_t>(port);
    const qz_redis_master_fn hook = g_master_hook.load();
    if (moved && context->connected_once && hook)
        hook(context, context->host, port, g_master_user.load());
    return true;
}

// Sends one protocol text and reads its reply. "*0\r\n" (an empty format)
// gets no answer from the server, so it is never sent.
redisReply *send_protocol(qz_redis_context *context, const char *protocol, int length)
{
    if (!context || length <= 4)
        return nullptr;
    redisReply *reply = nullptr;
    qz_mutex_lock(&context->lock);
    if (redis_check_timeout(context, reconnect_interval(context))) {
        redisContext *connection = context->connection;
        void *received = nullptr;
        if (redisAppendFormattedCommand(connection, protocol, static_cast<size_t>(length)) == REDIS_OK
            && redisGetReply(connection, &received) == REDIS_OK)
            reply = static_cast<redisReply *>(received);
        if (!reply) {
            set_failure_cause(context, connection);
            drop_connection(context);
            // The master may have moved: the next command asks the
            // sentinels at once (and then no more than once a second).
            if (context->sentinel)
                context->last_attempt = 0;
        } else if (context->sentinel && is_readonly_error(reply)) {
            // The master was demoted: the next command asks the sentinels
            // for the new one at once.
            set_cause(context, reply->str);
            drop_connection(context);
            context->last_attempt = 0;
        }
    }
    qz_mutex_unlock(&context->lock);
    return reply;
}

// Sends count protocol texts in one round trip and reads their replies, in
// order: each is handed to on_reply (when given) and then kept in
// replies[i] (when given) or freed. Returns the number of replies read.
int run_pipeline(qz_redis_context *context, char *const *texts, const int *lengths, int count,
                 qz_redis_reply_fn on_reply, void *user, redisReply **replies)
{
    if (!context || !texts || count <= 0)
        return 0;
    int read = 0;
    qz_mutex_lock(&context->lock);
    if (redis_check_timeout(context, reconnect_interval(context))) {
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
                set_failure_cause(context, connection);
                drop_connection(context);
                // As for a single command: the sentinels are asked at once.
                if (context->sentinel)
                    context->last_attempt = 0;
                break;
            }
            if (on_reply)
                on_reply(static_cast<const redisReply *>(reply), user);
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

} // namespace

qz_redis_context *qz_redis_create(const char *host, unsigned port, const char *password, int db, int timeout_ms)
{
    qz_redis_login login = {host, port, nullptr, password, db, timeout_ms, nullptr};
    return qz_redis_create_login(&login);
}

qz_redis_context *qz_redis_create_login(const qz_redis_login *login)
{
    if (!login)
        return nullptr;
    qz_ignore_sigpipe();
    auto *context = static_cast<qz_redis_context *>(calloc(1, sizeof(qz_redis_context)));
    if (!context)
        return nullptr;
    copy_text(context->host, sizeof context->host, login->host ? login->host : "localhost");
    context->port = static_cast<uint16_t>(login->port == 0 ? 6379 : login->port);
    context->password = strdup(login->password ? login->password : "");
    context->user = strdup(login->user ? login->user : "");
    context->sentinel = qz_redis_sentinel_copy(login->sentinel);
    if (!context->password || !context->user || (login->sentinel && !context->sentinel)) {
        free(context->password);
        free(context->user);
        qz_redis_sentinel_free(context->sentinel);
        free(context);
        return nullptr;
    }
    if (context->sentinel)
        context->host[0] = '\0'; // no master known yet
    context->db = login->db < 0 ? 0 : login->db;
    context->timeout_ms = login->timeout_ms <= 0 ? 1000 : login->timeout_ms;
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
    explicit_bzero(context->password, strlen(context->password));
    free(context->password);
    free(context->user);
    qz_redis_sentinel_free(context->sentinel);
    free(context);
}

bool qz_redis_connect(qz_redis_context *context)
{
    if (!context)
        return false;
    qz_mutex_lock(&context->lock);
    drop_connection(context);

    const struct timeval timeout = to_timeval(context->timeout_ms);
    bool connected = false;
    redisContext *connection = nullptr;
    bool resolved = true;
    if (context->sentinel)
        resolved = follow_master(context);
    if (resolved)
        connection = redisConnectWithTimeout(context->host, context->port, timeout);
    if (!resolved) {
        // The cause says what each sentinel said.
    } else if (!connection) {
        set_cause(context, "can't allocate redis context");
    } else if (connection->err) {
        set_cause(context, connection->errstr);
        redisFree(connection);
        connection = nullptr;
    } else {
        redisEnableKeepAlive(connection);
        // The connect timeout also bounds the wait for the AUTH and SELECT
        // answers; afterwards every read and write waits at most the
        // command time-out (see qz_redis_command_timeout_ms).
        redisSetTimeout(connection, timeout);
        connected = handshake(context, connection);
        if (connected)
            redisSetTimeout(connection, to_timeval(qz_redis_command_timeout_ms(context)));
        if (!connected) {
            redisFree(connection);
            connection = nullptr;
        }
    }
    context->connection = connection;
    context->last_attempt = now_seconds();
    if (connected)
        context->connected_once = true;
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

int qz_redis_command_timeout_ms(const qz_redis_context *context)
{
    if (!context)
        return 0;
    return context->timeout_ms > QZ_REDIS_MIN_COMMAND_TIMEOUT_MS ? context->timeout_ms
                                                                  : QZ_REDIS_MIN_COMMAND_TIMEOUT_MS;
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
    trace(context, format, args);
    char *protocol = nullptr;
    const int length = format_command(&protocol, format, args);
    redisReply *reply = send_protocol(context, protocol, length);
    redisFreeCommand(protocol);
    return reply;
}

int qz_redis_pipeline(qz_redis_context *context, char *const *texts, const int *lengths, int count)
{
    return qz_redis_pipeline_each(context, texts, lengths, count, nullptr, nullptr);
}

int qz_redis_pipeline_each(qz_redis_context *context, char *const *texts, const int *lengths, int count,
                           qz_redis_reply_fn on_reply, void *user)
{
    return run_pipeline(context, texts, lengths, count, on_reply, user, nullptr);
}

int qz_redis_format_command(char **target, const char *format, ...)
{
    if (!target)
        return -1;
    va_list args;
    va_start(args, format);
    trace(nullptr, format, args);
    const int length = format_command(target, format, args);
    va_end(args);
    return length;
}

int qz_redis_format_command_argv(char **target, int argc, const char *const *argv, const size_t *lengths)
{
    if (!target)
        return -1;
    *target = nullptr;
    if (argc <= 0 || !argv || !lengths)
        return -1;
    const int length = redisFormatCommandArgv(target, argc, const_cast<const char **>(argv), lengths);
    trace_argv(argc, argv, lengths);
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

char *qz_redis_trace_text(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = trace_text(format, args);
    va_end(args);
    return text.empty() ? nullptr : strdup(text.c_str());
}

void qz_redis_set_trace_hook(qz_redis_trace_fn hook, void *user)
{
    std::unique_lock<std::shared_mutex> lock(g_trace_lock);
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

const char *qz_redis_user(const qz_redis_context *context)
{
    return context ? context->user : nullptr;
}

const qz_redis_sentinel *qz_redis_sentinel_of(const qz_redis_context *context)
{
    return context ? context->sentinel : nullptr;
}

void qz_redis_login_of(const qz_redis_context *context, qz_redis_login *login)
{
    if (!login)
        return;
    *login = qz_redis_login{};
    if (!context)
        return;
    login->host = context->host;
    login->port = context->port;
    login->user = context->user;
    login->password = context->password;
    login->db = context->db;
    login->timeout_ms = context->timeout_ms;
    login->sentinel = context->sentinel;
}

bool qz_redis_check_master(qz_redis_context *context)
{
    if (!context || !context->sentinel)
        return false;
    qz_mutex_lock(&context->lock);
    bool moved = false;
    char host[sizeof context->host] = "";
    unsigned port = 0;
    char cause[1024] = "";
    if (context->connection
        && qz_redis_sentinel_ask(context->sentinel, host, sizeof host, &port, cause, sizeof cause)
        && (strcmp(host, context->host) != 0 || port != context->port)) {
        QZ_LOG(QZ_LOG_WARN, "sentinels name %s:%u as the master, connected to %s:%u", host, port, context->host,
               static_cast<unsigned>(context->port));
        drop_connection(context);
        context->last_attempt = 0;
        moved = true;
    }
    qz_mutex_unlock(&context->lock);
    return moved;
}

void qz_redis_set_master_hook(qz_redis_master_fn hook, void *user)
{
    g_master_user.store(hook ? user : nullptr);
    g_master_hook.store(hook);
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
    trace_given(context, trace_text);
    redisReply *reply = send_protocol(context, protocol, length);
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
    return run_pipeline(context, texts, lengths, count, nullptr, nullptr, replies);
}
