// A minimal engine for the console's round trip, on plain hiredis and a thread
// of its own: it listens on "config@" + host key and answers every "cli"
// message on its "response" channel with "answer:" + cmd + " " + arg (or a
// fixed answer), after delayMs, repeated `repeat` times. Used where the demo
// engine cannot run (foundation-only builds) or where the answer's timing or
// bytes must be controlled.
#ifndef ORVANE_TESTS_PLAINENGINE_H
#define ORVANE_TESTS_PLAINENGINE_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PlainEngine
{
public:
    struct Options {
        int delayMs = 0;
        int repeat = 1;
        std::string answer; // when not empty, every answer is exactly these bytes
    };
    PlainEngine(uint16_t port, const std::string &hostKey, Options options);
    ~PlainEngine();
    PlainEngine(const PlainEngine &) = delete;
    PlainEngine &operator=(const PlainEngine &) = delete;

    // Subscribes (waiting for the confirmation) and starts answering.
    bool start();
    // The "cli" messages received so far, as received.
    std::vector<std::string> received();
    // Answers published so far.
    int answered() const { return m_answered; }

private:
    void run();

    uint16_t m_port;
    std::string m_channel;
    Options m_options;
    struct redisContext *m_listener = nullptr;
    struct redisContext *m_publisher = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

#endif
