// Channel subscriptions over one asynchronous Redis connection on its own
// event loop thread. The table of wanted channels survives reconnections:
// every wanted channel is subscribed again when the connection is ready.
#ifndef QZ_REDIS_SUBSCRIBE_H
#define QZ_REDIS_SUBSCRIBE_H

#include "qz_redis.h"

#include <cstddef>
#include <cstdint>

typedef struct qz_redis_subscriber qz_redis_subscriber;

// Runs on the loop thread, without the subscriber's lock; the bytes are valid
// only during the call. It may add and remove channels, but not free the
// subscriber.
typedef void (*qz_redis_message_fn)(qz_redis_subscriber *subscriber, const char *channel, size_t length,
                                    const char *message, void *user);

// Channel states.
enum {
    QZ_REDIS_CHANNEL_ABSENT = -2, // not in the table (qz_redis_subscribe_state only)
    QZ_REDIS_CHANNEL_CANCEL = -1, // removal requested
    QZ_REDIS_CHANNEL_WAIT = 0,    // wanted, no SUBSCRIBE outstanding
    QZ_REDIS_CHANNEL_REQUEST = 1, // SUBSCRIBE sent, not confirmed
    QZ_REDIS_CHANNEL_READY = 2,   // confirmed: messages are delivered
};

// Parameters as for qz_redis_async_create. nullptr when the connection
// attempt failed at once.
qz_redis_subscriber *qz_redis_subscriber_create(const char *host, unsigned port, const char *password, int db,
                                                int reconnect_ms);
// The same for a login (ACL user, sentinels; see qz_redis_login); the
// database is login->db. With sentinels, every reconnection asks them for
// the master again and the wanted channels are subscribed there.
qz_redis_subscriber *qz_redis_subscriber_create_login(const qz_redis_login *login, int reconnect_ms);
// The connection's connected-since tick (non-zero when ready), else 0.
uint64_t qz_redis_subscriber_is_connected(const qz_redis_subscriber *subscriber);
// The connection's state (QZ_REDIS_ASYNC_DISCONNECTED, _CONNECTING or
// _CONNECTED); disconnected for nullptr.
int qz_redis_subscriber_connection_state(const qz_redis_subscriber *subscriber);
// Wants the channel; ignored for nullptr or "", and when the channel (names
// compare ignoring case) is already wanted: the first callback stays.
void qz_redis_subscribe_add(qz_redis_subscriber *subscriber, const char *channel, qz_redis_message_fn callback,
                            void *user);
void qz_redis_subscribe_remove(qz_redis_subscriber *subscriber, const char *channel);
// Unsubscribes every channel, stops the loop thread, frees everything and
// sets *subscriber to nullptr. Not from the loop thread.
void qz_redis_subscriber_free(qz_redis_subscriber **subscriber);
// The channel's state, QZ_REDIS_CHANNEL_ABSENT when it is not in the table.
int qz_redis_subscribe_state(qz_redis_subscriber *subscriber, const char *channel);
// Blocks until the channel is ready (its SUBSCRIBE confirmed), is no longer
// wanted (cancel or absent), the connection is down for good (disconnected,
// no reconnection) or timeout_ms has passed; returns the channel's state then.
// Woken by the loop thread at each of these changes, so it returns as soon
// as the confirmation is in. Not from the loop thread.
int qz_redis_subscribe_wait_ready(qz_redis_subscriber *subscriber, const char *channel, int timeout_ms);
// "cancel", "wait", "request", "ready", otherwise "unknowsn".
const char *qz_redis_subscribe_state_name(int state);

#endif
