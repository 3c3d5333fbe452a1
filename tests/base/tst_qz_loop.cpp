// Event loop thread: task queue, waiting posts with time-outs, timers, stop.
#include "FdCapture.h"
#include "qz_loop.h"
#include "qz_memory.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What ran on the loop thread, in order, with the time (ms of uv_hrtime).
struct Journal {
    // Guards both vectors. An entry and its time are added under one lock, so equal indexes belong
    // together.
    std::mutex mutex;
    std::vector<std::string> entries; // not shared Qt data between the threads
    std::vector<double> times;

    // The time is read while the lock is held, so the stamps never decrease. uv_hrtime() counts
    // nanoseconds; dividing by 1e6 gives milliseconds.
    void add(const std::string &entry)
    {
        std::lock_guard<std::mutex> guard(mutex);
        entries.push_back(entry);
        times.push_back(double(uv_hrtime()) / 1e6);
    }
    // Returns a snapshot built under the lock, so a test can poll it while the loop thread is
    // still adding entries.
    QStringList list()
    {
        std::lock_guard<std::mutex> guard(mutex);
        QStringList result;
        for (const std::string &entry : entries)
            result << QString::fromStdString(entry);
        return result;
    }
    std::vector<double> stamps()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return times;
    }
};

// A gate the loop thread waits at until the test opens it.
struct Gate {
    // Guards both flags. One condition variable serves both directions, the loop thread announcing
    // itself and the test releasing it, so each waiter checks its own flag.
    std::mutex mutex;
    std::condition_variable cond;
    bool open = false;
    bool reached = false;
};

// Joins the text in second and the number, so "task" and 1 give "task1". The text is not copied at
// posting time by the caller, so it must live until the task runs; string literals do.
void recordTask(void *first, void *second, int value)
{
    static_cast<Journal *>(first)->add(static_cast<const char *>(second) + std::to_string(value));
}

// Closes its own timer after recording, so the test that armed it has nothing left to release.
void timerRecords(qz_timer *timer)
{
    static_cast<Journal *>(qz_timer_get_data(timer))->add("timer");
    qz_timer_close(timer);
}

// Packs two pointers into the single argument that armZeroTimer() has free, since its second
// argument carries the text.
struct TimerProbe {
    qz_loop *loop;
    Journal *journal;
};

// Records itself and arms a 0 ms timer: a timer due now fires in the next
// loop iteration, so anything recorded before it ran in this wake-up.
void armZeroTimer(void *first, void *second, int value)
{
    TimerProbe *probe = static_cast<TimerProbe *>(first);
    recordTask(probe->journal, second, value);
    qz_timer_create(probe->loop, 0, 0, timerRecords, probe->journal);
}

// Blocks the loop thread, so later posts pile up in the queue. The wait releases the mutex, which
// lets openGate() take it, and the predicate also covers a gate that was opened earlier.
void waitAtGate(void *first, void *, int)
{
    Gate *gate = static_cast<Gate *>(first);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->reached = true;
    gate->cond.notify_all();
    gate->cond.wait(lock, [gate] { return gate->open; });
}

// Returns once the loop thread is inside waitAtGate(). The limit of 10 s keeps a loop thread that
// never arrives from hanging the test here.
void waitUntilReached(Gate &gate)
{
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.cond.wait_for(lock, std::chrono::seconds(10), [&gate] { return gate.reached; });
}

// Changes the flag under the mutex. Otherwise the change could fall between the waiter's check and
// its sleep, and the wake-up would be lost.
void openGate(Gate &gate)
{
    std::lock_guard<std::mutex> guard(gate.mutex);
    gate.open = true;
    gate.cond.notify_all();
}

// The counter is optional and goes up after the sleep, so it counts finished tasks and not started
// ones.
void sleepTask(void *first, void *, int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (first)
        static_cast<std::atomic<int> *>(first)->fetch_add(1);
}

