// Memory pool, re-entrant mutex, condition variable and clocks.
#include "FdCapture.h"
#include "qz_memory.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Milliseconds that the pool sees while fakeTick() is installed. It is a plain variable, so it may
// change only while no other thread is using the pool; the tests set it before they start a
// worker.
uint64_t g_fakeTick = 0;
uint64_t fakeTick(void)
{
    return g_fakeTick;
}

// Gives the number of blocks in use in the class that serves size, or -1 when the pool has no such
// class yet or has ended. That keeps "never used" (-1) apart from "used and all given back" (0).
int busyOf(size_t size)
{
    int busy = -1;
    int idle = -1;
    return qz_memory_class_stats(size, &busy, &idle) ? busy : -1;
}

// Counterpart of busyOf() for released blocks kept for reuse. Blocks held in a thread's own list
// are counted as well as those in the class itself.
int idleOf(size_t size)
{
    int busy = -1;
    int idle = -1;
    return qz_memory_class_stats(size, &busy, &idle) ? idle : -1;
}

} // namespace

// Each test row runs between init() and cleanup() with a pool of its own, so counts start from
// nothing. A test that ends the pool itself must call qz_memory_init() again, or the term in
// cleanup() has no matching init.
class TestQzMemory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sizeClasses_data();
    void sizeClasses();
    void zeroFlagClearsReusedBlock();
    void refusesZeroSizeAndUninitialisedPool();
    void doubleFreeReportedOnce();
    void releaseTrimsOldestAfterAMinute_data();
    void releaseTrimsOldestAfterAMinute();
    void trimSkipsBlocksYoungerThanAMinute();
    void termReportsLeaks();
    void nestedInitKeepsPool();
    void blockFromEndedPoolIsReleasedQuietly();
    void concurrentUseStaysConsistent();
    void doubleFreeOfCachedBlockReported_data();
    void doubleFreeOfCachedBlockReported();
    void statsExactAfterThreadEnds_data();
    void statsExactAfterThreadEnds();
    void blocksReleasedOnAnotherThread();
    void trimReachesBlocksBeyondThreadList();
    void termWithCachedBlocksReportsNoFalseLeak_data();
    void termWithCachedBlocksReportsNoFalseLeak();
    void handOverBetweenThreadsStaysConsistent();

    void mutexDepth();
    void mutexRejectsMisuse_data();
    void mutexRejectsMisuse();
    void mutexExcludesOtherThreads();
    void condWaitTimesOut();
    void condWaitWokenBySignal();
    void condRejectsUninitialised();

    void timeText_data();
    void timeText();
    void clocks();
};

void TestQzMemory::init()
{
    // A fake clock from an earlier test must not be in force when the new pool starts.
    qz_memory_set_tick_function(nullptr);
    qz_memory_init();
}

void TestQzMemory::cleanup()
{
    qz_memory_set_tick_function(nullptr);
    // Ends the pool that init() started. Blocks a test still holds here would be reported as leaks
    // on stderr, which is why the tests give everything back.
    qz_memory_term();
}

// Block sizes go up in steps of 32 bytes, and a request is rounded up to the next step: 33 becomes
// 64, and 4097 becomes 4128. firstBlock is the rounded value of first.
void TestQzMemory::sizeClasses_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("firstBlock");
    QTest::addColumn<bool>("sameClass");

    QTest::newRow("1 and 32") << 1 << 32 << 32 << true;
    QTest::newRow("32 and 33") << 32 << 33 << 32 << false;
    QTest::newRow("33 and 64") << 33 << 64 << 64 << true;
    QTest::newRow("65 and 96") << 65 << 96 << 96 << true;
    QTest::newRow("4096 and 4097") << 4096 << 4097 << 4096 << false;
    QTest::newRow("4097 and 4128") << 4097 << 4128 << 4128 << true;
    // 100000 is 3125 times 32 and so already a full block, while one byte more needs 100032. Large
    // sizes follow the same rule as small ones.
    QTest::newRow("100000 and 100001") << 100000 << 100001 << 100000 << false;
    QTest::newRow("100001 and 100032") << 100001 << 100032 << 100032 << true;
}

// Uses the address as proof of the class: after p is released it is the one idle block, so the
// second request gets it back exactly when both sizes round to the same step.
void TestQzMemory::sizeClasses()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, firstBlock);
    QFETCH(bool, sameClass);

    char *p = static_cast<char *>(qz_memory_alloc(size_t(first), 0));
    QVERIFY(p);
    // Callers may rely on 16-byte alignment whatever the size, even for a request of one byte.
    QCOMPARE(reinterpret_cast<uintptr_t>(p) % 16, uintptr_t(0));
    memset(p, 0x5a, size_t(firstBlock)); // the whole block belongs to the caller
    QCOMPARE(busyOf(size_t(firstBlock)), 1);
    // A lookup rounds its size in the same way as an allocation, so the requested size and the
    // block size must find the same class.
    QCOMPARE(busyOf(size_t(first)), 1);

    qz_memory_free(p);
    QCOMPARE(busyOf(size_t(firstBlock)), 0);
    QCOMPARE(idleOf(size_t(firstBlock)), 1);

    void *q = qz_memory_alloc(size_t(second), 0);
    QVERIFY(q);
    QCOMPARE(q == p, sameClass);
    // With different classes p stays idle in its own class, so the count there remains 1 and q
    // cannot have the same address.
    QCOMPARE(idleOf(size_t(firstBlock)), sameClass ? 0 : 1);
    QCOMPARE(busyOf(size_t(second)), 1);
    qz_memory_free(q);
}

