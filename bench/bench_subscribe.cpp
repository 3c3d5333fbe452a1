// Round trip of a console command's reply path: create a subscriber, wait
// until it is connected, subscribe a fresh channel (until confirmed), PUBLISH
// from the synchronous connection, and the message's delivery on the
// subscriber's loop thread. Next to it the same round trip with two plain
// hiredis connections in one program: a new blocking connection that
// SUBSCRIBEs, PUBLISH on a kept one, and the message read back. The two run
// alternately against a redis-server of the bench's own on a free port.
//
//   bench_subscribe [round trips]
#include "BenchServer.h"
#include "qz_memory.h"
#include "qz_redis.h"
#include "qz_redis_subscribe.h"

#include <hiredis.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// The message arrival, as the loop thread saw it.
struct Arrival {
    std::mutex mutex;
    std::condition_variable cond;
    bool arrived = false;
    // Meaningful once arrived is true; both fields are read and written under the mutex.
    Clock::time_point at;
};

void arrived(qz_redis_subscriber *, const char *, size_t, const char *, void *user)
{
    // The time is taken before the lock, so a wait for the mutex doesn't count towards the round
    // trip.
    const Clock::time_point now = Clock::now();
    Arrival *arrival = static_cast<Arrival *>(user);
    std::lock_guard<std::mutex> guard(arrival->mutex);
    arrival->at = now;
    arrival->arrived = true;
    // Notifying with the mutex held means the waiter can't return from its wait before this call
    // is done with the condition variable, which lives on the waiter's stack.
    arrival->cond.notify_one();
}

// Polling interval of the two state loops below. The sleep lasts at least 20 us, so the connected
// and confirmed times, and the round trip that contains them, can each include the rest of a sleep
// already begun.
void pause_briefly()
{
    std::this_thread::sleep_for(std::chrono::microseconds(20));
}

struct Phases {
    double connected = 0; // from the start
    double confirmed = 0;
    double freed = 0;     // the release alone
};

// Orvane: one round trip; -1 on failure.
double orvane_round_trip(const char *host, unsigned port, qz_redis_context *publisher, const std::string &channel,
                         Phases *phases)
{
    // The callback gets a pointer to this local, so the subscriber has to be freed before the
    // function returns.
    Arrival arrival;
    const Clock::time_point start = Clock::now();
    qz_redis_subscriber *subscriber = qz_redis_subscriber_create(host, port, "", 0, 0);
    if (!subscriber)
        return -1;
    // The three waits share this deadline. A timeout doesn't leave early: once it has passed, the
    // later waits fall through and the arrived flag alone decides between a time and -1, while the
    // subscriber is still freed on the way out.
    const Clock::time_point deadline = start + std::chrono::seconds(5);
    while (!qz_redis_subscriber_is_connected(subscriber) && Clock::now() < deadline)
        pause_briefly();
    phases->connected = micros(Clock::now() - start);
    qz_redis_subscribe_add(subscriber, channel.c_str(), arrived, &arrival);
    while (qz_redis_subscribe_state(subscriber, channel.c_str()) != QZ_REDIS_CHANNEL_READY && Clock::now() < deadline)
        pause_briefly();
    phases->confirmed = micros(Clock::now() - start);
    qz_redis_free_reply(publisher, qz_redis_command(publisher, "PUBLISH %s %s", channel.c_str(), "result text"));
    bool ok;
    Clock::time_point at;
    {
        std::unique_lock<std::mutex> lock(arrival.mutex);
        // The predicate covers a message that arrived before this wait began, when the
        // notification has already gone by.
        ok = arrival.cond.wait_until(lock, deadline, [&arrival] { return arrival.arrived; });
        at = arrival.at;
    }
    // The arrival was stamped by the callback, so this release stays out of the returned round
    // trip and is timed on its own.
    const Clock::time_point freeing = Clock::now();
    qz_redis_subscriber_free(&subscriber);
    phases->freed = micros(Clock::now() - freeing);
    return ok ? micros(at - start) : -1;
}

