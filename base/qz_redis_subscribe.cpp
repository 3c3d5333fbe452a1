// Channel subscription manager.
//
// The caller's thread adds and removes channels; the loop thread runs the
// connection's state callback and every reply of the SUBSCRIBEs. Both look at
// the table only under the subscriber's lock. A channel record stays alive
// while a SUBSCRIBE naming it is outstanding (posted or inside hiredis), so a
// record is deleted only after that command's last reply.
#define QZ_LOG_SOURCE "base/qz_redis_subscribe"

#include "qz_redis_subscribe.h"

#include "qz_log.h"
#include "qz_loop.h"
#include "qz_memory.h"
#include "qz_redis_async.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Two names that differ only in case are neither less than the other, so the map treats them as
// one key: after "news", a lookup of "NEWS" finds the same record. Every find and erase on the
// table follows this order.
struct NoCaseLess {
    bool operator()(const std::string &a, const std::string &b) const
    {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// One wanted channel. The record lives on the heap because its address is handed to the connection
// as the callback argument and must stay the same while a SUBSCRIBE is outstanding. The state and
// the outstanding count change only under the subscriber's lock; the other fields are set at
// creation and not changed afterwards.
struct ChannelRecord {
    qz_redis_subscriber *subscriber;
    std::string name;
    qz_redis_message_fn callback;
    // Passed back to the callback as it came; nothing here frees it.
    void *user;
    int state;
    int outstanding; // SUBSCRIBEs whose last reply has not come yet
};

using ChannelMap = std::map<std::string, ChannelRecord *, NoCaseLess>;

} // namespace

struct qz_redis_subscriber {
    qz_redis_async_context *connection = nullptr;
    qz_loop *loop = nullptr;
    ChannelMap channels;
    // Guards the channel table and the state and outstanding count of its records. It is not held
    // while a message callback runs.
    qz_mutex lock{};
    // False when the subscriber was created with reconnect_ms 0. Then a disconnected connection is
    // final, and qz_redis_subscribe_wait_ready stops waiting for it.
    bool reconnects = false;
    // qz_redis_subscribe_wait_ready sleeps here; the loop thread wakes it
    // after a channel's state or the connection's state changed. Taken
    // before lock by the waiter, never while holding lock by the waker.
    std::mutex changed_lock;
    std::condition_variable changed;
};

namespace {

void *log_id(qz_redis_subscriber *subscriber)
{
    return static_cast<void *>(subscriber);
}

bool is_ready(const qz_redis_subscriber *subscriber)
{
    return qz_redis_async_connected_since(subscriber->connection) != 0;
}

// Loop thread, lock not held.
void wake_waiters(qz_redis_subscriber *subscriber)
{
    { std::lock_guard<std::mutex> guard(subscriber->changed_lock); }
    subscriber->changed.notify_all();
}

void erase_record(qz_redis_subscriber *subscriber, ChannelRecord *record)
{
    // The erase comes first because it reads the name out of the record. The map's key is a
    // separate copy, so the name stays valid while its node is removed.
    subscriber->channels.erase(record->name);
    delete record;
}

void subscribe_replied(qz_redis_async_context *, redisReply *reply, void *privdata);

// Lock held.
void send_subscribe(qz_redis_async_context *connection, ChannelRecord *record)
{
    // State and count are set before the command is issued and taken back if it is refused. A
    // refused record is in "wait" again, so connection_changed sends it when a connection is next
    // reported as connected.
    record->state = QZ_REDIS_CHANNEL_REQUEST;
    ++record->outstanding;
    if (!qz_redis_async_command(connection, subscribe_replied, record, "subscribe %s", record->name.c_str())) {
        --record->outstanding;
        record->state = QZ_REDIS_CHANNEL_WAIT;
    }
}

// Gets every reply of one SUBSCRIBE: the confirmation, each message, and finally the end of the
// subscription, either as an "unsubscribe" reply or as a null reply. Only that end lowers the
// outstanding count; the earlier replies return before reaching it, so the record stays valid for
// the next one.
void subscribe_replied(qz_redis_async_context *, redisReply *reply, void *privdata)
{
    ChannelRecord *record = static_cast<ChannelRecord *>(privdata);
    qz_redis_subscriber *subscriber = record->subscriber;
    if (reply) {
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 3 || reply->element[0]->type != REDIS_REPLY_STRING)
            return;
        const char *kind = reply->element[0]->str;
        if (strcasecmp(kind, "message") == 0) {
            qz_mutex_lock(&subscriber->lock);
            // The state is checked under the lock, so a message that arrives after
            // qz_redis_subscribe_remove has set "cancel" is dropped.
            const bool deliver = record->callback && record->state == QZ_REDIS_CHANNEL_READY
                && reply->element[2]->type == REDIS_REPLY_STRING;
            qz_mutex_unlock(&subscriber->lock);
            if (deliver) {
                const redisReply *channel = reply->element[1];
                const redisReply *message = reply->element[2];
                // Called without the lock because the callback may add or remove channels, and
                // both take it. Even if it removes its own channel the record survives the call:
                // the SUBSCRIBE still counts as outstanding, so removal only marks it.
                record->callback(subscriber, channel->type == REDIS_REPLY_STRING ? channel->str : "", message->len,
                                 message->str, record->user);
            }
            return;
        }
        if (strcasecmp(kind, "subscribe") == 0) {
            qz_mutex_lock(&subscriber->lock);
            // Only "request" moves on to "ready". If the channel was removed before the
            // confirmation came in, its "cancel" must stay, or the record would count as wanted
            // again.
            if (record->state == QZ_REDIS_CHANNEL_REQUEST) {
                record->state = QZ_REDIS_CHANNEL_READY;
                QZ_LOG(QZ_LOG_DEBUG, "%p callback channel:%s status:%s", log_id(subscriber), record->name.c_str(),
                       qz_redis_subscribe_state_name(record->state));
            }
            qz_mutex_unlock(&subscriber->lock);
            wake_waiters(subscriber);
            return;
        }
        if (strcasecmp(kind, "unsubscribe") != 0)
            return;
    }
    // The subscription ended: confirmed unsubscribe, or the connection went away.
    qz_mutex_lock(&subscriber->lock);
    --record->outstanding;
    // A channel that is still wanted goes back to "wait" and keeps its place in the table for the
    // next connection. A removed one is deleted when its count reaches 0: after one SUBSCRIBE the
    // count is 1, qz_redis_subscribe_remove sets "cancel", and this reply brings it to 0.
    if (record->state != QZ_REDIS_CHANNEL_CANCEL) {
        record->state = QZ_REDIS_CHANNEL_WAIT;
        QZ_LOG(QZ_LOG_DEBUG, "%p callback channel:%s status:%s", log_id(subscriber), record->name.c_str(),
               qz_redis_subscribe_state_name(record->state));
    } else if (record->outstanding <= 0) {
        QZ_LOG(QZ_LOG_DEBUG, "%p del channel:%s status:%s", log_id(subscriber), record->name.c_str(),
               qz_redis_subscribe_state_name(record->state));
        erase_record(subscriber, record);
    }
    qz_mutex_unlock(&subscriber->lock);
    // Called after the unlock, since a waiter takes changed_lock first and then the subscriber's
    // lock; taking them the other way round here could deadlock. The record may be gone by now, so
    // only the subscriber is used.
    wake_waiters(subscriber);
}

// State callback of the connection (loop thread; the creating thread for the
// first attempt).
void connection_changed(qz_redis_async_context *connection, int state, void *user)
{
    qz_redis_subscriber *subscriber = static_cast<qz_redis_subscriber *>(user);
    QZ_LOG(QZ_LOG_INFO, "%p RedisReadyCallback:%s", log_id(subscriber), qz_redis_async_state_name(state));
    // Other states send nothing, but a waiter may have to give up on a connection that will not
    // come back, so it is woken to look.
    if (state != QZ_REDIS_ASYNC_CONNECTED) {
        wake_waiters(subscriber);
        return;
    }
    qz_mutex_lock(&subscriber->lock);
    for (auto it = subscriber->channels.begin(); it != subscriber->channels.end();) {
        ChannelRecord *record = it->second;
        // The iterator moves on before the record is handled, because erase_record would
        // invalidate it. Erasing from a std::map leaves iterators to other entries valid.
        ++it;
        if (record->state == QZ_REDIS_CHANNEL_CANCEL) {
            if (record->outstanding <= 0)
                erase_record(subscriber, record);
            continue;
        }
        // A record still in "request" has its SUBSCRIBE posted already; it
        // goes out on this connection.
        if (record->state != QZ_REDIS_CHANNEL_WAIT)
            continue;
        // Uses the connection passed in, not the subscriber's field: the first state callback can
        // run on the creating thread inside qz_redis_async_create_login, before that field has
        // been assigned.
        send_subscribe(connection, record);
        QZ_LOG(QZ_LOG_DEBUG, "%p subscribe channel:%s status:%s", log_id(subscriber), record->name.c_str(),
               qz_redis_subscribe_state_name(record->state));
    }
    qz_mutex_unlock(&subscriber->lock);
}

} // namespace

