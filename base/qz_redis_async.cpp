// Asynchronous Redis connection on a qz_loop.
//
// Everything that touches the hiredis context runs on the loop thread. The
// record of a SUBSCRIBE stays alive while hiredis may still deliver messages
// to it (until the unsubscribe confirmation or the connection's end); every
// other command record goes with its one reply.
//
// An UNSUBSCRIBE goes out only for a channel subscribed on the current
// connection and not already being unsubscribed: hiredis 0.14 hands the
// server's answer for a channel it does not know to the callback of the
// previous reply in the same read, which would release a live record.
#define QZ_LOG_SOURCE "base/qz_redis_async"

#include "qz_redis_async.h"

#include "qz_log.h"
#include "qz_memory.h"
#include "qz_redis_sentinel.h"
#include "qz_util.h"

#include <adapters/libuv.h>
#include <async.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <strings.h>

namespace {

constexpr int kDefaultPingMs = 15000;
constexpr int kDefaultReconnectMs = 5000;

std::atomic<int> g_ping_ms{kDefaultPingMs};

enum ReleaseMode {
    ReleaseNone = 0,     // normal life
    ReleaseDeferred = 1, // the disconnect callback frees the record
    ReleaseNow = -1,     // the release in progress frees the record
};

struct CommandRecord {
    qz_redis_async_context *context;
    qz_redis_async_reply_fn fn;
    void *privdata;
    char *text; // protocol text until handed to hiredis
    int length;
    int subscriptions; // channels hiredis still routes to this record (SUBSCRIBE only)
};

} // namespace

struct qz_redis_async_context {
    char host[256];
    uint16_t port;
    std::string password;   // whole, whatever its length
    std::string acl_user;   // ACL user; empty for none
    qz_redis_sentinel *sentinel = nullptr; // asked for the master before each attempt
    char address[300] = "";
    int db;
    int reconnect_ms;
    qz_redis_async_state_fn state_fn;
    void *user;
    qz_loop *loop;
    redisAsyncContext *connection = nullptr;
    std::atomic<int> state{QZ_REDIS_ASYNC_DISCONNECTED};
    std::atomic<uint64_t> connected_since{0};
    qz_timer *timer = nullptr; // reconnect or ping timer, never both
    bool timer_is_ping = false;
    int release_mode = ReleaseNone;
    std::set<std::string> subscribed; // channels of SUBSCRIBEs handed over, minus those unsubscribed since

    ~qz_redis_async_context()
    {
        std::fill(password.begin(), password.end(), '\0');
        qz_redis_sentinel_free(sentinel);
    }
};