// Plain hiredis: one round trip; -1 on failure.
double hiredis_round_trip(const char *host, unsigned port, redisContext *publisher, const std::string &channel)
{
    const Clock::time_point start = Clock::now();
    redisContext *subscriber = redisConnect(host, int(port));
    if (!subscriber || subscriber->err) {
        if (subscriber)
            redisFree(subscriber);
        return -1;
    }
    freeReplyObject(redisCommand(subscriber, "SUBSCRIBE %s", channel.c_str())); // returns with the confirmation
    freeReplyObject(redisCommand(publisher, "PUBLISH %s %s", channel.c_str(), "result text"));
    void *reply = nullptr;
    // The confirmation was consumed above, so the next reply on this connection is the published
    // message; the call blocks until it comes.
    const bool ok = redisGetReply(subscriber, &reply) == REDIS_OK && reply;
    // Taken before the reply and the connection are released, as the other round trip also leaves
    // teardown out.
    const Clock::time_point at = Clock::now();
    freeReplyObject(reply);
    redisFree(subscriber);
    return ok ? micros(at - start) : -1;
}

struct Summary {
    double median = 0;
    double p99 = 0;
};

// Empty input gives zeros, which main() relies on when no round succeeded. The median is the upper
// middle value for an even count: of four values it is the third.
Summary summarise(std::vector<double> values)
{
    Summary summary;
    if (values.empty())
        return summary;
    std::sort(values.begin(), values.end());
    summary.median = values[values.size() / 2];
    // With n = 1000 this is 99099 / 100 - 1 = 989, the 990th smallest value; with n = 1 it is 0.
    const size_t index = (values.size() * 99 + 99) / 100 - 1; // ceil(0.99 n) - 1
    summary.p99 = values[std::min(index, values.size() - 1)];
    return summary;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that isn't a number, which the maximum raises to one round.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    BenchServer server;
    if (!server.start()) {
        fprintf(stderr, "bench_subscribe: redis-server did not start\n");
        return 1;
    }
    const char *host = server.host();
    const quint16 port = server.port();

    qz_memory_init();
    qz_redis_context *orvanePublisher = qz_redis_create(host, port, "", 0, 1000);
    redisContext *plainPublisher = redisConnect(host, port);
    std::vector<double> orvane, plain, connected, confirmed, frees;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        Phases phases;
        const double a = orvane_round_trip(host, port, orvanePublisher, "bench:orvane:" + std::to_string(i), &phases);
        const double b = hiredis_round_trip(host, port, plainPublisher, "bench:hiredis:" + std::to_string(i));
        // A failure on either side drops the round from all the series, so both medians cover the
        // same rounds.
        if (a < 0 || b < 0) {
            ++failures;
            continue;
        }
        orvane.push_back(a);
        plain.push_back(b);
        connected.push_back(phases.connected);
        confirmed.push_back(phases.confirmed);
        frees.push_back(phases.freed);
    }
    redisFree(plainPublisher);
    qz_redis_free(orvanePublisher);
    qz_memory_term();


    const Summary o = summarise(orvane);
    const Summary p = summarise(plain);
    const Summary f = summarise(frees);
    const Summary c = summarise(connected);
    const Summary s = summarise(confirmed);
    printf("subscribe round trip (create, connect, SUBSCRIBE confirmed, PUBLISH, delivery), %zu rounds",
           orvane.size());
    if (failures)
        printf(", %d failed", failures);
    printf("\n");
    printf("  %-34s median %8.1f us   p99 %8.1f us\n", "orvane subscriber (loop thread)", o.median, o.p99);
    printf("  %-34s median %8.1f us   p99 %8.1f us\n", "plain hiredis, two connections", p.median, p.p99);
    // Skips the division when the plain series is empty and its summary is zero.
    if (p.median > 0 && p.p99 > 0)
        printf("  ratio orvane/hiredis: median %.2f   p99 %.2f\n", o.median / p.median, o.p99 / p.p99);
    printf("  orvane phases from the start:\n");
    printf("  %-34s median %8.1f us   p99 %8.1f us\n", "  connected (handshake done)", c.median, c.p99);
    printf("  %-34s median %8.1f us   p99 %8.1f us\n", "  SUBSCRIBE confirmed", s.median, s.p99);
    printf("  %-34s median %8.1f us   p99 %8.1f us\n", "orvane free (outside the trip)", f.median, f.p99);
    return failures ? 1 : 0;
}