// Sets the started flag before the sleep and the counter after it, so a test can tell a task that
// never began from one that began but has not finished.
void markStartedThenSleep(void *first, void *second, int ms)
{
    static_cast<std::atomic<int> *>(second)->store(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    static_cast<std::atomic<int> *>(first)->fetch_add(1);
}

void noop(void *, void *, int) {}

void reportThread(void *first, void *second, int)
{
    *static_cast<bool *>(first) = qz_loop_in_thread(static_cast<qz_loop *>(second));
}

// Makes a waiting post from the loop thread itself, with no time limit. If it were accepted, it
// would wait for a task that can run only after this one returns.
void postWaitFromLoop(void *first, void *second, int)
{
    *static_cast<int *>(second) = qz_loop_post_wait(static_cast<qz_loop *>(first), noop, nullptr, nullptr, 0, 0);
}

// Timer scenario run on the loop thread.
struct TimerScenario {
    qz_loop *loop = nullptr;
    Journal journal;
    qz_timer *timer = nullptr;
    uint64_t timeout = 0;
    uint64_t repeat = 0;
    // Interval for qz_timer_again(); 0 means that it is not called.
    uint64_t again = 0;
    // Number of expiries after which the callback closes the timer.
    int wanted = 0;
    std::atomic<int> fired{0};
    // Set once the timer has been closed, so that closeScenario() does not close it a second time.
    std::atomic<bool> closed{false};
};

void scenarioFired(qz_timer *timer)
{
    TimerScenario *scenario = static_cast<TimerScenario *>(qz_timer_get_data(timer));
    // Recorded before the counter goes up. The test waits for the counter and then reads the
    // stamps, so the stamp must already be there.
    scenario->journal.add("fire");
    // fetch_add() returns the old value, hence the + 1. With wanted at 2, the first expiry gives 1
    // and goes on, the second gives 2 and closes the timer.
    if (scenario->fired.fetch_add(1) + 1 >= scenario->wanted) {
        qz_timer_pause(timer);
        qz_timer_close(timer);
        scenario->closed = true;
    }
}

// Runs on the loop thread, where libuv requires its timers to be handled. The "start" entry is
// stamp 0, from which the first expiry is measured.
void scenarioStart(void *first, void *, int)
{
    TimerScenario *scenario = static_cast<TimerScenario *>(first);
    scenario->journal.add("start");
    scenario->timer = qz_timer_create(scenario->loop, scenario->timeout, scenario->repeat, scenarioFired, scenario);
    if (scenario->again)
        qz_timer_again(scenario->timer, scenario->again);
}

void pauseScenario(void *first, void *, int)
{
    TimerScenario *scenario = static_cast<TimerScenario *>(first);
    qz_timer_pause(scenario->timer);
}

void closeScenario(void *first, void *, int)
{
    TimerScenario *scenario = static_cast<TimerScenario *>(first);
    // exchange() returns the previous value, so the timer is closed only if nothing closed it
    // before.
    if (!scenario->closed.exchange(true))
        qz_timer_close(scenario->timer);
}

// Per-thread order check for the concurrent posters.
struct Counter {
    std::atomic<int> runs{0};
    // Last value seen from each poster, indexed by thread number. It starts at -1 so that the
    // first value, 0, counts as an advance.
    std::vector<int> lastSeen;
    bool ordered = true;
};

struct Post {
    Counter *counter;
    int thread;
};

// The second argument is a thread number stored in the pointer itself and is never dereferenced.
// Values from one thread must strictly rise: after 7, another 7 or a 6 clears the ordered flag.
// Nothing is demanded of the order between threads.
void countedTask(void *first, void *second, int value)
{
    Counter *counter = static_cast<Counter *>(first);
    const int thread = int(reinterpret_cast<intptr_t>(second));
    // Runs only on the loop thread: no lock needed for lastSeen.
    if (value <= counter->lastSeen[size_t(thread)])
        counter->ordered = false;
    counter->lastSeen[size_t(thread)] = value;
    counter->runs.fetch_add(1);
}

} // namespace

