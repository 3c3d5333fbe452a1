// Console exchanges with the telephony engine.
#define QZ_LOG_SOURCE "base/qz_cli"

#include "qz_cli.h"

#include "qz_log.h"
#include "qz_redis.h"
#include "qz_redis_async.h"
#include "qz_redis_subscribe.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <random>

struct qz_cli_session {
    qz_redis_subscriber *subscriber = nullptr;
    std::string host; // where the subscriber connects, as taken from the context
    unsigned port = 0;
    std::string password;
    std::string user;
    int connections = 0;

    // What the caller's thread waits on while the answer callback, on the
    // subscriber's thread, fills it in.
    std::mutex lock;
    std::condition_variable arrived;
    std::string awaited; // reply channel of the running command; empty between commands
    bool answered = false;
    std::string result;
};

namespace {

// Loop thread of the reply subscriber.
void answer_received(qz_redis_subscriber *, const char *channel, size_t length, const char *message, void *user)
{
    qz_cli_session *session = static_cast<qz_cli_session *>(user);
    std::lock_guard<std::mutex> guard(session->lock);
    // An answer for a command that has given up (its channel was being
    // unsubscribed as the answer came) is not this command's answer.
    if (session->awaited.empty() || session->awaited != channel)
        return;
    // A later message on the same channel replaces the earlier one.
    session->result.assign(message, length);
    session->answered = true;
    session->arrived.notify_all();
}

// The session's subscriber for the server of context: the one it holds
// unless that one is down or connects elsewhere, else a new one (nullptr
// when that failed at once).
qz_redis_subscriber *reply_subscriber(qz_cli_session *session, qz_redis_context *context)
{
    const char *host = qz_redis_host(context);
    const char *password = qz_redis_password(context);
    const unsigned port = qz_redis_port(context);
    const char *user = qz_redis_user(context);
    const bool same = session->host == (host ? host : "") && session->port == port
        && session->password == (password ? password : "") && session->user == (user ? user : "");
    if (session->subscriber && (!same || qz_redis_subscriber_connection_state(session->subscriber) == QZ_REDIS_ASYNC_DISCONNECTED))
        qz_redis_subscriber_free(&session->subscriber);
    if (session->subscriber)
        return session->subscriber;
    session->host = host ? host : "";
    session->port = port;
    session->password = password ? password : "";
    session->user = user ? user : "";
    // The context's login (ACL user, sentinels), database 0.
    qz_redis_login login;
    qz_redis_login_of(context, &login);
    login.db = 0;
    session->subscriber = qz_redis_subscriber_create_login(&login, 0);
    ++session->connections;
    return session->subscriber;
}

} // namespace

std::string qz_cli_uuid()
{
    thread_local std::mt19937_64 generator([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    const uint64_t high = generator();
    const uint64_t low = generator();
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
        bytes[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string qz_cli_json_string(const std::string &text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\b':
            quoted += "\\b";
            break;
        case '\f':
            quoted += "\\f";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

std::string qz_cli_command_message(const std::string &text, const std::string &response)
{
    const size_t space = text.find(' ');
    const std::string cmd = space == std::string::npos ? text : text.substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : text.substr(space + 1);
    return "{\"type\":\"cli\",\"cmd\":" + qz_cli_json_string(cmd) + ",\"arg\":" + qz_cli_json_string(arg)
        + ",\"response\":" + qz_cli_json_string(response) + "}";
}

std::string qz_cli_log_start_message(const std::string &level, const std::string &channel,
                                     const std::string &filter, int expire_s)
{
    return "{\"type\":\"log\",\"state\":\"start\",\"level\":" + qz_cli_json_string(level)
        + ",\"channel\":" + qz_cli_json_string(channel) + ",\"filter\":" + qz_cli_json_string(filter)
        + ",\"expire\":" + qz_cli_json_string(std::to_string(expire_s)) + "}";
}

std::string qz_cli_log_stop_message(const std::string &channel)
{
    return "{\"type\":\"log\",\"state\":\"stop\",\"channel\":" + qz_cli_json_string(channel) + "}";
}

qz_cli_session *qz_cli_session_create()
{
    return new (std::nothrow) qz_cli_session;
}

void qz_cli_session_free(qz_cli_session **session)
{
    if (!session || !*session)
        return;
    // Ends the subscriber's thread first: no answer callback runs after this.
    qz_redis_subscriber_free(&(*session)->subscriber);
    delete *session;
    *session = nullptr;
}

int qz_cli_session_connections(const qz_cli_session *session)
{
    return session ? session->connections : 0;
}

int qz_cli_session_command(qz_cli_session *session, qz_redis_context *context, const std::string &host_key,
                           const std::string &text, int timeout_ms, std::string *result, std::string *channel)
{
    const std::string response = qz_cli_uuid();
    const std::string message = qz_cli_command_message(text, response);
    if (channel)
        *channel = response;
    if (result)
        result->clear();

    qz_redis_subscriber *subscriber = session && context ? reply_subscriber(session, context) : nullptr;
    if (subscriber) {
        {
            std::lock_guard<std::mutex> guard(session->lock);
            session->awaited = response;
            session->answered = false;
            session->result.clear();
        }
        // The channel is subscribed at once, or as soon as a new connection
        // is ready. The message goes out only once the server has confirmed
        // the subscription: an engine that answers at once would otherwise
        // publish into nothing.
        qz_redis_subscribe_add(subscriber, response.c_str(), answer_received, session);
        qz_redis_subscribe_wait_ready(subscriber, response.c_str(), QZ_CLI_READY_BUDGET_MS);
    }

    if (redisReply *reply = qz_redis_command(context, "PUBLISH config@%s %s", host_key.c_str(), message.c_str()))
        qz_redis_free_reply(context, reply);

    int outcome = QZ_CLI_REDIS_ERROR;
    if (subscriber && qz_redis_subscriber_is_connected(subscriber)) {
        std::unique_lock<std::mutex> guard(session->lock);
        session->arrived.wait_for(guard, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                                  [session] { return session->answered; });
        if (session->answered) {
            outcome = QZ_CLI_OK;
            if (result)
                *result = session->result;
        } else {
            outcome = QZ_CLI_TIMEOUT;
        }
    } else {
        QZ_LOG(QZ_LOG_WARN, "cli %s: reply connection not ready", response.c_str());
    }

    if (subscriber) {
        {
            std::lock_guard<std::mutex> guard(session->lock);
            session->awaited.clear();
            session->result.clear();
        }
        qz_redis_subscribe_remove(subscriber, response.c_str());
    }
    return outcome;
}
