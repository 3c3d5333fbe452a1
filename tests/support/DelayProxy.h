// A loopback TCP proxy in front of a server that holds back what clients send:
// from the connection numbered delayFrom on (0 is the first accepted), every
// chunk a client writes reaches the server delayMs later, in order. Answers go
// back at once. It shows what a slow client-to-server path does to a client
// that counts on its commands arriving in time. Runs on its own threads.
#ifndef ORVANE_TESTS_DELAYPROXY_H
#define ORVANE_TESTS_DELAYPROXY_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class DelayProxy
{
public:
    DelayProxy(uint16_t targetPort, int delayFrom, int delayMs);
    ~DelayProxy();
    DelayProxy(const DelayProxy &) = delete;
    DelayProxy &operator=(const DelayProxy &) = delete;

    // Listens on a free loopback port; false when that failed.
    bool start();
    uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }
    // While on, answers from the server are read and thrown away: the
    // server does the work, its clients never hear of it.
    void setDropAnswers(bool on) { m_dropAnswers = on; }

private:
    void acceptLoop();
    void relay(int client, int server, bool delayed);

    uint16_t m_targetPort;
    int m_delayFrom;
    int m_delayMs;
    uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_dropAnswers{false};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::thread> m_relays;
};

#endif
