// Size-class memory pool, re-entrant mutex and condition wrappers, clocks.
//
// Every block is a header followed by the caller's bytes. Block sizes are
// multiples of 32; each size has a class with an idle list ordered by release
// time (oldest at the head). Classes up to kSmallLimit bytes live in a direct
// array indexed by size, larger ones in an ordered map; both together form one
// ordered set of classes keyed by block size.
//
// Thread caches: for the small classes every thread keeps, per class, its own
// short list of idle blocks (oldest at the head, each stamped with its release
// tick like the blocks of the class lists) and its own busy-count delta, so
// allocating and releasing touch no line another thread writes while that
// list neither runs dry nor overflows. An allocation finding its list empty
// first takes a batch of the class's oldest blocks; a list grown beyond
// kCacheHigh hands its oldest blocks to the class, keeping kCacheBatch. Both
// fold the thread's busy delta into the class. An allocation hands out the
// oldest block of the thread's list; the class's blocks (older still) only
// come in once that list is empty. A thread that ends hands its
// whole cache and delta to the classes. An idle block, cached or listed,
// carries its release tick in the validity field, so releasing it again is
// reported as an invalid pointer whichever list holds it.
//
// Counts: qz_memory_class_stats answers for the calling thread: the class's
// counts plus the calling thread's own cached blocks (idle) and busy delta.
// The figures are exact whenever no other thread holds cached blocks or an
// unfolded delta for the class, in particular once the other threads have
// ended. While other threads run, their cached blocks are missing from idle
// and their deltas from busy (a block allocated on one thread and released on
// another counts +1 on the first and -1 on the second until both are folded,
// so a view may even show busy below zero for a while).
//
// Trimming: a release trims with the releasing thread's view of the class:
// up to a tenth of (class idle + own cached) blocks go back to the system,
// oldest first, each only when idle for kTrimAgeMs or more; the class list's
// blocks are older than the thread's cached ones and go first. qz_memory_term
// frees the class lists and the calling thread's cache; caches of threads
// still running then (the pool is to outlive its threads) are thrown away by
// those threads at their next pool call when the pool has ended, otherwise
// they reach the classes when the thread ends.
//
// Locking: a re-entrant pool lock guards the use count, the map and every
// walk over all classes; each class has its own short spin lock for its list
// and counts, so threads working on different sizes do not meet. Lock order
// is pool lock, then class lock. The system allocator is never called with a
// lock held. A thread's cache is only ever touched by its own thread.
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
    // Written under the lock; read without it by the thread caches, which
    // only take the lock when these say there is something to do.
    std::atomic<bool> present{false};
    std::atomic<int> idle_hint{0};
    std::atomic<uint64_t> oldest_hint{0};
};

constexpr size_t kGranule = 32;
constexpr size_t kSmallLimit = 4096;
constexpr size_t kSmallClasses = kSmallLimit / kGranule;
constexpr uint64_t kTrimAgeMs = 60000;
constexpr int kTrimDivisor = 10; // a release trims at most a tenth of the idle blocks
constexpr int kCacheHigh = 64;   // a thread list longer than this goes back to the class...
constexpr int kCacheBatch = 32;  // ...down to this many; a refill takes this many

// Re-entrant lock: a mutex plus owner and depth.
struct PoolLock {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<const void *> owner{nullptr};
    int depth = 0;
};

thread_local char t_thread_identity;

struct Pool {
    PoolLock lock;
    // Read on every call; kept off the line the lock writes.
    alignas(64) std::atomic<int> use_count{0};
    std::atomic<uint64_t> session{1};
    alignas(64) SizeClass small[kSmallClasses];
    std::map<size_t, SizeClass> *large = nullptr; // made with the first large class
};

// Constant-initialised and trivially destroyed: usable from any static
// constructor or destructor, and reached without a guard.
Pool g_pool;