// Sizes 200 and 210 both round to 224, so the second request gets the first block back with its
// old bytes. Clearing has to cover the whole 224 bytes and not just the 210 asked for, since the
// caller may use the rest too.
void TestQzMemory::zeroFlagClearsReusedBlock()
{
    unsigned char *p = static_cast<unsigned char *>(qz_memory_alloc(200, 0));
    QVERIFY(p);
    memset(p, 0xab, 224);
    qz_memory_free(p);

    unsigned char *q = static_cast<unsigned char *>(qz_memory_alloc(210, 1));
    // Without this check the loop below could pass on a block that was never dirtied, which would
    // prove nothing about reuse.
    QCOMPARE(q, p);
    for (int i = 0; i < 224; ++i)
        QCOMPARE(int(q[i]), 0);
    qz_memory_free(q);

    // The other path: this class holds no idle block yet, so the memory comes new from the system.
    // 5000 rounds to 5024, and all of it must be zero.
    unsigned char *fresh = static_cast<unsigned char *>(qz_memory_alloc(5000, 1));
    QVERIFY(fresh);
    for (int i = 0; i < 5024; ++i)
        QCOMPARE(int(fresh[i]), 0);
    qz_memory_free(fresh);
}

void TestQzMemory::refusesZeroSizeAndUninitialisedPool()
{
    QCOMPARE(qz_memory_alloc(0, 0), nullptr);
    QCOMPARE(qz_memory_alloc(0, 1), nullptr);
    // Rounding SIZE_MAX up to a multiple of 32 would wrap around, so the request has to be refused
    // rather than served with a tiny block.
    QCOMPARE(qz_memory_alloc(SIZE_MAX, 0), nullptr);
    qz_memory_free(nullptr); // allowed, no effect

    // init() started the pool once, so this single term ends it, and from here on requests and
    // statistics are refused.
    qz_memory_term();
    QCOMPARE(qz_memory_alloc(16, 0), nullptr);
    QCOMPARE(qz_memory_class_stats(16, nullptr, nullptr), 0);
    // A pool that was ended can be started again. The call also gives the term in cleanup() its
    // matching init.
    qz_memory_init();
    void *p = qz_memory_alloc(16, 0);
    QVERIFY(p);
    qz_memory_free(p);
}

// Both blocks are in class 64, as 48 rounds up to it. The second release of p must print one line
// and change neither count nor list; otherwise the same block could later be handed to two
// callers.
void TestQzMemory::doubleFreeReportedOnce()
{
    void *p = qz_memory_alloc(48, 0);
    void *other = qz_memory_alloc(48, 0);
    QVERIFY(p && other);
    qz_memory_free(p);

    QByteArray text;
    {
        FdCapture capture(2);
        qz_memory_free(p);
        // The text is taken while the capture is still active, so it holds what the one call above
        // wrote and nothing from the checks that follow.
        text = capture.text();
    }
    char expected[64];
    snprintf(expected, sizeof expected, "qz_memory_free %p Invalid pointer\n", p);
    QCOMPARE(text, QByteArray(expected));
    // The busy block is other and the idle one is p. Had the repeated release been counted, busy
    // would be 0 here.
    QCOMPARE(busyOf(64), 1);
    QCOMPARE(idleOf(64), 1);

    // The block is listed once: it comes back once, then a fresh block follows.
    void *again = qz_memory_alloc(64, 0);
    void *fresh = qz_memory_alloc(64, 0);
    QCOMPARE(again, p);
    QVERIFY(fresh != p && fresh != other);
    QCOMPARE(idleOf(64), 0);
    QCOMPARE(busyOf(64), 3);

    {
        FdCapture capture(2);
        qz_memory_free(again);
        qz_memory_free(fresh);
        qz_memory_free(other);
        text = capture.text();
    }
    QCOMPARE(text, QByteArray());
    QCOMPARE(busyOf(64), 0);
    QCOMPARE(idleOf(64), 3);
}

