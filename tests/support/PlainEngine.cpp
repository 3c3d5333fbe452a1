/*
 * Answers messages on one Redis channel from a background thread. It holds two connections because
 * a subscribed one cannot also send PUBLISH. start() connects and subscribes on the caller's
 * thread, then leaves both connections to run(), which records each message and publishes the
 * answer. From then on the threads meet at the atomic stop flag and counter, and at the message
 * list guarded by the mutex.
 */
#include "PlainEngine.h"

#include <hiredis.h>
#include <poll.h>

#include <chrono>
#include <cstring>

namespace {

// The value of the string member name of a flat JSON object text (no escapes
// in the value; enough for the channel names this engine reads).
std::string member(const std::string &json, const std::string &name)
{
    // Matches compact JSON only, with no space around the colon. In {"cmd":"get"} the key is found
    // at 1 and is 7 long, so the value runs from 8 to the quote at 11: "get".
    const std::string key = "\"" + name + "\":\"";
    const size_t start = json.find(key);
    if (start == std::string::npos)
        return std::string();
    const size_t from = start + key.size();
    const size_t end = json.find('"', from);
    return end == std::string::npos ? std::string() : json.substr(from, end - from);
}

} // namespace

PlainEngine::PlainEngine(uint16_t port, const std::string &hostKey, Options options)
    : m_port(port)
    , m_channel("config@" + hostKey)
    , m_options(options)
{
}

PlainEngine::~PlainEngine()
{
    // The thread has to end before the contexts are freed, since run() uses both of them.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener)
        redisFree(m_listener);
    if (m_publisher)
        redisFree(m_publisher);
}

bool PlainEngine::start()
{
    m_listener = redisConnect("127.0.0.1", m_port);
    m_publisher = redisConnect("127.0.0.1", m_port);
    if (!m_listener || m_listener->err || !m_publisher || m_publisher->err)
        return false;
    // Reading the confirmation here, before the thread exists, means that a message published
    // after start() returned true finds the subscription in place.
    auto *reply = static_cast<redisReply *>(redisCommand(m_listener, "SUBSCRIBE %s", m_channel.c_str()));
    const bool ok = reply && reply->type == REDIS_REPLY_ARRAY;
    if (reply)
        freeReplyObject(reply);
    if (!ok)
        return false;
    m_thread = std::thread(&PlainEngine::run, this);
    return true;
}

std::vector<std::string> PlainEngine::received()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

void PlainEngine::run()
{
    while (!m_stop) {
        void *raw = nullptr;
        // This only parses bytes already read. It comes before poll() because one read can bring
        // several messages, and those waiting in the buffer would not wake poll().
        if (redisGetReplyFromReader(m_listener, &raw) != REDIS_OK)
            return;
        if (!raw) {
            // The 20 ms limit lets the loop look at m_stop again while the channel is quiet.
            pollfd fd{m_listener->fd, POLLIN, 0};
            if (::poll(&fd, 1, 20) > 0 && redisBufferRead(m_listener) != REDIS_OK)
                return;
            continue;
        }
        auto *reply = static_cast<redisReply *>(raw);
        if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3
            && std::strcmp(reply->element[0]->str, "message") == 0) {
            const std::string message(reply->element[2]->str, reply->element[2]->len);
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                m_received.push_back(message);
            }
            const std::string response = member(message, "response");
            const std::string answer = !m_options.answer.empty()
                ? m_options.answer
                : "answer:" + member(message, "cmd") + " " + member(message, "arg");
            if (m_options.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_options.delayMs));
            for (int i = 0; i < m_options.repeat && !m_stop; ++i) {
                // %b takes a pointer and a length, so the answer may hold spaces and zero bytes.
                auto *published = static_cast<redisReply *>(redisCommand(
                    m_publisher, "PUBLISH %s %b", response.c_str(), answer.data(), answer.size()));
                if (published)
                    freeReplyObject(published);
                ++m_answered;
            }
        }
        freeReplyObject(reply);
    }
}