inline Pool &pool()
{
    return g_pool;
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

bool aged(uint64_t since, uint64_t now, uint64_t age)
{
    return now >= since && now - since >= age;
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
    if (!p.large && create)
        p.large = new std::map<size_t, SizeClass>;
    if (p.large) {
        auto it = p.large->find(block_size);
        if (it != p.large->end())
            c = &it->second;
        else if (create)
            c = &(*p.large)[block_size];
    }
    pool_unlock(p.lock);
    return c;
}

// Index of a small class, or -1 for a large one.
int small_index(Pool &p, const SizeClass *c)
{
    if (c >= p.small && c < p.small + kSmallClasses)
        return int(c - p.small);
    return -1;
}

uintptr_t load_validity(const BlockHeader *h)
{
    return __atomic_load_n(&h->validity, __ATOMIC_RELAXED);
}

void store_validity(BlockHeader *h, uintptr_t value)
{
    __atomic_store_n(&h->validity, value, __ATOMIC_RELAXED);
}

// Mirrors the counts the thread caches read without the lock. Class lock held.
void publish(SizeClass *c)
{
    c->idle_hint.store(c->idle, std::memory_order_relaxed);
    c->oldest_hint.store(c->oldest ? c->oldest_release : 0, std::memory_order_relaxed);
}

BlockHeader *take_oldest(SizeClass *c)
{
    BlockHeader *h = c->oldest;
    if (!h)
        return nullptr;
    c->oldest = h->next;
    if (c->oldest)
        c->oldest_release = load_validity(c->oldest);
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
        c->oldest_release = load_validity(h);
    }
    c->newest = h;
    ++c->idle;
}

// Detaches up to limit of the oldest idle blocks that have been idle for at
// least age ms and chains them onto *released (through next) for freeing.
// Returns how many were detached.
int trim_class(SizeClass *c, int limit, uint64_t age, uint64_t now, BlockHeader **released)
{
    int detached = 0;
    for (; detached < limit; ++detached) {
        BlockHeader *h = c->oldest;
        if (!h || !aged(c->oldest_release, now, age))
            break;
        take_oldest(c);
        h->next = *released;
        *released = h;
    }
    return detached;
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
        if (c.present.load(std::memory_order_relaxed))
            f(&c);
        c.lock.unlock();
    }
    if (!p.large)
        return;
    for (auto &entry : *p.large) {
        entry.second.lock.lock();
        if (entry.second.present.load(std::memory_order_relaxed))
            f(&entry.second);
        entry.second.lock.unlock();
    }
}

void mark_present(SizeClass *c, size_t block_size)
{
    c->lock.lock();
    if (!c->present.load(std::memory_order_relaxed)) {
        c->block_size = block_size;
        c->present.store(true, std::memory_order_relaxed);
    }
    c->lock.unlock();
}

// ---------------------------------------------------------------------------
// Thread caches

// One thread's idle blocks of one small class, oldest at the head.
struct CacheList {
    BlockHeader *oldest;
    BlockHeader *newest;
    int count;
    int busy_delta; // handed out minus released by this thread, not yet in the class
};

enum CacheState : unsigned char {
    kCacheUnused, // the thread has not used the pool yet
    kCacheLive,
    kCacheGone // the thread is ending: its calls go straight to the classes
};

struct ThreadCache {
    uint64_t session; // pool lifetime the cached blocks and deltas belong to
    CacheState state;
    CacheList lists[kSmallClasses];
};

// Trivially constructed and destroyed, so reaching it costs no guard; the
// reaper below hands it over when the thread ends.
thread_local ThreadCache t_cache;

struct CacheReaper {
    bool armed = false;
    ~CacheReaper();
};
thread_local CacheReaper t_reaper;

BlockHeader *pop_oldest(CacheList &l)
{
    BlockHeader *h = l.oldest;
    l.oldest = h->next;
    if (!l.oldest)
        l.newest = nullptr;
    h->next = nullptr;
    --l.count;
    return h;
}

void push_newest(CacheList &l, BlockHeader *h)
{
    h->next = nullptr;
    if (l.newest)
        l.newest->next = h;
    else
        l.oldest = h;
    l.newest = h;
    ++l.count;
}

// Moves up to count of the list's oldest blocks to the newest end of the
// class and folds the busy delta. A block released earlier than the class's
// newest one takes that block's tick, so the class stays ordered (it then
// merely counts as idle for a little less time than it has been).
void give_to_class(SizeClass *c, CacheList &l, int count)
{
    c->lock.lock();
    c->busy += l.busy_delta;
    l.busy_delta = 0;
    for (int i = 0; i < count && l.oldest; ++i) {
        BlockHeader *h = pop_oldest(l);
        if (c->newest && load_validity(h) < load_validity(c->newest))
            store_validity(h, load_validity(c->newest));
        put_newest(c, h);
    }
    publish(c);
    c->lock.unlock();
}