namespace {

// Poll callback for the libuv adapter's handle. The adapter's own callback
// drops events that come with an error status, and libuv reports a refused
// or broken socket exactly that way (POLLERR, handle stopped): hiredis would
// never learn that the connection failed. Here an error status lets hiredis
// handle every event it waits for, so it reads the socket error itself.
void poll_event(uv_poll_t *handle, int status, int events)
{
    redisLibuvEvents *watch = static_cast<redisLibuvEvents *>(handle->data);
    const int wanted = status != 0 ? watch->events : events;
    if (watch->context && (wanted & UV_READABLE))
        redisAsyncHandleRead(watch->context);
    if (watch->context && (wanted & UV_WRITABLE))
        redisAsyncHandleWrite(watch->context);
}

void update_watch(redisLibuvEvents *watch)
{
    if (watch->events)
        uv_poll_start(&watch->handle, watch->events, poll_event);
    else
        uv_poll_stop(&watch->handle);
}

void watch_read(void *data)
{
    static_cast<redisLibuvEvents *>(data)->events |= UV_READABLE;
    update_watch(static_cast<redisLibuvEvents *>(data));
}

void unwatch_read(void *data)
{
    static_cast<redisLibuvEvents *>(data)->events &= ~UV_READABLE;
    update_watch(static_cast<redisLibuvEvents *>(data));
}

void watch_write(void *data)
{
    static_cast<redisLibuvEvents *>(data)->events |= UV_WRITABLE;
    update_watch(static_cast<redisLibuvEvents *>(data));
}

void unwatch_write(void *data)
{
    static_cast<redisLibuvEvents *>(data)->events &= ~UV_WRITABLE;
    update_watch(static_cast<redisLibuvEvents *>(data));
}

void copy_text(char *target, size_t size, const char *text)
{
    const size_t length = std::min(strlen(text), size - 1);
    memcpy(target, text, length);
    target[length] = '\0';
}

// Number of channels a SUBSCRIBE or PSUBSCRIBE protocol text names; 0 for other commands.
int subscription_count(const char *text, int length)
{
    if (length < 4 || text[0] != '*')
        return 0;
    char *end = nullptr;
    const long argc = strtol(text + 1, &end, 10);
    if (argc < 2 || end[0] != '\r' || end[1] != '\n' || end[2] != '$')
        return 0;
    const long nameLength = strtol(end + 3, &end, 10);
    if (end[0] != '\r' || end[1] != '\n')
        return 0;
    const char *name = end + 2;
    if (name + nameLength > text + length)
        return 0;
    if ((nameLength == 9 && strncasecmp(name, "subscribe", 9) == 0)
        || (nameLength == 10 && strncasecmp(name, "psubscribe", 10) == 0))
        return int(argc - 1);
    return 0;
}

// Channel names of a SUBSCRIBE protocol text ("*N\r\n" then "$len\r\nbytes\r\n" each).
void remember_channels(qz_redis_async_context *context, const char *text, int length)
{
    const char *end = text + length;
    const char *p = strchr(text, '\n');
    for (int index = 0; p && p + 1 < end && p[1] == '$'; ++index) {
        char *after = nullptr;
        const long size = strtol(p + 2, &after, 10);
        const char *bytes = after + 2;
        if (size < 0 || bytes + size > end)
            return;
        if (index > 0)
            context->subscribed.insert(std::string(bytes, size_t(size)));
        p = bytes + size + 1;
    }
}

bool is_plain_subscribe(const char *text)
{
    const char *p = strchr(text, '\n');
    return p && strncasecmp(p + 1, "$9\r\nsubscribe\r\n", 15) == 0;
}

bool is_unsubscribe_confirmation(const redisReply *reply)
{
    if (!reply || reply->type != REDIS_REPLY_ARRAY || reply->elements != 3)
        return false;
    const redisReply *kind = reply->element[0];
    return kind->type == REDIS_REPLY_STRING
        && (strcasecmp(kind->str, "unsubscribe") == 0 || strcasecmp(kind->str, "punsubscribe") == 0);
}

void drop_text(CommandRecord *record)
{
    if (record->text) {
        redisFreeCommand(record->text);
        record->text = nullptr;
    }
}

void release_record(CommandRecord *record)
{
    drop_text(record);
    qz_memory_free(record);
}

void set_state(qz_redis_async_context *context, int state)
{
    context->state.store(state);
    if (state != QZ_REDIS_ASYNC_CONNECTED)
        context->connected_since.store(0);
    if (context->state_fn)
        context->state_fn(context, state, context->user);
}

void close_timer(qz_redis_async_context *context)
{
    if (context->timer) {
        qz_timer_close(context->timer);
        context->timer = nullptr;
        context->timer_is_ping = false;
    }
}

// Wrapper for every reply of a command sent through a record.
void command_replied(redisAsyncContext *, void *rawReply, void *privdata)
{
    CommandRecord *record = static_cast<CommandRecord *>(privdata);
    redisReply *reply = static_cast<redisReply *>(rawReply);
    if (is_unsubscribe_confirmation(reply) && reply->element[1]->type == REDIS_REPLY_STRING)
        record->context->subscribed.erase(std::string(reply->element[1]->str, reply->element[1]->len));
    if (record->fn)
        record->fn(record->context, reply, record->privdata);
    if (record->subscriptions > 0) {
        // Channel messages and the subscribe confirmations keep the record.
        if (reply && !is_unsubscribe_confirmation(reply))
            return;
        if (--record->subscriptions > 0)
            return;
    }
    release_record(record);
}

// Loop thread: hands the record to hiredis. On refusal the record is
// released and false returned; the callback is then called with no reply
// only when notify is set.
bool hand_over(qz_redis_async_context *context, CommandRecord *record, bool notify)
{
    const int rc = context->connection
        ? redisAsyncFormattedCommand(context->connection, command_replied, record, record->text, size_t(record->length))
        : REDIS_ERR;
    if (rc != REDIS_OK) {
        if (notify && record->fn)
            record->fn(context, nullptr, record->privdata);
        release_record(record);
        return false;
    }
    if (record->subscriptions > 0 && is_plain_subscribe(record->text))
        remember_channels(context, record->text, record->length);
    drop_text(record);
    return true;
}

// Loop thread: sends UNSUBSCRIBE when the channel is subscribed here.
bool unsubscribe_now(qz_redis_async_context *context, const char *channel)
{
    const auto found = context->subscribed.find(channel);
    if (!context->connection || found == context->subscribed.end())
        return false;
    context->subscribed.erase(found);
    return redisAsyncCommand(context->connection, nullptr, nullptr, "unsubscribe %s", channel) == REDIS_OK;
}

void forget_connection(qz_redis_async_context *context)
{
    context->connection = nullptr;
    context->subscribed.clear();
}

CommandRecord *make_record(qz_redis_async_context *context, qz_redis_async_reply_fn fn, void *privdata,
                           const char *format, va_list args)
{
    char *text = nullptr;
    const int length = redisvFormatCommand(&text, format, args);
    if (length <= 0 || !text)
        return nullptr;
    CommandRecord *record = static_cast<CommandRecord *>(qz_memory_alloc(sizeof(CommandRecord), 1));
    if (!record) {
        redisFreeCommand(text);
        return nullptr;
    }
    record->context = context;
    record->fn = fn;
    record->privdata = privdata;
    record->text = text;
    record->length = length;
    record->subscriptions = subscription_count(text, length);
    return record;
}

// Loop thread: sends a command of the connection's own.
bool command_now(qz_redis_async_context *context, qz_redis_async_reply_fn fn, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    CommandRecord *record = make_record(context, fn, nullptr, format, args);
    va_end(args);
    return record && hand_over(context, record, false);
}

void posted_command(void *first, void *, int)
{
    CommandRecord *record = static_cast<CommandRecord *>(first);
    qz_redis_async_context *context = record->context;
    if (context->state.load() == QZ_REDIS_ASYNC_CONNECTED && context->connection) {
        hand_over(context, record, true);
        return;
    }
    if (record->fn)
        record->fn(context, nullptr, record->privdata);
    release_record(record);
}

void posted_unsubscribe(void *first, void *second, int)
{
    qz_redis_async_context *context = static_cast<qz_redis_async_context *>(first);
    char *channel = static_cast<char *>(second);
    unsubscribe_now(context, channel);
    qz_memory_free(channel);
}

void ping_fired(qz_timer *timer);
void reconnect_fired(qz_timer *timer);

void arm_ping(qz_redis_async_context *context)
{
    context->timer = qz_timer_create(context->loop, uint64_t(g_ping_ms.load()), 0, ping_fired, context);
    context->timer_is_ping = context->timer != nullptr;
}

void arm_reconnect(qz_redis_async_context *context)
{
    close_timer(context);
    context->timer = qz_timer_create(context->loop, uint64_t(context->reconnect_ms), 0, reconnect_fired, context);
}

void become_connected(qz_redis_async_context *context)
{
    context->connected_since.store(std::max<uint64_t>(qz_tick_ms(), 1));
    set_state(context, QZ_REDIS_ASYNC_CONNECTED);
    if (!context->timer)
        arm_ping(context);
}

void select_replied(qz_redis_async_context *context, redisReply *reply, void *)
{
    if (!reply) {
        QZ_LOG(QZ_LOG_WARN, "%p redis select reply is null", static_cast<void *>(context));
    } else if (reply->type == REDIS_REPLY_ERROR) {
        QZ_LOG(QZ_LOG_WARN, "%p redis select Error: %s", static_cast<void *>(context), reply->str);
        if (context->connection)
            redisAsyncDisconnect(context->connection);
    } else if (reply->type == REDIS_REPLY_STATUS) {
        QZ_LOG(QZ_LOG_DEBUG, "%p redis select Result: %s", static_cast<void *>(context), reply->str);
        become_connected(context);
    }
}

void auth_replied(qz_redis_async_context *context, redisReply *reply, void *)
{
    if (!reply) {
        QZ_LOG(QZ_LOG_WARN, "%p redis auth reply is null", static_cast<void *>(context));
    } else if (reply->type == REDIS_REPLY_ERROR) {
        QZ_LOG(QZ_LOG_WARN, "%p redis auth Error: %s", static_cast<void *>(context), reply->str);
        if (context->connection)
            redisAsyncDisconnect(context->connection);
    } else if (reply->type == REDIS_REPLY_STATUS) {
        QZ_LOG(QZ_LOG_DEBUG, "%p redis auth Result: %s", static_cast<void *>(context), reply->str);
        if (context->db != 0)
            command_now(context, select_replied, "select %d", context->db);
        else
            become_connected(context);
    }
}

void pong_replied(qz_redis_async_context *context, redisReply *, void *)
{
    if (context->timer && context->timer_is_ping)
        qz_timer_again(context->timer, uint64_t(g_ping_ms.load()));
}

void ping_fired(qz_timer *timer)
{
    qz_redis_async_context *context = static_cast<qz_redis_async_context *>(qz_timer_get_data(timer));
    if (!context->connection || (context->connection->c.flags & REDIS_SUBSCRIBED)) {
        // A subscribed connection gets no PING: the server would refuse it.
        close_timer(context);
        return;
    }
    qz_timer_pause(timer);
    if (!command_now(context, pong_replied, "PING"))
        qz_timer_again(timer, uint64_t(g_ping_ms.load()));
}

void connected(const redisAsyncContext *connection, int status)
{
    qz_redis_async_context *context = static_cast<qz_redis_async_context *>(connection->data);
    if (status != REDIS_OK) {
        QZ_LOG(QZ_LOG_WARN, "%p redis Error: %s", static_cast<void *>(context), connection->c.errstr);
        forget_connection(context); // hiredis frees it after this callback
        if (context->reconnect_ms != 0)
            arm_reconnect(context);
        return;
    }
    QZ_LOG(QZ_LOG_DEBUG, "%p redis Connected...", static_cast<void *>(context));
    if (!context->password.empty() && !context->acl_user.empty())
        command_now(context, auth_replied, "auth %s %s", context->acl_user.c_str(), context->password.c_str());
    else if (!context->password.empty())
        command_now(context, auth_replied, "auth %s", context->password.c_str());
    else
        command_now(context, select_replied, "select %d", context->db);
}

void disconnected(const redisAsyncContext *connection, int status)
{
    qz_redis_async_context *context = static_cast<qz_redis_async_context *>(connection->data);
    if (status != REDIS_OK)
        QZ_LOG(QZ_LOG_WARN, "%p redis Error: %s", static_cast<void *>(context), connection->c.errstr);
    else
        QZ_LOG(QZ_LOG_WARN, "%p redis Disconnected...", static_cast<void *>(context));
    forget_connection(context); // hiredis frees it after this callback
    if (context->release_mode == ReleaseDeferred) {
        delete context;
        return;
    }
    if (context->release_mode == ReleaseNow || context->state.load() == QZ_REDIS_ASYNC_DISCONNECTED)
        return;
    close_timer(context);
    set_state(context, QZ_REDIS_ASYNC_DISCONNECTED);
    if (context->reconnect_ms != 0)
        arm_reconnect(context);
}

// Starts a connection attempt; false when it failed at once.
bool start_attempt(qz_redis_async_context *context)
{
    set_state(context, QZ_REDIS_ASYNC_CONNECTING);
    if (context->sentinel) {
        char host[sizeof context->host] = "";
        unsigned port = 0;
        char cause[1024] = "";
        if (!qz_redis_sentinel_resolve(context->sentinel, context->acl_user.c_str(), context->password.c_str(), host,
                                       sizeof host, &port, cause, sizeof cause)) {
            QZ_LOG(QZ_LOG_WARN, "%p %s", static_cast<void *>(context), cause);
            set_state(context, QZ_REDIS_ASYNC_DISCONNECTED);
            return false;
        }
        copy_text(context->host, sizeof context->host, host);
        context->port = uint16_t(port);
    }
    snprintf(context->address, sizeof context->address, "%s:%u", context->host, unsigned(context->port));
    redisAsyncContext *connection = redisAsyncConnect(context->host, context->port);
    const char *error = !connection ? "out of memory" : connection->err ? connection->errstr : nullptr;
    if (!error) {
        connection->data = context;
        if (redisLibuvAttach(connection, qz_loop_uv(context->loop)) != REDIS_OK) {
            memset(&connection->ev, 0, sizeof(connection->ev)); // no half-attached cleanup
            error = "cannot attach to the event loop";
        } else {
            connection->ev.addRead = watch_read;
            connection->ev.delRead = unwatch_read;
            connection->ev.addWrite = watch_write;
            connection->ev.delWrite = unwatch_write;
        }
    }
    if (error) {
        QZ_LOG(QZ_LOG_WARN, "%p redisAsyncConnect err:%s", static_cast<void *>(context), error);
        if (connection)
            redisAsyncFree(connection);
        set_state(context, QZ_REDIS_ASYNC_DISCONNECTED);
        return false;
    }
    context->connection = connection;
    redisAsyncSetConnectCallback(connection, connected); // also watches for the connect to finish
    redisAsyncSetDisconnectCallback(connection, disconnected);
    return true;
}

void reconnect_fired(qz_timer *timer)
{
    qz_redis_async_context *context = static_cast<qz_redis_async_context *>(qz_timer_get_data(timer));
    QZ_LOG(QZ_LOG_WARN, "%p redis begin reconnection", static_cast<void *>(context));
    if (!start_attempt(context) && context->reconnect_ms > 0) {
        qz_timer_again(timer, uint64_t(context->reconnect_ms));
        return;
    }
    qz_timer_close(timer);
    if (context->timer == timer)
        context->timer = nullptr;
}

// The first attempt. With sentinels, one that found no master yet (a
// fail-over under way) is tried again after the interval, as a reconnection.
bool first_attempt(qz_redis_async_context *context)
{
    if (start_attempt(context))
        return true;
    if (!context->sentinel || context->reconnect_ms <= 0)
        return false;
    arm_reconnect(context);
    return context->timer != nullptr;
}

void attempt_task(void *first, void *second, int)
{
    *static_cast<bool *>(second) = first_attempt(static_cast<qz_redis_async_context *>(first));
}

// Loop thread (or no loop thread running).
void release_now(qz_redis_async_context *context)
{
    close_timer(context);
    redisAsyncContext *connection = context->connection;
    if (!connection) {
        delete context;
        return;
    }
    if (connection->c.flags & REDIS_IN_CALLBACK) {
        // hiredis frees the connection when the running callback returns and
        // then calls the disconnect callback, which frees the record.
        context->release_mode = ReleaseDeferred;
        redisAsyncFree(connection);
        return;
    }
    context->release_mode = ReleaseNow;
    // Commands queued just before (UNSUBSCRIBE) still go out before the close.
    if (connection->c.flags & REDIS_CONNECTED)
        redisAsyncHandleWrite(connection);
    if (context->connection)
        redisAsyncFree(context->connection);
    delete context;
}

void release_task(void *first, void *, int)
{
    release_now(static_cast<qz_redis_async_context *>(first));
}

} // namespace

