// Console exchanges with the telephony engine.
#define QZ_LOG_SOURCE "base/qz_cli"

#include "qz_cli.h"

#include "qz_log.h"
#include "qz_redis.h"
#include "qz_redis_subscribe.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

namespace {

// What the GUI thread waits on while the reply callback, on the subscriber's
// thread, fills it in. It outlives the subscriber.
struct Waiter {
    std::mutex lock;
    std::condition_variable arrived;
    bool answered = false;
    std::string result;
};

void reply_received(qz_redis_subscriber *, const char *, size_t length, const char *message, void *user)
{
    Waiter *waiter = static_cast<Waiter *>(user);
    std::lock_guard<std::mutex> guard(waiter->lock);
    // A later message on the same channel replaces the earlier one.
    waiter->result.assign(message, length);
    waiter->answered = true;
    waiter->arrived.notify_all();
}

// Pause between two looks at the subscription state while it is being set up.
constexpr std::chrono::microseconds ReadyPoll(100);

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

int qz_cli_command(qz_redis_context *context, const std::string &host_key, const std::string &text, int timeout_ms,
                   std::string *result, std::string *channel)
{
    const std::string response = qz_cli_uuid();
    const std::string message = qz_cli_command_message(text, response);
    if (channel)
        *channel = response;
    if (result)
        result->clear();

    Waiter waiter;
    qz_redis_subscriber *subscriber = nullptr;
    if (context) {
        subscriber = qz_redis_subscriber_create(qz_redis_host(context), qz_redis_port(context),
                                                qz_redis_password(context), 0, 0);
    }
    if (subscriber) {
        // The channel is subscribed as soon as the connection is ready. The
        // message goes out only once the server has confirmed the
        // subscription: an engine that answers at once would otherwise
        // publish into nothing.
        qz_redis_subscribe_add(subscriber, response.c_str(), reply_received, &waiter);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(QZ_CLI_READY_BUDGET_MS);
        while (qz_redis_subscribe_state(subscriber, response.c_str()) != QZ_REDIS_CHANNEL_READY
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(ReadyPoll);
    }

    if (redisReply *reply = qz_redis_command(context, "PUBLISH config@%s %s", host_key.c_str(), message.c_str()))
        qz_redis_free_reply(context, reply);

    int outcome = QZ_CLI_REDIS_ERROR;
    if (subscriber && qz_redis_subscriber_is_connected(subscriber)) {
        std::unique_lock<std::mutex> guard(waiter.lock);
        waiter.arrived.wait_for(guard, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
                                [&waiter] { return waiter.answered; });
        if (waiter.answered) {
            outcome = QZ_CLI_OK;
            if (result)
                *result = waiter.result;
        } else {
            outcome = QZ_CLI_TIMEOUT;
        }
    } else {
        QZ_LOG(QZ_LOG_WARN, "cli %s: reply subscriber not connected", response.c_str());
    }

    // Ends the subscriber's thread: no reply callback runs after this, so the
    // waiter may go.
    qz_redis_subscriber_free(&subscriber);
    return outcome;
}