// Moves up to count of the class's oldest blocks into the (empty) list and
// folds the busy delta.
void take_from_class(SizeClass *c, CacheList &l, int count)
{
    c->lock.lock();
    c->busy += l.busy_delta;
    l.busy_delta = 0;
    for (int i = 0; i < count; ++i) {
        BlockHeader *h = take_oldest(c);
        if (!h)
            break;
        push_newest(l, h);
    }
    publish(c);
    c->lock.unlock();
}

// Frees every cached block and forgets the deltas (their pool has ended).
void discard_cache(ThreadCache *t)
{
    for (CacheList &l : t->lists) {
        BlockHeader *h = l.oldest;
        l = CacheList{};
        free_chain(h);
    }
}

__attribute__((noinline)) ThreadCache *prepare_cache(ThreadCache *t, uint64_t session)
{
    if (t->state == kCacheGone)
        return nullptr;
    if (t->state == kCacheUnused) {
        t_reaper.armed = true; // registers the hand-over at thread end
        t->state = kCacheLive;
    } else {
        discard_cache(t);
    }
    t->session = session;
    return t;
}

// The calling thread's cache, ready for the current pool lifetime, or
// nullptr when the thread is ending.
inline ThreadCache *thread_cache(uint64_t session)
{
    ThreadCache *t = &t_cache;
    if (__builtin_expect(t->state == kCacheLive && t->session == session, 1))
        return t;
    return prepare_cache(t, session);
}

// Hands the calling thread's cache to the classes (keep_blocks) or frees its
// blocks and folds only its deltas (for qz_memory_term).
void flush_thread_cache(bool keep_blocks)
{
    ThreadCache *t = &t_cache;
    if (t->state != kCacheLive)
        return;
    Pool &p = pool();
    if (p.use_count.load(std::memory_order_acquire) <= 0
        || t->session != p.session.load(std::memory_order_relaxed)) {
        discard_cache(t);
        return;
    }
    for (size_t i = 0; i < kSmallClasses; ++i) {
        CacheList &l = t->lists[i];
        if (l.count == 0 && l.busy_delta == 0)
            continue;
        if (keep_blocks) {
            give_to_class(&p.small[i], l, l.count);
        } else {
            SizeClass *c = &p.small[i];
            c->lock.lock();
            c->busy += l.busy_delta;
            c->lock.unlock();
            BlockHeader *h = l.oldest;
            l = CacheList{};
            free_chain(h);
        }
    }
}

CacheReaper::~CacheReaper()
{
    flush_thread_cache(true);
    t_cache.state = kCacheGone;
}

// The trimming of a release into a thread list: up to a tenth of the idle
// blocks the thread sees (class list and own list), the class's first.
void trim_view(SizeClass *c, CacheList &l, uint64_t now)
{
    const int class_idle = c->idle_hint.load(std::memory_order_relaxed);
    int limit = (class_idle + l.count) / kTrimDivisor;
    if (limit == 0)
        return;
    BlockHeader *released = nullptr;
    if (class_idle > 0) {
        if (!aged(c->oldest_hint.load(std::memory_order_relaxed), now, kTrimAgeMs))
            return;
        c->lock.lock();
        limit -= trim_class(c, limit, kTrimAgeMs, now, &released);
        const bool rest = c->oldest != nullptr;
        publish(c);
        c->lock.unlock();
        if (rest) { // the class's next block is too young, the thread's are younger
            free_chain(released);
            return;
        }
    }
    for (; limit > 0 && l.oldest && aged(load_validity(l.oldest), now, kTrimAgeMs); --limit) {
        BlockHeader *h = pop_oldest(l);
        h->next = released;
        released = h;
    }
    free_chain(released);
}