qz_redis_async_context *qz_redis_async_create(qz_loop *loop, const char *host, unsigned port, const char *password,
                                              int db, int reconnect_ms, qz_redis_async_state_fn state_fn, void *user)
{
    qz_redis_login login = {host, port, nullptr, password, db, 0, nullptr};
    return qz_redis_async_create_login(loop, &login, reconnect_ms, state_fn, user);
}

qz_redis_async_context *qz_redis_async_create_login(qz_loop *loop, const qz_redis_login *login, int reconnect_ms,
                                                    qz_redis_async_state_fn state_fn, void *user)
{
    if (!loop || !login)
        return nullptr;
    qz_ignore_sigpipe();
    qz_redis_async_context *context = new (std::nothrow) qz_redis_async_context;
    if (!context)
        return nullptr;
    const char *host = login->host;
    copy_text(context->host, sizeof(context->host), host && host[0] ? host : "localhost");
    context->port = login->port ? uint16_t(login->port) : uint16_t(6379);
    context->password = login->password ? login->password : "";
    context->acl_user = login->user ? login->user : "";
    context->sentinel = qz_redis_sentinel_copy(login->sentinel);
    if (login->sentinel && !context->sentinel) {
        delete context;
        return nullptr;
    }
    context->db = login->db < 0 ? 0 : login->db;
    context->reconnect_ms = reconnect_ms < 0 ? kDefaultReconnectMs : reconnect_ms;
    context->state_fn = state_fn;
    context->user = user;
    context->loop = loop;

    bool started = false;
    if (qz_loop_running(loop) && !qz_loop_in_thread(loop)) {
        if (qz_loop_post_wait(loop, attempt_task, context, &started, 0, 0) != 0)
            started = false;
    } else {
        started = first_attempt(context);
    }
    if (!started) {
        delete context;
        return nullptr;
    }
    return context;
}