// Every test function and data row gets its own loop from init(), and cleanup() frees it and
// checks for leaked memory.
class TestQzLoop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tasksRunInPostingOrderInOneWakeUp_data();
    void tasksRunInPostingOrderInOneWakeUp();
    void postWaitTimeout_data();
    void postWaitTimeout();
    void postWaitRunsOnLoopThread();
    void postWaitOnLoopThreadRefused();
    void timers_data();
    void timers();
    void pausedTimerStaysQuiet();
    void concurrentPosters_data();
    void concurrentPosters();
    void freeRunsQueuedTasksAndEndsThread();
    void freeUnstartedLoopDropsQueuedTasks();
    void freeNullIsHarmless();

private:
    // Owned by the fixture. A test that frees the loop itself must set this to nullptr, or
    // cleanup() would free it again.
    qz_loop *m_loop = nullptr;
};

// Creates the loop without starting it, because some tests need to post before the thread exists.
// The memory pool comes first, as the loop's task records are taken from it.
void TestQzLoop::init()
{
    qz_memory_init();
    m_loop = qz_loop_create();
    QVERIFY(m_loop);
}

// The loop is freed before the pool is shut down, so that its records are back when
// qz_memory_term() looks for leaks. That report goes to descriptor 2, standard error, where it is
// captured and searched.
void TestQzLoop::cleanup()
{
    if (m_loop)
        QCOMPARE(qz_loop_free(m_loop), 0);
    m_loop = nullptr;
    FdCapture err(2);
    qz_memory_term();
    const QByteArray report = err.text();
    QVERIFY2(!report.contains("memory leak"), report.constData());
}

// Two ways of getting several tasks into the queue before the loop thread looks at it.
void TestQzLoop::tasksRunInPostingOrderInOneWakeUp_data()
{
    QTest::addColumn<bool>("postedBeforeStart");
    QTest::newRow("posted before the loop thread starts") << true;
    QTest::newRow("posted while the loop thread is busy") << false;
}

void TestQzLoop::tasksRunInPostingOrderInOneWakeUp()
{
    QFETCH(bool, postedBeforeStart);
    Journal journal;
    TimerProbe probe{m_loop, &journal};
    Gate gate;
    if (!postedBeforeStart) {
        QCOMPARE(qz_loop_start(m_loop), 0);
        QCOMPARE(qz_loop_post(m_loop, waitAtGate, &gate, nullptr, 0), 0);
        // Without this wait the gate task could still be queued when the others are posted, and
        // the loop thread would not be known to be busy.
        waitUntilReached(gate);
    }
    // The task argument is a plain void pointer, hence the const_cast; recordTask() turns it back
    // into a const pointer and only reads it.
    QCOMPARE(qz_loop_post(m_loop, armZeroTimer, &probe, const_cast<char *>("task"), 1), 0);
    QCOMPARE(qz_loop_post(m_loop, recordTask, &journal, const_cast<char *>("task"), 2), 0);
    QCOMPARE(qz_loop_post(m_loop, recordTask, &journal, const_cast<char *>("task"), 3), 0);
    if (postedBeforeStart)
        QCOMPARE(qz_loop_start(m_loop), 0);
    else
        openGate(gate);
    // The 0 ms timer armed by the first task would fire between the tasks if
    // they were spread over several wake-ups.
    QTRY_COMPARE_WITH_TIMEOUT(journal.list(),
                              QStringList({QStringLiteral("task1"), QStringLiteral("task2"), QStringLiteral("task3"),
                                           QStringLiteral("timer")}),
                              5000);
}