qz_redis_subscriber *qz_redis_subscriber_create(const char *host, unsigned port, const char *password, int db,
                                                int reconnect_ms)
{
    // Filled by position, so the values must follow the field order of qz_redis_login. The third
    // one, the user, stays null: this form logs in with a password only.
    qz_redis_login login = {host, port, nullptr, password, db, 0, nullptr};
    return qz_redis_subscriber_create_login(&login, reconnect_ms);
}

qz_redis_subscriber *qz_redis_subscriber_create_login(const qz_redis_login *login, int reconnect_ms)
{
    if (!login)
        return nullptr;
    qz_loop *loop = qz_loop_create();
    if (!loop)
        return nullptr;
    qz_redis_subscriber *subscriber = new (std::nothrow) qz_redis_subscriber;
    if (!subscriber) {
        qz_loop_free(loop);
        return nullptr;
    }
    // The lock and the fields the callback uses are ready before the connection is created,
    // because its state callback may run during that call. The loop thread starts only after the
    // connection exists.
    qz_mutex_init(&subscriber->lock);
    subscriber->loop = loop;
    subscriber->reconnects = reconnect_ms != 0;
    subscriber->connection =
        qz_redis_async_create_login(loop, login, reconnect_ms, connection_changed, subscriber);
    if (!subscriber->connection || qz_loop_start(loop) != 0) {
        qz_redis_async_free(&subscriber->connection);
        qz_loop_free(loop);
        qz_mutex_destroy(&subscriber->lock);
        delete subscriber;
        return nullptr;
    }
    return subscriber;
}