// A release may give back at most a tenth of the idle blocks, counted with the one just released
// and rounded down: 31 idle allow 3, 10 allow 1, 9 allow none and 60 allow 6. The blocks must also
// have been idle for at least 60000 ms, so 59999 frees nothing.
void TestQzMemory::releaseTrimsOldestAfterAMinute_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("laterMs");
    QTest::addColumn<int>("freed");

    // count blocks released at once, one more released laterMs afterwards;
    // freed is how many of the oldest are given back to the system then.
    QTest::newRow("30, at once") << 30 << 0 << 0;
    QTest::newRow("30, just under a minute") << 30 << 59999 << 0;
    QTest::newRow("30, a minute later") << 30 << 60000 << 3;
    QTest::newRow("30, an hour later") << 30 << 3600000 << 3;
    QTest::newRow("9, a minute later") << 9 << 60000 << 1;
    QTest::newRow("8, a minute later") << 8 << 60000 << 0;
    QTest::newRow("59, a minute later") << 59 << 60000 << 6;
}

// Releases count blocks at one moment, moves the clock and releases one more. That last release
// does the trimming, so the effect shows in the counts right after it.
void TestQzMemory::releaseTrimsOldestAfterAMinute()
{
    QFETCH(int, count);
    QFETCH(int, laterMs);
    QFETCH(int, freed);

    g_fakeTick = 1000000;
    // The fake clock has to be in place before the first release, because the age of an idle block
    // is measured from the time it was released.
    qz_memory_set_tick_function(fakeTick);

    std::vector<void *> blocks;
    for (int i = 0; i < count + 1; ++i)
        blocks.push_back(qz_memory_alloc(96, 0));
    for (int i = 0; i < count; ++i)
        qz_memory_free(blocks[size_t(i)]);
    QCOMPARE(idleOf(96), count);
    QCOMPARE(busyOf(96), 1);

    g_fakeTick += uint64_t(laterMs);
    qz_memory_free(blocks[size_t(count)]);
    // For 30 blocks and one minute this is 31 - 3 = 28. An hour gives the same result, since one
    // release trims no more than its tenth.
    QCOMPARE(idleOf(96), count + 1 - freed);
    QCOMPARE(busyOf(96), 0);

    // What is left comes back oldest first: the freed ones were the oldest.
    for (int i = freed; i < count + 1; ++i)
        QCOMPARE(qz_memory_alloc(96, 0), blocks[size_t(i)]);
    QCOMPARE(idleOf(96), 0);
    // Gives the reused blocks back, so that cleanup() finds nothing in use.
    for (int i = freed; i < count + 1; ++i)
        qz_memory_free(blocks[size_t(i)]);
}

// Separates the two limits on trimming. The tenth of 41 idle blocks would allow four, but only two
// have reached the age of a minute, so the age decides and 39 remain.
void TestQzMemory::trimSkipsBlocksYoungerThanAMinute()
{
    g_fakeTick = 5000000;
    qz_memory_set_tick_function(fakeTick);

    std::vector<void *> blocks;
    for (int i = 0; i < 41; ++i)
        blocks.push_back(qz_memory_alloc(1000, 0));
    for (int i = 0; i < 2; ++i)
        qz_memory_free(blocks[size_t(i)]);
    g_fakeTick += 30000;
    for (int i = 2; i < 40; ++i)
        qz_memory_free(blocks[size_t(i)]);
    // The first two blocks are now exactly 60000 ms old and the other 38 only 30000 ms.
    g_fakeTick += 30000;
    // 41 idle allow four, but only the first two are a minute old.
    qz_memory_free(blocks[40]);
    QCOMPARE(idleOf(1000), 39);
    // blocks[2] is the oldest block left, and idle blocks come back oldest first. Getting it here
    // shows that blocks 0 and 1 were the ones that went.
    QCOMPARE(qz_memory_alloc(1000, 0), blocks[2]);
    qz_memory_free(blocks[2]);
}

// Ending the pool frees idle blocks first and then reports each class that still has blocks in
// use. That is why the line says idle:0 although idleSame had been released, and why the class of
// 5000 bytes, with nothing in use, has no line.
void TestQzMemory::termReportsLeaks()
{
    void *leaked = qz_memory_alloc(100, 0);
    void *idleSame = qz_memory_alloc(100, 0);
    void *idleOther = qz_memory_alloc(5000, 0);
    qz_memory_free(idleSame);
    qz_memory_free(idleOther);

    QByteArray text;
    {
        FdCapture capture(2);
        qz_memory_term();
        text = capture.text();
    }
    QCOMPARE(text, QByteArray("qz_memory_term key:128 memory leak busy:1 idle:0\n"));
    QCOMPARE(qz_memory_alloc(100, 0), nullptr);
    qz_memory_init(); // balance cleanup()
    // The new pool knows nothing of the old classes: -1 and not 0 or 1.
    QCOMPARE(busyOf(128), -1);
    qz_memory_free(leaked); // goes back to the system
}