// The limit applies to the start of a task, not to its end. The lower bounds allow 5 ms below the
// nominal time, such as 395 for a task of 400 ms.
void TestQzLoop::postWaitTimeout_data()
{
    QTest::addColumn<int>("busyMs");    // the loop thread is busy this long first
    QTest::addColumn<int>("taskMs");    // the posted task itself takes this long
    QTest::addColumn<int>("timeoutMs"); // 0: no limit
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("minElapsed");
    QTest::addColumn<int>("maxElapsed");

    // The call gives up after about 100 ms, while the loop stays busy until 1000 ms. The upper
    // bound of 900 shows that it did not wait for the loop.
    QTest::newRow("loop busy for a second: withdrawn at the time-out")
        << 1000 << 0 << 100 << int(QZ_LOOP_TIMEOUT) << 0 << 95 << 900;
    QTest::newRow("task started in time: waited for to its end") << 0 << 400 << 100 << 0 << 1 << 395 << 5000;
    QTest::newRow("no limit waits for a busy loop") << 300 << 0 << 0 << 0 << 1 << 295 << 5000;
    QTest::newRow("idle loop within the limit") << 0 << 0 << 1000 << 0 << 1 << 0 << 900;
}

// Occupies the loop if the row asks for it, times one waiting post, then checks result, duration
// and number of runs.
void TestQzLoop::postWaitTimeout()
{
    QFETCH(int, busyMs);
    QFETCH(int, taskMs);
    QFETCH(int, timeoutMs);
    QFETCH(int, result);
    QFETCH(int, runs);
    QFETCH(int, minElapsed);
    QFETCH(int, maxElapsed);

    QCOMPARE(qz_loop_start(m_loop), 0);
    // The tasks write to these locals. The unlimited waiting post near the end returns only after
    // the tasks queued before it, so none of them touches the locals after the function has
    // finished.
    std::atomic<int> busyDone{0};
    std::atomic<int> taskRuns{0};
    std::atomic<int> started{0};
    // Posted without waiting, so it is ahead of the timed task in the queue.
    if (busyMs > 0)
        QCOMPARE(qz_loop_post(m_loop, sleepTask, &busyDone, nullptr, busyMs), 0);

    QElapsedTimer clock;
    clock.start();
    const int rc = qz_loop_post_wait(m_loop, markStartedThenSleep, &taskRuns, &started, taskMs, timeoutMs);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(rc, result);
    QVERIFY2(elapsed >= minElapsed && elapsed <= maxElapsed, qPrintable(QString::number(elapsed)));
    if (rc == 0)
        QCOMPARE(taskRuns.load(), 1); // finished before the call returned

    // Let everything queued so far run, then look again: a withdrawn task never runs.
    QCOMPARE(qz_loop_post_wait(m_loop, noop, nullptr, nullptr, 0, 0), 0);
    QCOMPARE(taskRuns.load(), runs);
    // Equal to the run count in every row: a withdrawn task was not even begun, and a begun one
    // was finished.
    QCOMPARE(started.load(), runs);
    QCOMPARE(busyDone.load(), busyMs > 0 ? 1 : 0);
}

void TestQzLoop::postWaitRunsOnLoopThread()
{
    QCOMPARE(qz_loop_start(m_loop), 0);
    // A plain bool is enough, because the waiting post returns only after the task has written it.
    bool onLoop = false;
    QCOMPARE(qz_loop_post_wait(m_loop, reportThread, &onLoop, m_loop, 0, 0), 0);
    QVERIFY(onLoop);
    QVERIFY(!qz_loop_in_thread(m_loop));
    QVERIFY(qz_loop_running(m_loop));
}

// The outer post succeeds and runs the task; the inner one, made on the loop thread, must be
// refused with UV_EBUSY.
void TestQzLoop::postWaitOnLoopThreadRefused()
{
    QCOMPARE(qz_loop_start(m_loop), 0);
    // An arbitrary start value, so that a task that never wrote its result cannot pass.
    int inner = 12345;
    QCOMPARE(qz_loop_post_wait(m_loop, postWaitFromLoop, m_loop, &inner, 0, 2000), 0);
    QCOMPARE(inner, int(UV_EBUSY));
}

