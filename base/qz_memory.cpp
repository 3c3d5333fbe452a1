// Size-class memory pool, re-entrant mutex and condition wrappers, clocks.
//
// Every block is a header followed by the caller's bytes. Block sizes are
// multiples of 32; each size has a class with an idle list ordered by release
// time (oldest at the head). Classes up to kSmallLimit bytes live in a direct
// array indexed by size, larger ones in an ordered map; both together form one
// ordered set of classes keyed by block size.
//
// Locking: a re-entrant pool lock guards the use count, the map and every
// walk over all classes; each class has its own short spin lock for its list
// and counts, so threads working on different sizes do not meet. Lock order
// is pool lock, then class lock. The system allocator is never called with a
// lock held.
#include "qz_memory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sched.h>

namespace {

struct SizeClass;

struct alignas(16) BlockHeader {
    BlockHeader *next; // idle list link, towards newer blocks
    SizeClass *owner;
    uint64_t session;   // pool lifetime the block was made in
    uintptr_t validity; // own address while handed out, release tick while idle
};
static_assert(sizeof(BlockHeader) % 16 == 0, "caller bytes must stay 16-byte aligned");

class SpinLock
{
public:
    void lock()
    {
        for (;;) {
            if (!m_locked.exchange(true, std::memory_order_acquire))
                return;
            int spins = 0;
            while (m_locked.load(std::memory_order_relaxed)) {
                if (++spins < 128) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    sched_yield(); // the holder may have been preempted
                    spins = 0;
                }
            }
        }
    }
    void unlock() { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked{false};
};

struct alignas(64) SizeClass {
    SpinLock lock;
    size_t block_size = 0;
    BlockHeader *oldest = nullptr;
    BlockHeader *newest = nullptr;
    uint64_t oldest_release = 0; // release tick of the oldest idle block
    int idle = 0;
    int busy = 0;
    bool present = false;
};

constexpr size_t kGranule = 32;
constexpr size_t kSmallLimit = 4096;
constexpr size_t kSmallClasses = kSmallLimit / kGranule;
constexpr uint64_t kTrimAgeMs = 60000;
constexpr int kTrimDivisor = 10; // a release trims at most a tenth of the idle blocks

// Re-entrant lock: a mutex plus owner and depth.
struct PoolLock {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<const void *> owner{nullptr};
    int depth = 0;
};

thread_local char t_thread_identity;

struct Pool {
    PoolLock lock;
    std::atomic<int> use_count{0};
    std::atomic<uint64_t> session{1};
    SizeClass small[kSmallClasses];
    std::map<size_t, SizeClass> large;
};

Pool &pool()
{
    static Pool *instance = new Pool; // outlives every static destructor
    return *instance;
}

void pool_lock(PoolLock &lock)
{
    const void *self = &t_thread_identity;
    if (lock.owner.load(std::memory_order_relaxed) == self) {
        ++lock.depth;
        return;
    }
    pthread_mutex_lock(&lock.mutex);
    lock.owner.store(self, std::memory_order_relaxed);
    lock.depth = 1;
}

void pool_unlock(PoolLock &lock)
{
    if (--lock.depth == 0) {
        lock.owner.store(nullptr, std::memory_order_relaxed);
        pthread_mutex_unlock(&lock.mutex);
    }
}

uint64_t system_tick(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

std::atomic<qz_tick_function> g_tick{system_tick};

uint64_t pool_tick()
{
    return g_tick.load(std::memory_order_relaxed)();
}

size_t round_size(size_t size)
{
    return (size + kGranule - 1) & ~(kGranule - 1);
}

// Class for a block size. Small classes always have their slot; large ones
// are looked up (and created when asked) under the pool lock. The present
// flag is set under the class lock by the caller.
SizeClass *find_class(Pool &p, size_t block_size, bool create)
{
    if (block_size <= kSmallLimit)
        return &p.small[block_size / kGranule - 1];
    SizeClass *c = nullptr;
    pool_lock(p.lock);
    auto it = p.large.find(block_size);
    if (it != p.large.end())
        c = &it->second;
    else if (create)
        c = &p.large[block_size];
    pool_unlock(p.lock);
    return c;
}

BlockHeader *take_oldest(SizeClass *c)
{
    BlockHeader *h = c->oldest;
    if (!h)
        return nullptr;
    c->oldest = h->next;
    if (c->oldest)
        c->oldest_release = c->oldest->validity;
    else
        c->newest = nullptr;
    h->next = nullptr;
    --c->idle;
    return h;
}

void put_newest(SizeClass *c, BlockHeader *h)
{
    h->next = nullptr;
    if (c->newest) {
        c->newest->next = h;
    } else {
        c->oldest = h;
        c->oldest_release = h->validity;
    }
    c->newest = h;
    ++c->idle;
}

uintptr_t load_validity(const BlockHeader *h)
{
    return __atomic_load_n(&h->validity, __ATOMIC_RELAXED);
}

void store_validity(BlockHeader *h, uintptr_t value)
{
    __atomic_store_n(&h->validity, value, __ATOMIC_RELAXED);
}

// Detaches up to limit of the oldest idle blocks that have been idle for at
// least age ms and chains them onto *released (through next) for freeing.
void trim_class(SizeClass *c, int limit, uint64_t age, uint64_t now, BlockHeader **released)
{
    for (int i = 0; i < limit; ++i) {
        BlockHeader *h = c->oldest;
        if (!h)
            break;
        const uint64_t since = c->oldest_release;
        if (now < since || now - since < age)
            break;
        take_oldest(c);
        h->next = *released;
        *released = h;
    }
}

void free_chain(BlockHeader *chain)
{
    while (chain) {
        BlockHeader *next = chain->next;
        free(chain);
        chain = next;
    }
}

// Calls f with every class that exists, in order of block size, each under
// its own lock. The pool lock must be held.
template <typename F>
void for_each_class(Pool &p, F f)
{
    for (SizeClass &c : p.small) {
        c.lock.lock();
        if (c.present)
            f(&c);
        c.lock.unlock();
    }
    for (auto &entry : p.large) {
        entry.second.lock.lock();
        if (entry.second.present)
            f(&entry.second);
        entry.second.lock.unlock();
    }
}

} // namespace

void qz_memory_init(void)
{
    Pool &p = pool();
    pool_lock(p.lock);
    p.use_count.fetch_add(1);
    pool_unlock(p.lock);
}

void *qz_memory_alloc(size_t size, int zero)
{
    if (size == 0 || size > SIZE_MAX / 2)
        return nullptr;
    const size_t block_size = round_size(size);
    Pool &p = pool();
    if (p.use_count.load(std::memory_order_acquire) <= 0)
        return nullptr;
    SizeClass *c = find_class(p, block_size, true);

    c->lock.lock();
    if (!c->present) {
        c->present = true;
        c->block_size = block_size;
    }
    BlockHeader *h = take_oldest(c);
    if (h)
        store_validity(h, (uintptr_t)h);
    ++c->busy;
    c->lock.unlock();

    if (h) {
        if (zero)
            memset(h + 1, 0, block_size);
        return h + 1;
    }
    h = (BlockHeader *)(zero ? calloc(1, sizeof(BlockHeader) + block_size)
                             : malloc(sizeof(BlockHeader) + block_size));
    if (!h) {
        fprintf(stderr, "qz_memory_alloc %zu bytes: out of memory\n", block_size);
        abort();
    }
    h->next = nullptr;
    h->owner = c;
    h->session = p.session.load(std::memory_order_relaxed);
    h->validity = (uintptr_t)h;
    return h + 1;
}

void qz_memory_free(void *block)
{
    if (!block)
        return;
    BlockHeader *h = (BlockHeader *)block - 1;
    Pool &p = pool();
    if (load_validity(h) == (uintptr_t)h) {
        if (p.use_count.load(std::memory_order_acquire) <= 0
            || h->session != p.session.load(std::memory_order_relaxed)) {
            // The pool this block came from has ended; its class is gone.
            store_validity(h, 0);
            free(h);
            return;
        }
        const uint64_t now = pool_tick();
        SizeClass *c = h->owner;
        BlockHeader *released = nullptr;
        c->lock.lock();
        if (load_validity(h) == (uintptr_t)h) { // not released meanwhile by another thread
            store_validity(h, (uintptr_t)now);
            --c->busy;
            put_newest(c, h);
            trim_class(c, c->idle / kTrimDivisor, kTrimAgeMs, now, &released);
            c->lock.unlock();
            free_chain(released);
            return;
        }
        c->lock.unlock();
    }
    fprintf(stderr, "qz_memory_free %p Invalid pointer\n", block);
}

void qz_memory_term(void)
{
    Pool &p = pool();
    BlockHeader *released = nullptr;

    pool_lock(p.lock);
    if (p.use_count.load() <= 0) {
        pool_unlock(p.lock);
        return;
    }
    for_each_class(p, [&](SizeClass *c) { trim_class(c, c->idle, 0, UINT64_MAX, &released); });
    if (p.use_count.fetch_sub(1) == 1) {
        for_each_class(p, [](SizeClass *c) {
            if (c->busy != 0)
                fprintf(stderr, "qz_memory_term key:%zd memory leak busy:%d idle:%d\n",
                        (ssize_t)c->block_size, c->busy, c->idle);
        });
        for (SizeClass &c : p.small) {
            c.lock.lock();
            c.block_size = 0;
            c.oldest = c.newest = nullptr;
            c.idle = c.busy = 0;
            c.present = false;
            c.lock.unlock();
        }
        p.large.clear();
        p.session.fetch_add(1);
    }
    pool_unlock(p.lock);

    free_chain(released);
}

int qz_memory_class_stats(size_t size, int *busy, int *idle)
{
    if (size == 0 || size > SIZE_MAX / 2)
        return 0;
    Pool &p = pool();
    int found = 0;
    pool_lock(p.lock);
    if (p.use_count.load() > 0) {
        SizeClass *c = find_class(p, round_size(size), false);
        if (c) {
            c->lock.lock();
            if (c->present) {
                found = 1;
                if (busy)
                    *busy = c->busy;
                if (idle)
                    *idle = c->idle;
            }
            c->lock.unlock();
        }
    }
    pool_unlock(p.lock);
    return found;
}

void qz_memory_set_tick_function(qz_tick_function tick)
{
    g_tick.store(tick ? tick : system_tick, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Re-entrant mutex and condition variable

// state is read by threads that do not hold the mutex (to tell whether it
// is initialised or held), so it is accessed atomically.
namespace {
int state_of(const qz_mutex *mutex)
{
    return __atomic_load_n(&mutex->state, __ATOMIC_ACQUIRE);
}
void state_add(qz_mutex *mutex, int delta)
{
    __atomic_add_fetch(&mutex->state, delta, __ATOMIC_ACQ_REL);
}
} // namespace

int qz_mutex_init(qz_mutex *mutex)
{
    if (!mutex)
        return -1;
    if (state_of(mutex) != 0)
        return 0;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&mutex->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0)
        return -1;
    __atomic_store_n(&mutex->state, 1, __ATOMIC_RELEASE);
    return 0;
}

int qz_mutex_lock(qz_mutex *mutex)
{
    if (!mutex || state_of(mutex) == 0)
        return -1;
    if (pthread_mutex_lock(&mutex->mutex) != 0)
        return -1;
    state_add(mutex, 1);
    return 0;
}

int qz_mutex_unlock(qz_mutex *mutex)
{
    if (!mutex || state_of(mutex) <= 1)
        return -1;
    state_add(mutex, -1);
    if (pthread_mutex_unlock(&mutex->mutex) != 0) {
        state_add(mutex, 1); // not held by this thread
        return -1;
    }
    return 0;
}

int qz_mutex_destroy(qz_mutex *mutex)
{
    if (!mutex || state_of(mutex) != 1)
        return -1;
    if (pthread_mutex_destroy(&mutex->mutex) != 0)
        return -1;
    __atomic_store_n(&mutex->state, 0, __ATOMIC_RELEASE);
    return 0;
}

int qz_cond_init(qz_cond *cond)
{
    if (!cond)
        return -1;
    if (cond->initialized)
        return 0;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const int rc = pthread_cond_init(&cond->cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0)
        return -1;
    cond->initialized = 1;
    return 0;
}

int qz_cond_signal(qz_cond *cond)
{
    if (!cond || !cond->initialized)
        return -1;
    return pthread_cond_signal(&cond->cond) == 0 ? 0 : -1;
}

int qz_cond_destroy(qz_cond *cond)
{
    if (!cond || !cond->initialized)
        return -1;
    if (pthread_cond_destroy(&cond->cond) != 0)
        return -1;
    cond->initialized = 0;
    return 0;
}

int qz_cond_wait(qz_cond *cond, qz_mutex *mutex, int timeout_ms)
{
    if (!cond || !cond->initialized || !mutex || state_of(mutex) <= 1)
        return -1;
    // The wait gives up one level of the lock and takes it back afterwards.
    state_add(mutex, -1);
    int rc;
    if (timeout_ms <= 0) {
        rc = pthread_cond_wait(&cond->cond, &mutex->mutex);
    } else {
        struct timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeout_ms / 1000;
        deadline.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_cond_timedwait(&cond->cond, &mutex->mutex, &deadline);
    }
    state_add(mutex, 1);
    return rc == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Clocks

int64_t qz_time_now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

uint64_t qz_tick_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

char *qz_time_text(int64_t time_us, char *buffer)
{
    if (!buffer)
        return nullptr;
    int64_t seconds = time_us / 1000000;
    int64_t micro = time_us % 1000000;
    if (micro < 0) {
        micro += 1000000;
        seconds -= 1;
    }
    const time_t t = (time_t)seconds;
    struct tm local;
    if (!localtime_r(&t, &local)) {
        buffer[0] = '\0';
        return buffer;
    }
    char text[96] = {0};
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, (int)micro);
    memcpy(buffer, text, 29);
    buffer[29] = '\0';
    return buffer;
}