// Starts are counted. With two starts the first term drops the idle blocks but leaves the pool
// working and the blocks in use valid; only the term in cleanup() ends it.
void TestQzMemory::nestedInitKeepsPool()
{
    qz_memory_init();
    void *kept = qz_memory_alloc(40, 0);
    void *idle = qz_memory_alloc(40, 0);
    qz_memory_free(idle);
    QCOMPARE(idleOf(64), 1);

    QByteArray text;
    {
        FdCapture capture(2);
        qz_memory_term(); // inner term: idle blocks go, nothing is reported
        text = capture.text();
    }
    QCOMPARE(text, QByteArray());
    // The class still exists, so the answer is 0 rather than -1.
    QCOMPARE(idleOf(64), 0);
    QCOMPARE(busyOf(64), 1);
    void *more = qz_memory_alloc(40, 0);
    QVERIFY(more);
    qz_memory_free(more);
    qz_memory_free(kept);
    QCOMPARE(busyOf(64), 0);
}

// A block may outlive its pool. When it is released under a later pool it must be recognised as
// foreign to it: no message, no change to the new counts, and no place in the new idle list,
// although both blocks are of class 320.
void TestQzMemory::blockFromEndedPoolIsReleasedQuietly()
{
    void *old = qz_memory_alloc(300, 0);
    {
        FdCapture capture(2);
        qz_memory_term();
        QCOMPARE(capture.text(), QByteArray("qz_memory_term key:320 memory leak busy:1 idle:0\n"));
    }
    qz_memory_init();
    void *current = qz_memory_alloc(300, 0);
    QByteArray text;
    {
        FdCapture capture(2);
        qz_memory_free(old);
        text = capture.text();
    }
    QCOMPARE(text, QByteArray());
    // The block of the ended pool does not count against the new one.
    QCOMPARE(busyOf(320), 1);
    QCOMPARE(idleOf(320), 0);
    qz_memory_free(current);
    QCOMPARE(busyOf(320), 0);
}

// Each worker fills its blocks with its own byte, 1 to 4, and checks them before release. If the
// pool ever gave one block to two holders, one of them would find the other's byte.
void TestQzMemory::concurrentUseStaysConsistent()
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<int> corrupted{0};
    std::atomic<int> failed{0};

    auto worker = [&](int seed) {
        // A fixed seed per worker repeats the same requests in every run; only the interleaving of
        // the threads varies.
        std::mt19937 random{unsigned(seed)};
        std::vector<std::pair<unsigned char *, size_t>> live;
        const unsigned char mark = static_cast<unsigned char>(seed + 1);
        for (int i = 0; i < kRounds; ++i) {
            // Allocates in about two of three rounds while fewer than 64 blocks are held, so the
            // list tends to stay well filled and releases come in random order.
            if (live.size() < 64 && (live.empty() || random() % 3 != 0)) {
                const size_t size = 1 + random() % 512;
                auto *p = static_cast<unsigned char *>(qz_memory_alloc(size, int(random() % 2)));
                if (!p) {
                    ++failed;
                    continue;
                }
                memset(p, mark, size);
                live.emplace_back(p, size);
            } else {
                const size_t at = random() % live.size();
                auto [p, size] = live[at];
                for (size_t k = 0; k < size; ++k)
                    if (p[k] != mark) {
                        ++corrupted;
                        break;
                    }
                qz_memory_free(p);
                // Removes the entry by moving the last one into its place, which is cheap and
                // harmless because the order of live has no meaning.
                live[at] = live.back();
                live.pop_back();
            }
        }
        // What is still held after the last round must go back too, or the busy counts below could
        // not reach 0.
        for (auto &entry : live)
            qz_memory_free(entry.first);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto &thread : threads)
        thread.join();

    QCOMPARE(failed.load(), 0);
    QCOMPARE(corrupted.load(), 0);
    // Requests of 1 to 512 bytes fall into the sixteen classes from 32 to 512. A class that no
    // worker had touched would answer -1 and fail, so the number of rounds must stay high enough
    // to reach them all.
    for (size_t size = 32; size <= 512; size += 32)
        QCOMPARE(busyOf(size), 0);
}

namespace {

// Runs f on a thread of its own and waits for that thread to end.
template <typename F>
void onOwnThread(F f)
{
    // Joining before the return lets callers pass lambdas that capture their locals by reference.
    std::thread thread(f);
    thread.join();
}

} // namespace

// The rows vary which thread's list holds the idle block when the second release arrives. The
// message and the counts have to be the same in each case.
void TestQzMemory::doubleFreeOfCachedBlockReported_data()
{
    QTest::addColumn<bool>("firstOnOtherThread");
    QTest::addColumn<bool>("secondOnOtherThread");

    QTest::newRow("both here") << false << false;
    QTest::newRow("held by a running thread, released again here") << true << false;
    QTest::newRow("held here, released again by another thread") << false << true;
}

