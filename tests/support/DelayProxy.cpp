/*
 * Accepts loopback connections, opens a matching one to the target port for each, and copies bytes
 * both ways with an optional delay towards the server. One thread accepts and every connection
 * pair gets a relay thread that owns and closes its two sockets. The threads share atomic flags
 * for stopping and dropping answers, while the mutex guards the list of relay threads. start()
 * must succeed before port() is meaningful, and the destructor joins everything.
 */
#include "DelayProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// send() may take only part of the data, so the loop advances until all is out. MSG_NOSIGNAL turns
// a closed peer into an error return instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

} // namespace

DelayProxy::DelayProxy(uint16_t targetPort, int delayFrom, int delayMs)
    : m_targetPort(targetPort)
    , m_delayFrom(delayFrom)
    , m_delayMs(delayMs)
{
}

DelayProxy::~DelayProxy()
{
    // The order matters: the flag tells the loops to end, and joining the accept thread first
    // ensures that no relay is added after the list is taken. The listener is closed last, since
    // the accept thread uses its descriptor until it is joined.
    m_stop = true;
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> relays;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        relays.swap(m_relays);
    }
    for (std::thread &relay : relays)
        relay.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool DelayProxy::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread(&DelayProxy::acceptLoop, this);
    return true;
}

void DelayProxy::acceptLoop()
{
    while (!m_stop) {
        pollfd listener{m_listener, POLLIN, 0};
        // The 50 ms limit makes the loop look at m_stop regularly even when nobody connects.
        if (::poll(&listener, 1, 50) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(m_targetPort);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        // Only connections that reached the target are counted. With m_delayFrom 1, the first
        // compares 0 >= 1 and passes undelayed; the second compares 1 >= 1 and is delayed.
        const bool delayed = m_accepted++ >= m_delayFrom;
        std::lock_guard<std::mutex> guard(m_mutex);
        m_relays.emplace_back(&DelayProxy::relay, this, client, server, delayed);
    }
}

void DelayProxy::relay(int client, int server, bool delayed)
{
    std::deque<std::pair<Clock::time_point, std::string>> pending; // client to server
    char buffer[16384];
    bool open = true;
    while (open && !m_stop) {
        int wait = 20;
        if (!pending.empty()) {
            // Sleep no longer than the oldest chunk allows: due in 7 ms gives a wait of 7, overdue
            // gives 0. The cap of 20 keeps m_stop noticed.
            const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(pending.front().first - Clock::now());
            wait = std::max(0, std::min(wait, int(due.count())));
        }
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        ::poll(fds, 2, wait);
        // Hang-up and error also lead to recv(), whose result of 0 or less then ends the relay.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                open = false;
            else
                pending.emplace_back(Clock::now() + std::chrono::milliseconds(delayed ? m_delayMs : 0),
                                     std::string(buffer, size_t(got)));
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
            // Dropped answers are still read, so the server's sends do not stall on a full socket
            // buffer.
            if (got <= 0 || (!m_dropAnswers && !sendAll(client, buffer, size_t(got))))
                open = false;
        }
        // The delay is the same for all chunks of a connection, so the queue is in due order and
        // checking the front is enough. Undelayed chunks leave in the pass that read them.
        while (!pending.empty() && pending.front().first <= Clock::now()) {
            if (!sendAll(server, pending.front().second.data(), pending.front().second.size()))
                open = false;
            pending.pop_front();
        }
    }
    ::close(client);
    ::close(server);
}
