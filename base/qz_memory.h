// Size-class memory pool, re-entrant mutex and condition wrappers, clocks.
#ifndef QZ_MEMORY_H
#define QZ_MEMORY_H

#include <pthread.h>
#include <cstddef>
#include <cstdint>

// Pool. The pool works while qz_memory_init calls outnumber qz_memory_term
// calls; the last term reports blocks still in use on standard error.
void qz_memory_init(void);
// At least size bytes (zero-filled when zero is non-zero); nullptr for size 0
// or a pool that is not initialised. Give the block back with qz_memory_free.
void *qz_memory_alloc(size_t size, int zero);
void qz_memory_free(void *block);
void qz_memory_term(void);

// Counts of the size class that serves requests of size bytes: returns 1 and
// fills busy and idle (either may be nullptr) when the class exists, else 0.
// The counts are those the calling thread sees: the class's own plus the
// blocks this thread keeps idle for itself and its not yet handed over
// busy changes. They are exact when no other running thread holds idle blocks
// or busy changes of the class (for example once the other threads have
// ended); other threads hand theirs over when they end or their lists run
// full or empty.
int qz_memory_class_stats(size_t size, int *busy, int *idle);

// Clock the pool stamps released blocks with and ages them by (milliseconds,
// monotonic). nullptr restores the system clock. Meant for tests.
typedef uint64_t (*qz_tick_function)(void);
void qz_memory_set_tick_function(qz_tick_function tick);

// Re-entrant mutex. state is 0 before qz_mutex_init, afterwards 1 + lock depth.
typedef struct qz_mutex {
    pthread_mutex_t mutex;
    int state;
} qz_mutex;

int qz_mutex_init(qz_mutex *mutex);
int qz_mutex_lock(qz_mutex *mutex);
int qz_mutex_unlock(qz_mutex *mutex);
int qz_mutex_destroy(qz_mutex *mutex);

typedef struct qz_cond {
    pthread_cond_t cond;
    int initialized;
} qz_cond;

int qz_cond_init(qz_cond *cond);
int qz_cond_signal(qz_cond *cond);
int qz_cond_destroy(qz_cond *cond);
// Waits with mutex held; timeout_ms <= 0 waits without limit.
// 0 when woken, -1 on timeout or an uninitialised condition.
int qz_cond_wait(qz_cond *cond, qz_mutex *mutex, int timeout_ms);

// Microseconds since 1970-01-01 00:00 UTC.
int64_t qz_time_now_us(void);
// Milliseconds of the monotonic clock.
uint64_t qz_tick_ms(void);
// Local time "%04d-%02d-%02d %02d:%02d:%02d.%06d" into buffer (>= 30 bytes); returns buffer.
char *qz_time_text(int64_t time_us, char *buffer);

#endif