// A secondMin of -1 marks a row with a single expiry. For the 100 ms repeating timer re-armed with
// 400, the first expiry must come before 390 ms, which shows the old deadline held, and the second
// at least 395 ms later, which shows the new interval. The 2000 ms one-shot re-armed with 150 must
// fire before 1500 ms, so its old deadline was replaced.
void TestQzLoop::timers_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("again");      // 0: not called
    QTest::addColumn<int>("firstMin");   // first expiry after the start, ms
    QTest::addColumn<int>("firstMax");
    QTest::addColumn<int>("secondMin");  // the interval after the first expiry
    QTest::addColumn<int>("secondMax");

    QTest::newRow("one-shot") << 120 << 0 << 0 << 115 << 1000 << -1 << -1;
    QTest::newRow("repeating") << 100 << 150 << 0 << 95 << 1000 << 145 << 1500;
    // Re-arming a running repeating timer keeps its next expiry.
    QTest::newRow("again on a repeating timer") << 100 << 100 << 400 << 95 << 390 << 395 << 3000;
    // A timer without a repeat interval restarts with the new one.
    QTest::newRow("again on a one-shot timer") << 2000 << 0 << 150 << 145 << 1500 << 145 << 1500;
}

void TestQzLoop::timers()
{
    QFETCH(int, timeout);
    QFETCH(int, repeat);
    QFETCH(int, again);
    QFETCH(int, firstMin);
    QFETCH(int, firstMax);
    QFETCH(int, secondMin);
    QFETCH(int, secondMax);

    QCOMPARE(qz_loop_start(m_loop), 0);
    TimerScenario scenario;
    scenario.loop = m_loop;
    scenario.timeout = uint64_t(timeout);
    scenario.repeat = uint64_t(repeat);
    scenario.again = uint64_t(again);
    scenario.wanted = secondMin < 0 ? 1 : 2;
    // Waiting here guarantees that the timer pointer is set before the test thread reads it on the
    // next line.
    QCOMPARE(qz_loop_post_wait(m_loop, scenarioStart, &scenario, nullptr, 0, 0), 0);
    QVERIFY(scenario.timer);
    QTRY_COMPARE_WITH_TIMEOUT(scenario.fired.load(), scenario.wanted, 10000);

    const std::vector<double> stamps = scenario.journal.stamps();
    // One stamp for the start and one for each expiry, so stamps[1] - stamps[0] is the first delay
    // and stamps[2] - stamps[1] the interval.
    QCOMPARE(int(stamps.size()), 1 + scenario.wanted);
    const double first = stamps[1] - stamps[0];
    QVERIFY2(first >= firstMin && first <= firstMax, qPrintable(QString::number(first)));
    if (secondMin >= 0) {
        const double second = stamps[2] - stamps[1];
        QVERIFY2(second >= secondMin && second <= secondMax, qPrintable(QString::number(second)));
    }
    // One more interval passes without a further expiry: the callback closed it.
    QTest::qWait(qMax(repeat, again) + 50);
    QCOMPARE(scenario.fired.load(), scenario.wanted);
}