void TestQzMemory::doubleFreeOfCachedBlockReported()
{
    QFETCH(bool, firstOnOtherThread);
    QFETCH(bool, secondOnOtherThread);

    void *p = qz_memory_alloc(40, 0);
    void *other = qz_memory_alloc(40, 0);
    QVERIFY(p && other);

    // 0 until the holder has released p, 1 once it has, 2 when it may end. The holder has to stay
    // alive in between, as an ending thread passes its idle blocks on to the class.
    std::atomic<int> phase{0};
    std::thread holder;
    if (firstOnOtherThread) {
        // The thread keeps the block in its own idle list until told to end.
        holder = std::thread([&] {
            qz_memory_free(p);
            phase = 1;
            while (phase.load() != 2)
                std::this_thread::yield();
        });
        // Makes sure the holder's release really comes first, so the one under capture is the
        // repeated one.
        while (phase.load() != 1)
            std::this_thread::yield();
    } else {
        qz_memory_free(p);
    }

    QByteArray text;
    {
        FdCapture capture(2);
        if (secondOnOtherThread)
            onOwnThread([p] { qz_memory_free(p); });
        else
            qz_memory_free(p);
        text = capture.text();
    }
    // Ending the holder before the checks moves p from its list to the class, where this thread
    // can get it back as again.
    if (holder.joinable()) {
        phase = 2;
        holder.join();
    }
    char expected[64];
    snprintf(expected, sizeof expected, "qz_memory_free %p Invalid pointer\n", p);
    QCOMPARE(text, QByteArray(expected));
    QCOMPARE(busyOf(64), 1);
    QCOMPARE(idleOf(64), 1);

    void *again = qz_memory_alloc(64, 0);
    void *fresh = qz_memory_alloc(64, 0);
    QCOMPARE(again, p);
    QVERIFY(fresh != p && fresh != other);
    {
        FdCapture capture(2);
        qz_memory_free(again);
        qz_memory_free(fresh);
        qz_memory_free(other);
        text = capture.text();
    }
    QCOMPARE(text, QByteArray());
    QCOMPARE(busyOf(64), 0);
    QCOMPARE(idleOf(64), 3);
}

// The rows cover a thread that ends with few idle blocks, with more than its own list takes, with
// nothing but idle ones and with none at all.
void TestQzMemory::statsExactAfterThreadEnds_data()
{
    QTest::addColumn<int>("allocated");
    QTest::addColumn<int>("released");

    QTest::newRow("a few, some kept") << 10 << 4;
    QTest::newRow("more than a thread keeps idle") << 300 << 250;
    QTest::newRow("all released") << 100 << 100;
    QTest::newRow("none released") << 70 << 0;
}

// After a thread has ended, the counts must be exact and not lag behind by what it kept for
// itself. For 300 allocated and 250 released that means 50 busy and 250 idle in class 224.
void TestQzMemory::statsExactAfterThreadEnds()
{
    QFETCH(int, allocated);
    QFETCH(int, released);

    g_fakeTick = 7000000; // the clock stands still: nothing is old enough to trim
    qz_memory_set_tick_function(fakeTick);

    std::vector<void *> kept;
    onOwnThread([&] {
        std::vector<void *> blocks;
        for (int i = 0; i < allocated; ++i)
            blocks.push_back(qz_memory_alloc(200, 0));
        for (int i = 0; i < released; ++i)
            qz_memory_free(blocks[size_t(i)]);
        // The first blocks were released, so the rest of the vector is what stays in use after the
        // thread is gone.
        kept.assign(blocks.begin() + released, blocks.end());
    });
    QCOMPARE(busyOf(224), allocated - released);
    QCOMPARE(idleOf(224), released);

    for (void *p : kept)
        qz_memory_free(p);
    QCOMPARE(busyOf(224), 0);
    // Blocks released by a thread other than their maker join the same class, and with the clock
    // standing still none is trimmed, so every block allocated is now idle.
    QCOMPARE(idleOf(224), allocated);
}

// All blocks are made here and released on a thread that then ends. They must end up idle in class
// 320 with nothing printed, and be available to this thread again.
void TestQzMemory::blocksReleasedOnAnotherThread()
{
    g_fakeTick = 9000000;
    qz_memory_set_tick_function(fakeTick);

    constexpr int kCount = 150;
    std::vector<void *> blocks;
    for (int i = 0; i < kCount; ++i)
        blocks.push_back(qz_memory_alloc(300, 0));
    QCOMPARE(busyOf(320), kCount);

    QByteArray text;
    {
        FdCapture capture(2);
        onOwnThread([&] {
            for (void *p : blocks)
                qz_memory_free(p);
        });
        text = capture.text();
    }
    QCOMPARE(text, QByteArray());
    QCOMPARE(busyOf(320), 0);
    QCOMPARE(idleOf(320), kCount);

    // This thread gets exactly those blocks back before any new one.
    QSet<void *> expected(blocks.begin(), blocks.end());
    // A set ignores the order of reuse, which is not promised across lists, yet a single new block
    // among the 150 would still make it differ.
    QSet<void *> reused;
    for (int i = 0; i < kCount; ++i)
        reused.insert(qz_memory_alloc(300, 0));
    QCOMPARE(reused, expected);
    QCOMPARE(idleOf(320), 0);
    QCOMPARE(busyOf(320), kCount);
    for (void *p : reused)
        qz_memory_free(p);
    QCOMPARE(busyOf(320), 0);
}

