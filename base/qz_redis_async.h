// Asynchronous Redis connection on a qz_loop (hiredis' libuv adapter) with
// AUTH, SELECT, a keep-alive PING, optional reconnection and a state callback.
// The connection, its callbacks and its timers live on the loop thread; other
// threads reach it by posting commands, unsubscribes and the release.
#ifndef QZ_REDIS_ASYNC_H
#define QZ_REDIS_ASYNC_H

#include "qz_loop.h"
#include "qz_redis.h"

#include <hiredis.h>
#include <cstdint>

typedef struct qz_redis_async_context qz_redis_async_context;

enum {
    QZ_REDIS_ASYNC_DISCONNECTED = -1,
    QZ_REDIS_ASYNC_CONNECTING = 0,
    QZ_REDIS_ASYNC_CONNECTED = 1,
};

// Told every state change (-1, 0, 1). Runs on the loop thread, except for the
// first attempt of a context created before its loop runs (the creating
// thread). It must not free the context.
typedef void (*qz_redis_async_state_fn)(qz_redis_async_context *context, int state, void *user);
// reply is nullptr when the command was not sent or the connection went away;
// it belongs to hiredis and is released after the callback returns. Runs on
// the loop thread. A subscription's callback receives the confirmation and
// every message of its channel until the confirmation of its unsubscribe.
typedef void (*qz_redis_async_reply_fn)(qz_redis_async_context *context, redisReply *reply, void *privdata);

// host nullptr or "" -> "localhost", port 0 -> 6379, password "" -> no AUTH,
// db < 0 -> 0, reconnect_ms < 0 -> 5000 (0: never reconnect). Starts the first
// attempt (on the loop thread when the loop runs). nullptr when the attempt
// failed at once; the state callback has then been told 0 and -1.
qz_redis_async_context *qz_redis_async_create(qz_loop *loop, const char *host, unsigned port, const char *password,
                                              int db, int reconnect_ms, qz_redis_async_state_fn state_fn, void *user);
// The same for a login: an ACL user authenticates with "auth user password";
// with sentinels every attempt (the first and each reconnection) asks them
// for the master first, and an attempt for which no sentinel named one
// counts as a failed connect (retried after reconnect_ms; with 0 the create
// fails). The login's texts and sentinels are copied.
qz_redis_async_context *qz_redis_async_create_login(qz_loop *loop, const qz_redis_login *login, int reconnect_ms,
                                                    qz_redis_async_state_fn state_fn, void *user);
// The address of the current or last attempt ("host:port").
const char *qz_redis_async_address(const qz_redis_async_context *context);
// hiredis format. On the loop thread the command goes to hiredis at once;
// elsewhere it is posted and sent if the connection is up when it runs there,
// else the callback gets nullptr. False for a missing context or when hiredis
// (or the stopped loop) refused it; the callback is then never called.
// Subscribe to each channel once per connection.
bool qz_redis_async_command(qz_redis_async_context *context, qz_redis_async_reply_fn fn, void *privdata,
                            const char *format, ...) __attribute__((format(printf, 4, 5)));
// Sends "unsubscribe <channel>"; the confirmation goes to the subscription's callback.
bool qz_redis_async_unsubscribe(qz_redis_async_context *context, const char *channel);
// Releases the context on the loop thread (waiting until done; on the loop
// thread itself, also from inside a reply callback, at once) and sets
// *context to nullptr. Pending callbacks are called with nullptr.
void qz_redis_async_free(qz_redis_async_context **context);
// The monotonic tick (ms) when the state became 1, else 0. Any thread.
uint64_t qz_redis_async_connected_since(const qz_redis_async_context *context);
// -1, 0 or 1. Any thread; nullptr gives -1.
int qz_redis_async_state(const qz_redis_async_context *context);
// "disconnect", "connecting", "connected", otherwise "unknown".
const char *qz_redis_async_state_name(int state);

// Process-wide keep-alive interval, read whenever a ping timer is armed: a
// PING goes out this long after the previous answer. ms <= 0 restores 15000.
void qz_redis_async_set_ping_interval(int ms);
int qz_redis_async_ping_interval(void);

#endif