void TestQzLoop::pausedTimerStaysQuiet()
{
    QCOMPARE(qz_loop_start(m_loop), 0);
    TimerScenario scenario;
    scenario.loop = m_loop;
    scenario.timeout = 60;
    scenario.repeat = 60;
    // High enough that the callback does not close the timer by itself: at 60 ms each, 1000
    // expiries take a minute.
    scenario.wanted = 1000;
    QCOMPARE(qz_loop_post_wait(m_loop, scenarioStart, &scenario, nullptr, 0, 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(scenario.fired.load() >= 2, 5000);
    // The pause runs on the loop thread and is waited for, so no callback can be under way when
    // the count is read below.
    QCOMPARE(qz_loop_post_wait(m_loop, pauseScenario, &scenario, nullptr, 0, 0), 0);
    const int firedWhenPaused = scenario.fired.load();
    QTest::qWait(300); // five intervals
    QCOMPARE(scenario.fired.load(), firedWhenPaused);
    // A paused timer still exists. It is closed before the scenario it points to goes out of
    // scope.
    QCOMPARE(qz_loop_post_wait(m_loop, closeScenario, &scenario, nullptr, 0, 0), 0);
}

void TestQzLoop::concurrentPosters_data()
{
    QTest::addColumn<bool>("waiting");
    QTest::newRow("fire-and-forget") << false;
    QTest::newRow("waiting with a time-out") << true;
}

// Four posters send the values 0 to 499 each, so 2000 tasks must run, none lost and none out of
// order within its thread.
void TestQzLoop::concurrentPosters()
{
    QFETCH(bool, waiting);
    const int threads = 4;
    const int perThread = 500;
    Counter counter;
    // Sized before the loop starts, so the vector is not reallocated while tasks use it.
    counter.lastSeen.assign(threads, -1);
    QCOMPARE(qz_loop_start(m_loop), 0);

    // Counted in the threads and compared after the joins, since a QCOMPARE inside a poster would
    // only leave that lambda and not the test.
    std::atomic<int> failures{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            void *tag = reinterpret_cast<void *>(intptr_t(t));
            for (int i = 0; i < perThread; ++i) {
                const int rc = waiting ? qz_loop_post_wait(m_loop, countedTask, &counter, tag, i, 5000)
                                       : qz_loop_post(m_loop, countedTask, &counter, tag, i);
                if (rc != 0)
                    failures.fetch_add(1);
            }
        });
    }
    for (std::thread &poster : posters)
        poster.join();
    QCOMPARE(failures.load(), 0);
    // All posts are queued once the threads are joined. This empty task stands behind them, so its
    // return means that they have run and the counter can be read.
    QCOMPARE(qz_loop_post_wait(m_loop, noop, nullptr, nullptr, 0, 0), 0);
    QCOMPARE(counter.runs.load(), threads * perThread);
    QVERIFY(counter.ordered);
}

void TestQzLoop::freeRunsQueuedTasksAndEndsThread()
{
    QCOMPARE(qz_loop_start(m_loop), 0);
    QVERIFY(qz_loop_running(m_loop));
    // Tasks queued before the free still run; the free waits for the thread.
    std::atomic<int> runs{0};
    // Keeps the loop busy for 200 ms, so the second task is still waiting in the queue when the
    // free is called.
    QCOMPARE(qz_loop_post(m_loop, sleepTask, &runs, nullptr, 200), 0);
    QCOMPARE(qz_loop_post(m_loop, sleepTask, &runs, nullptr, 0), 0);
    QCOMPARE(qz_loop_free(m_loop), 0);
    m_loop = nullptr;
    // Both tasks have finished by now, so the free neither dropped the queued one nor returned
    // while the thread was still using the counter.
    QCOMPARE(runs.load(), 2);
}

// Without a thread there is nobody to run the queue, so freeing the loop discards the tasks
// instead of running them, and the counter stays at 0.
void TestQzLoop::freeUnstartedLoopDropsQueuedTasks()
{
    std::atomic<int> runs{0};
    QCOMPARE(qz_loop_post(m_loop, sleepTask, &runs, nullptr, 0), 0);
    QCOMPARE(qz_loop_post(m_loop, sleepTask, &runs, nullptr, 0), 0);
    QVERIFY(!qz_loop_running(m_loop));
    // A waiting post on a loop that never runs gives up at its time-out.
    QCOMPARE(qz_loop_post_wait(m_loop, sleepTask, &runs, nullptr, 0, 50), int(QZ_LOOP_TIMEOUT));
    QCOMPARE(qz_loop_free(m_loop), 0); // the two records go back to the pool (checked in cleanup)
    m_loop = nullptr;
    QCOMPARE(runs.load(), 0);
}

// Each call must cope with a null pointer in its own way: free reports success, post returns
// UV_EINVAL, the two queries answer false and the timer data is null.
void TestQzLoop::freeNullIsHarmless()
{
    QCOMPARE(qz_loop_free(nullptr), 0);
    QCOMPARE(qz_loop_post(nullptr, noop, nullptr, nullptr, 0), int(UV_EINVAL));
    QVERIFY(!qz_loop_running(nullptr));
    QVERIFY(!qz_loop_in_thread(nullptr));
    QCOMPARE(qz_timer_get_data(nullptr), static_cast<void *>(nullptr));
}

QTEST_GUILESS_MAIN(TestQzLoop)
#include "tst_qz_loop.moc"