// The minute rule has to count and trim blocks in the class as well as those in the releasing
// thread's list. 101 idle blocks allow ten, which leaves 91.
void TestQzMemory::trimReachesBlocksBeyondThreadList()
{
    g_fakeTick = 2000000;
    qz_memory_set_tick_function(fakeTick);

    // More releases than one thread keeps for itself: most go on to the class.
    constexpr int kCount = 100;
    std::vector<void *> blocks;
    for (int i = 0; i < kCount + 1; ++i)
        blocks.push_back(qz_memory_alloc(150, 0));
    for (int i = 0; i < kCount; ++i)
        qz_memory_free(blocks[size_t(i)]);
    QCOMPARE(idleOf(160), kCount);

    g_fakeTick += 60000;
    qz_memory_free(blocks[kCount]);
    QCOMPARE(idleOf(160), kCount + 1 - 10);
    QCOMPARE(busyOf(160), 0);

    // The ten oldest went to the system; every other block is still there.
    QSet<void *> expected(blocks.begin() + 10, blocks.end());
    QSet<void *> left;
    for (int i = 10; i < kCount + 1; ++i)
        left.insert(qz_memory_alloc(150, 0));
    QCOMPARE(left, expected);
    QCOMPARE(idleOf(160), 0);
    for (void *p : left)
        qz_memory_free(p);
}

void TestQzMemory::termWithCachedBlocksReportsNoFalseLeak_data()
{
    QTest::addColumn<bool>("keepOne");
    QTest::addColumn<QByteArray>("report");

    QTest::newRow("nothing in use") << false << QByteArray();
    QTest::newRow("one block in use")
        << true << QByteArray("qz_memory_term key:64 memory leak busy:1 idle:0\n");
}

// Idle blocks must not be taken for leaks, wherever they are held. Only kept, when the row asks
// for it, is in use at the end, so the report names class 64 with exactly one busy block.
void TestQzMemory::termWithCachedBlocksReportsNoFalseLeak()
{
    QFETCH(bool, keepOne);
    QFETCH(QByteArray, report);

    // Idle blocks sit in this thread's list, in the class (handed over by an
    // ended thread) and were released by a thread other than their maker.
    void *crossing = qz_memory_alloc(60, 0);
    void *kept = nullptr;
    onOwnThread([&] {
        std::vector<void *> blocks;
        for (int i = 0; i < 100; ++i)
            blocks.push_back(qz_memory_alloc(60, 0));
        for (void *p : blocks)
            qz_memory_free(p);
        qz_memory_free(crossing);
        if (keepOne)
            kept = qz_memory_alloc(60, 0);
    });
    // Leaves class 512 with idle memory only, so it must not appear in the report.
    for (int i = 0; i < 5; ++i)
        qz_memory_free(qz_memory_alloc(500, 0));

    QByteArray text;
    {
        FdCapture capture(2);
        qz_memory_term();
        text = capture.text();
    }
    QCOMPARE(text, report);
    qz_memory_init(); // balance cleanup()
    QCOMPARE(busyOf(64), -1);
    QCOMPARE(busyOf(512), -1);
    {
        FdCapture capture(2);
        // Without keepOne this passes null, which has no effect, so both rows expect silence.
        qz_memory_free(kept); // a block of the ended pool goes back to the system
        text = capture.text();
    }
    QCOMPARE(text, QByteArray());
}

void TestQzMemory::handOverBetweenThreadsStaysConsistent()
{
    // Two threads allocate blocks and hand them to each other; each releases
    // what it receives after checking the bytes the other wrote.
    constexpr int kBlocks = 20000;
    // One inbox per worker. A worker holds only one of the two mutexes at a time, so the two
    // cannot block each other.
    struct Queue {
        std::mutex mutex;
        std::vector<std::pair<unsigned char *, size_t>> items;
    };
    Queue queues[2];
    std::atomic<int> corrupted{0};
    std::atomic<int> failed{0};

    auto worker = [&](int self) {
        std::mt19937 random{unsigned(self + 77)};
        // Worker 0 writes to queue 1 and reads from queue 0, worker 1 the other way round. Their
        // marks are 0x40 and 0x41.
        Queue &out = queues[1 - self];
        Queue &in = queues[self];
        const unsigned char mark = static_cast<unsigned char>(0x40 + self);
        int sent = 0;
        int received = 0;
        while (sent < kBlocks || received < kBlocks) {
            if (sent < kBlocks) {
                const size_t size = 1 + random() % 600;
                auto *p = static_cast<unsigned char *>(qz_memory_alloc(size, 0));
                if (!p) {
                    ++failed;
                    return;
                }
                // The bytes are written before the block enters the queue; the mutex then makes
                // them visible to the thread that takes it out.
                memset(p, mark, size);
                std::lock_guard<std::mutex> lock(out.mutex);
                out.items.emplace_back(p, size);
                ++sent;
            }
            std::vector<std::pair<unsigned char *, size_t>> got;
            {
                std::lock_guard<std::mutex> lock(in.mutex);
                // Takes the whole inbox at once, so checking and releasing happen without the lock
                // and do not hold up the sender.
                got.swap(in.items);
            }
            const unsigned char theirs = static_cast<unsigned char>(0x40 + 1 - self);
            for (auto [p, size] : got) {
                for (size_t k = 0; k < size; ++k)
                    if (p[k] != theirs) {
                        ++corrupted;
                        break;
                    }
                qz_memory_free(p);
                ++received;
            }
            // Gives up the processor only when all blocks are sent and none has arrived; before
            // that there is still something to allocate.
            if (got.empty() && sent == kBlocks)
                std::this_thread::yield();
        }
    };

    QByteArray text;
    {
        FdCapture capture(2);
        std::thread a(worker, 0);
        std::thread b(worker, 1);
        a.join();
        b.join();
        text = capture.text();
    }
    QCOMPARE(text, QByteArray());
    QCOMPARE(failed.load(), 0);
    QCOMPARE(corrupted.load(), 0);
    // The largest request, 600, rounds to 608, the last class to check.
    for (size_t size = 32; size <= 608; size += 32)
        QCOMPARE(busyOf(size), 0);
}