bool qz_redis_async_command(qz_redis_async_context *context, qz_redis_async_reply_fn fn, void *privdata,
                            const char *format, ...)
{
    if (!context || !format)
        return false;
    va_list args;
    va_start(args, format);
    CommandRecord *record = make_record(context, fn, privdata, format, args);
    va_end(args);
    if (!record)
        return false;
    if (qz_loop_in_thread(context->loop))
        return hand_over(context, record, false);
    if (qz_loop_post(context->loop, posted_command, record, nullptr, 0) != 0) {
        release_record(record);
        return false;
    }
    return true;
}

bool qz_redis_async_unsubscribe(qz_redis_async_context *context, const char *channel)
{
    if (!context || !channel)
        return false;
    if (qz_loop_in_thread(context->loop))
        return unsubscribe_now(context, channel);
    const size_t size = strlen(channel) + 1;
    char *copy = static_cast<char *>(qz_memory_alloc(size, 0));
    if (!copy)
        return false;
    memcpy(copy, channel, size);
    if (qz_loop_post(context->loop, posted_unsubscribe, context, copy, 0) != 0) {
        qz_memory_free(copy);
        return false;
    }
    return true;
}

void qz_redis_async_free(qz_redis_async_context **context)
{
    if (!context || !*context)
        return;
    qz_redis_async_context *target = *context;
    *context = nullptr;
    qz_loop *loop = target->loop;
    if (qz_loop_in_thread(loop) || !qz_loop_running(loop)
        || qz_loop_post_wait(loop, release_task, target, nullptr, 0, 0) != 0)
        release_now(target);
}

uint64_t qz_redis_async_connected_since(const qz_redis_async_context *context)
{
    if (!context || context->state.load() != QZ_REDIS_ASYNC_CONNECTED)
        return 0;
    return context->connected_since.load();
}

const char *qz_redis_async_address(const qz_redis_async_context *context)
{
    return context ? context->address : "";
}

int qz_redis_async_state(const qz_redis_async_context *context)
{
    return context ? context->state.load() : QZ_REDIS_ASYNC_DISCONNECTED;
}

const char *qz_redis_async_state_name(int state)
{
    switch (state) {
    case QZ_REDIS_ASYNC_DISCONNECTED:
        return "disconnect";
    case QZ_REDIS_ASYNC_CONNECTING:
        return "connecting";
    case QZ_REDIS_ASYNC_CONNECTED:
        return "connected";
    default:
        return "unknown";
    }
}

void qz_redis_async_set_ping_interval(int ms)
{
    g_ping_ms.store(ms > 0 ? ms : kDefaultPingMs);
}

int qz_redis_async_ping_interval(void)
{
    return g_ping_ms.load();
}