BlockHeader *new_block(Pool &p, SizeClass *c, size_t block_size, int zero)
{
    BlockHeader *h = (BlockHeader *)(zero ? calloc(1, sizeof(BlockHeader) + block_size)
                                          : malloc(sizeof(BlockHeader) + block_size));
    if (!h) {
        fprintf(stderr, "qz_memory_alloc %zu bytes: out of memory\n", block_size);
        abort();
    }
    h->next = nullptr;
    h->owner = c;
    h->session = p.session.load(std::memory_order_relaxed);
    h->validity = (uintptr_t)h;
    return h;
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
    BlockHeader *h;
    ThreadCache *t;
    SizeClass *c;
    if (block_size <= kSmallLimit && (t = thread_cache(p.session.load(std::memory_order_relaxed)))) {
        const size_t index = block_size / kGranule - 1;
        c = &p.small[index];
        CacheList &l = t->lists[index];
        if (!l.oldest && c->idle_hint.load(std::memory_order_relaxed) > 0)
            take_from_class(c, l, kCacheBatch);
        ++l.busy_delta;
        if (!l.oldest) {
            // A class is used first through a new block: mark it here.
            if (!c->present.load(std::memory_order_relaxed))
                mark_present(c, block_size);
            return new_block(p, c, block_size, zero) + 1;
        }
        h = pop_oldest(l);
    } else {
        c = find_class(p, block_size, true);
        c->lock.lock();
        if (!c->present.load(std::memory_order_relaxed)) {
            c->block_size = block_size;
            c->present.store(true, std::memory_order_relaxed);
        }
        h = take_oldest(c);
        ++c->busy;
        publish(c);
        c->lock.unlock();
        if (!h)
            return new_block(p, c, block_size, zero) + 1;
    }
    store_validity(h, (uintptr_t)h);
    if (zero)
        memset(h + 1, 0, block_size);
    return h + 1;
}

void qz_memory_free(void *block)
{
    if (!block)
        return;
    BlockHeader *h = (BlockHeader *)block - 1;
    Pool &p = pool();
    if (load_validity(h) == (uintptr_t)h) {
        const uint64_t session = p.session.load(std::memory_order_relaxed);
        if (p.use_count.load(std::memory_order_acquire) <= 0 || h->session != session) {
            // The pool this block came from has ended; its class is gone.
            store_validity(h, 0);
            free(h);
            return;
        }
        SizeClass *c = h->owner;
        const int index = small_index(p, c);
        ThreadCache *t;
        if (index >= 0 && (t = thread_cache(session))) {
            // Only this thread could tell a second release of the block from
            // the first one here: one racing on another thread is a use after
            // free that no check without a lock on every call can see.
            const uint64_t now = pool_tick();
            store_validity(h, (uintptr_t)now);
            CacheList &l = t->lists[index];
            push_newest(l, h);
            --l.busy_delta;
            trim_view(c, l, now);
            if (l.count > kCacheHigh)
                give_to_class(c, l, l.count - kCacheBatch);
            return;
        }
        const uint64_t now = pool_tick();
        BlockHeader *released = nullptr;
        c->lock.lock();
        if (load_validity(h) == (uintptr_t)h) { // not released meanwhile by another thread
            store_validity(h, (uintptr_t)now);
            --c->busy;
            put_newest(c, h);
            trim_class(c, c->idle / kTrimDivisor, kTrimAgeMs, now, &released);
            publish(c);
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
    flush_thread_cache(false);
    for_each_class(p, [&](SizeClass *c) {
        trim_class(c, c->idle, 0, UINT64_MAX, &released);
        publish(c);
    });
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
            c.present.store(false, std::memory_order_relaxed);
            publish(&c);
            c.lock.unlock();
        }
        if (p.large)
            p.large->clear();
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
            int b = 0;
            int i = 0;
            c->lock.lock();
            if (c->present.load(std::memory_order_relaxed)) {
                found = 1;
                b = c->busy;
                i = c->idle;
            }
            c->lock.unlock();
            const int index = small_index(p, c);
            const ThreadCache *t = &t_cache;
            if (found && index >= 0 && t->state == kCacheLive
                && t->session == p.session.load(std::memory_order_relaxed)) {
                b += t->lists[index].busy_delta;
                i += t->lists[index].count;
            }
            if (found && busy)
                *busy = b;
            if (found && idle)
                *idle = i;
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