// state is 0 before init, 1 when ready and free, and 1 plus the depth while held. Each lock needs
// its own unlock, and a refused call leaves state as it was.
void TestQzMemory::mutexDepth()
{
    qz_mutex mutex = {};
    QCOMPARE(mutex.state, 0);
    QCOMPARE(qz_mutex_init(&mutex), 0);
    QCOMPARE(mutex.state, 1);
    QCOMPARE(qz_mutex_init(&mutex), 0); // once only
    QCOMPARE(mutex.state, 1);

    QCOMPARE(qz_mutex_lock(&mutex), 0);
    QCOMPARE(mutex.state, 2);
    QCOMPARE(qz_mutex_lock(&mutex), 0); // re-entrant
    QCOMPARE(mutex.state, 3);
    QCOMPARE(qz_mutex_destroy(&mutex), -1); // held
    QCOMPARE(qz_mutex_unlock(&mutex), 0);
    QCOMPARE(mutex.state, 2);
    QCOMPARE(qz_mutex_unlock(&mutex), 0);
    QCOMPARE(mutex.state, 1);
    QCOMPARE(qz_mutex_unlock(&mutex), -1); // not held
    QCOMPARE(mutex.state, 1);
    QCOMPARE(qz_mutex_destroy(&mutex), 0);
    QCOMPARE(mutex.state, 0);
    // After destroy the mutex counts as uninitialised again, so further use is refused until
    // another init.
    QCOMPARE(qz_mutex_lock(&mutex), -1);
    QCOMPARE(qz_mutex_destroy(&mutex), -1);
}

void TestQzMemory::mutexRejectsMisuse_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("lock") << 0;
    QTest::newRow("unlock") << 1;
    QTest::newRow("destroy") << 2;
    QTest::newRow("init") << 3;
}

// A zeroed mutex that was never initialised must be refused just like a null pointer. Init is
// tried with null only, since a zeroed mutex is what it expects.
void TestQzMemory::mutexRejectsMisuse()
{
    QFETCH(int, operation);
    switch (operation) {
    case 0:
        QCOMPARE(qz_mutex_lock(nullptr), -1);
        {
            qz_mutex fresh = {};
            QCOMPARE(qz_mutex_lock(&fresh), -1);
        }
        break;
    case 1:
        QCOMPARE(qz_mutex_unlock(nullptr), -1);
        {
            qz_mutex fresh = {};
            QCOMPARE(qz_mutex_unlock(&fresh), -1);
        }
        break;
    case 2:
        QCOMPARE(qz_mutex_destroy(nullptr), -1);
        {
            qz_mutex fresh = {};
            QCOMPARE(qz_mutex_destroy(&fresh), -1);
        }
        break;
    case 3:
        QCOMPARE(qz_mutex_init(nullptr), -1);
        break;
    }
}