uint64_t qz_redis_subscriber_is_connected(const qz_redis_subscriber *subscriber)
{
    return subscriber ? qz_redis_async_connected_since(subscriber->connection) : 0;
}

int qz_redis_subscriber_connection_state(const qz_redis_subscriber *subscriber)
{
    return subscriber ? qz_redis_async_state(subscriber->connection) : int(QZ_REDIS_ASYNC_DISCONNECTED);
}

void qz_redis_subscribe_add(qz_redis_subscriber *subscriber, const char *channel, qz_redis_message_fn callback,
                            void *user)
{
    if (!subscriber || !channel || !channel[0])
        return;
    qz_mutex_lock(&subscriber->lock);
    // A record that already exists is left as it is, including its callback and user pointer.
    if (subscriber->channels.find(channel) == subscriber->channels.end()) {
        ChannelRecord *record = new ChannelRecord{subscriber, channel, callback, user, QZ_REDIS_CHANNEL_WAIT, 0};
        subscriber->channels.emplace(record->name, record);
        // Without a ready connection the record simply stays in "wait" and connection_changed
        // subscribes it later. The log line below therefore shows "request" or "wait", depending
        // on what happened here.
        if (is_ready(subscriber))
            send_subscribe(subscriber->connection, record);
        QZ_LOG(QZ_LOG_DEBUG, "%p add channel:%s status:%s", log_id(subscriber), channel,
               qz_redis_subscribe_state_name(record->state));
    }
    qz_mutex_unlock(&subscriber->lock);
}