// The read and the write of counter are separate steps, so any overlap of the threads would lose
// increments. Locking twice also checks that the inner unlock does not let the other thread in
// early.
void TestQzMemory::mutexExcludesOtherThreads()
{
    qz_mutex mutex = {};
    QCOMPARE(qz_mutex_init(&mutex), 0);
    long counter = 0;
    auto worker = [&] {
        for (int i = 0; i < 100000; ++i) {
            qz_mutex_lock(&mutex);
            qz_mutex_lock(&mutex);
            long value = counter;
            counter = value + 1;
            qz_mutex_unlock(&mutex);
            qz_mutex_unlock(&mutex);
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    a.join();
    b.join();
    QCOMPARE(counter, 200000L);
    QCOMPARE(mutex.state, 1);
    QCOMPARE(qz_mutex_destroy(&mutex), 0);
}

void TestQzMemory::condWaitTimesOut()
{
    qz_mutex mutex = {};
    qz_cond cond = {};
    QCOMPARE(qz_mutex_init(&mutex), 0);
    QCOMPARE(qz_cond_init(&cond), 0);
    QCOMPARE(qz_mutex_lock(&mutex), 0);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(qz_cond_wait(&cond, &mutex, 150), -1);
    // Allows 5 ms less than the 150 asked for, because the two clocks need not round alike. There
    // is no upper limit, as a busy machine may wake the thread late.
    QVERIFY2(timer.elapsed() >= 145, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(mutex.state, 2); // held again, same depth
    QCOMPARE(qz_mutex_unlock(&mutex), 0);
    QCOMPARE(qz_cond_destroy(&cond), 0);
    QCOMPARE(qz_mutex_destroy(&mutex), 0);
}

// The mutex is held before the signaller starts, so done can change only once the wait has let go
// of it. The signal therefore cannot come before the waiter is ready.
void TestQzMemory::condWaitWokenBySignal()
{
    qz_mutex mutex = {};
    qz_cond cond = {};
    QCOMPARE(qz_mutex_init(&mutex), 0);
    QCOMPARE(qz_cond_init(&cond), 0);
    bool done = false;

    QCOMPARE(qz_mutex_lock(&mutex), 0);
    std::thread signaller([&] {
        qz_mutex_lock(&mutex);
        done = true;
        qz_cond_signal(&cond);
        qz_mutex_unlock(&mutex);
    });
    int rc = 0;
    // The loop tests done again after each wake-up, because a condition variable may wake without
    // a signal. A time-out sets rc and ends the loop.
    while (!done && rc == 0)
        rc = qz_cond_wait(&cond, &mutex, 10000);
    QCOMPARE(rc, 0);
    QVERIFY(done);
    QCOMPARE(mutex.state, 2);
    QCOMPARE(qz_mutex_unlock(&mutex), 0);
    signaller.join();
    QCOMPARE(qz_cond_destroy(&cond), 0);
    QCOMPARE(qz_mutex_destroy(&mutex), 0);
}

void TestQzMemory::condRejectsUninitialised()
{
    qz_mutex mutex = {};
    QCOMPARE(qz_mutex_init(&mutex), 0);
    QCOMPARE(qz_mutex_lock(&mutex), 0);
    qz_cond cond = {};
    QCOMPARE(qz_cond_wait(&cond, &mutex, 10), -1);
    QCOMPARE(qz_cond_wait(nullptr, &mutex, 10), -1);
    QCOMPARE(qz_cond_signal(&cond), -1);
    QCOMPARE(qz_cond_signal(nullptr), -1);
    QCOMPARE(qz_cond_destroy(&cond), -1);
    QCOMPARE(qz_cond_init(nullptr), -1);
    // A refused wait must not have released the mutex: it is still held once.
    QCOMPARE(mutex.state, 2);
    QCOMPARE(qz_mutex_unlock(&mutex), 0);
    QCOMPARE(qz_mutex_destroy(&mutex), 0);
}

void TestQzMemory::timeText_data()
{
    QTest::addColumn<qint64>("us");
    QTest::newRow("epoch") << qint64(0);
    QTest::newRow("2023") << qint64(1700000000123456LL);
    QTest::newRow("leap day") << qint64(1709208000000001LL);
    QTest::newRow("end of 1999") << qint64(946684799999999LL);
    QTest::newRow("before epoch") << qint64(-1);
}

// Builds the expected text with Qt from the same instant. Division in C++ rounds towards zero, so
// negative times need a correction: for -1 the remainder -1 becomes 999999 and ms becomes -1000,
// the second before the epoch with .999999.
void TestQzMemory::timeText()
{
    QFETCH(qint64, us);
    qint64 micro = us % 1000000;
    qint64 ms = us / 1000;
    if (micro < 0) {
        micro += 1000000;
        ms = (us - micro) / 1000;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    // Six digits with leading zeros, so one microsecond is written as .000001.
    const QString expected = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        + QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    char buffer[30];
    // The text has 26 characters and a terminator. Filling the buffer first keeps a terminator
    // that was not written from being hidden by zeros that happened to be there.
    memset(buffer, 'x', sizeof buffer);
    QCOMPARE(qz_time_text(us, buffer), buffer);
    QCOMPARE(QString::fromLatin1(buffer), expected);
}

void TestQzMemory::clocks()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int64_t us = qz_time_now_us();
    // The two readings are taken one after the other, so they are only required to lie within a
    // second of each other.
    QVERIFY(qAbs(us / 1000 - now) < 1000);

    const uint64_t first = qz_tick_ms();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30) {
    }
    const uint64_t second = qz_tick_ms();
    // The loop above lasts 30 ms. A coarse tick may show a little less, and a busy machine a good
    // deal more.
    QVERIFY(second >= first + 25);
    QVERIFY(second <= first + 1000);
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestQzMemory)
#include "tst_qz_memory.moc"