void qz_redis_subscribe_remove(qz_redis_subscriber *subscriber, const char *channel)
{
    if (!subscriber || !channel)
        return;
    qz_mutex_lock(&subscriber->lock);
    const auto found = subscriber->channels.find(channel);
    if (found != subscriber->channels.end() && found->second->state != QZ_REDIS_CHANNEL_CANCEL) {
        ChannelRecord *record = found->second;
        // The old state decides what is left to do. From "wait" with nothing outstanding the
        // record is deleted at once. From "request" or "ready" it stays as "cancel" until the last
        // reply comes, and an UNSUBSCRIBE is sent only if the connection is ready.
        const int previous = record->state;
        record->state = QZ_REDIS_CHANNEL_CANCEL;
        QZ_LOG(QZ_LOG_DEBUG, "%p remove channel:%s status:%s", log_id(subscriber), channel,
               qz_redis_subscribe_state_name(record->state));
        if (previous == QZ_REDIS_CHANNEL_WAIT && record->outstanding <= 0)
            erase_record(subscriber, record);
        else if (previous != QZ_REDIS_CHANNEL_WAIT && is_ready(subscriber))
            qz_redis_async_unsubscribe(subscriber->connection, record->name.c_str());
    }
    qz_mutex_unlock(&subscriber->lock);
}

void qz_redis_subscriber_free(qz_redis_subscriber **subscriber)
{
    if (!subscriber || !*subscriber)
        return;
    qz_redis_subscriber *target = *subscriber;
    *subscriber = nullptr;
    if (is_ready(target)) {
        qz_mutex_lock(&target->lock);
        for (auto &entry : target->channels) {
            ChannelRecord *record = entry.second;
            if (record->state == QZ_REDIS_CHANNEL_REQUEST || record->state == QZ_REDIS_CHANNEL_READY)
                qz_redis_async_unsubscribe(target->connection, record->name.c_str());
            // Marked so that the last replies, which arrive while the connection is being
            // released, delete the records instead of putting them back to "wait".
            record->state = QZ_REDIS_CHANNEL_CANCEL;
        }
        qz_mutex_unlock(&target->lock);
    }
    // The release runs on the loop thread after the UNSUBSCRIBEs posted above
    // and writes them out before it closes the connection.
    qz_redis_async_free(&target->connection);
    qz_loop_free(target->loop);
    // Records that got their last reply as "cancel" have already left the table; this deletes the
    // rest. No lock is needed, as the loop and its thread are gone by this point.
    for (auto &entry : target->channels)
        delete entry.second;
    target->channels.clear();
    qz_mutex_destroy(&target->lock);
    delete target;
}

// Returns a copy taken under the lock, so the state may have changed by the time the caller looks
// at it.
int qz_redis_subscribe_state(qz_redis_subscriber *subscriber, const char *channel)
{
    if (!subscriber || !channel)
        return QZ_REDIS_CHANNEL_ABSENT;
    qz_mutex_lock(&subscriber->lock);
    const auto found = subscriber->channels.find(channel);
    const int state = found == subscriber->channels.end() ? int(QZ_REDIS_CHANNEL_ABSENT) : found->second->state;
    qz_mutex_unlock(&subscriber->lock);
    return state;
}

int qz_redis_subscribe_wait_ready(qz_redis_subscriber *subscriber, const char *channel, int timeout_ms)
{
    if (!subscriber || !channel)
        return QZ_REDIS_CHANNEL_ABSENT;
    // One fixed deadline for the whole wait, so wake-ups meant for other channels do not extend
    // it: with 500 ms and a wake-up after 200, 300 remain. A time-out of 0 or less returns the
    // current state without any real wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    std::unique_lock<std::mutex> guard(subscriber->changed_lock);
    for (;;) {
        // Looked at under changed_lock: a change after this look cannot wake
        // anyone before the wait below has started.
        const int state = qz_redis_subscribe_state(subscriber, channel);
        if (state == QZ_REDIS_CHANNEL_READY || state == QZ_REDIS_CHANNEL_CANCEL || state == QZ_REDIS_CHANNEL_ABSENT)
            return state;
        if (!subscriber->reconnects && qz_redis_async_state(subscriber->connection) == QZ_REDIS_ASYNC_DISCONNECTED)
            return state;
        // The state is read once more after a time-out, since it may have changed just as the
        // deadline passed.
        if (subscriber->changed.wait_until(guard, deadline) == std::cv_status::timeout)
            return qz_redis_subscribe_state(subscriber, channel);
    }
}

const char *qz_redis_subscribe_state_name(int state)
{
    switch (state) {
    case QZ_REDIS_CHANNEL_CANCEL:
        return "cancel";
    case QZ_REDIS_CHANNEL_WAIT:
        return "wait";
    case QZ_REDIS_CHANNEL_REQUEST:
        return "request";
    case QZ_REDIS_CHANNEL_READY:
        return "ready";
    default:
        return "unknowsn";
    }
}
