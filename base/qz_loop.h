// A libuv event loop on a thread of its own: any thread posts work to it
// (fire-and-forget or waiting), and callbacks on the loop thread use timers.
#ifndef QZ_LOOP_H
#define QZ_LOOP_H

#include <uv.h>
#include <cstdint>

typedef struct qz_loop qz_loop;
typedef struct qz_timer qz_timer;

// A task: runs on the loop thread with the three values given to the post.
typedef void (*qz_loop_fn)(void *first, void *second, int value);
typedef void (*qz_timer_fn)(qz_timer *timer);

// Result of qz_loop_post_wait when the task did not start in time.
enum { QZ_LOOP_TIMEOUT = UV_ETIMEDOUT };

// A new loop, not yet running; nullptr on failure (nothing is left behind).
qz_loop *qz_loop_create(void);
// Starts the loop thread; it runs until no active handle is left. libuv's result.
int qz_loop_start(qz_loop *loop);
// Queues fn(first, second, value) and wakes the loop. 0, libuv's result of the
// wake-up, UV_ENOMEM without a task record, UV_ECANCELED once the loop stops.
int qz_loop_post(qz_loop *loop, qz_loop_fn fn, void *first, void *second, int value);
// Queues the task and blocks until it has run (0). With timeout_ms > 0 a task
// that has not started when the time is up is withdrawn and never runs
// (QZ_LOOP_TIMEOUT); one that has started is waited for (0). UV_EBUSY on
// the loop thread itself, UV_ECANCELED once the loop stops.
int qz_loop_post_wait(qz_loop *loop, qz_loop_fn fn, void *first, void *second, int value, int timeout_ms);
// Stops the loop thread, closes the loop and frees it (0). Release every
// handle living on the loop first. On a failing step returns that libuv
// result and frees nothing. nullptr is allowed.
int qz_loop_free(qz_loop *loop);
// True on the loop's own thread.
bool qz_loop_in_thread(const qz_loop *loop);
// True from qz_loop_start until the loop thread has ended.
bool qz_loop_running(const qz_loop *loop);
// The libuv loop, for handles created on the loop thread (or before the start).
uv_loop_t *qz_loop_uv(qz_loop *loop);

// Timers belong to the loop thread: create, re-arm, pause and close them only
// from code running there (or before the loop starts).
// A started timer (first expiry after timeout_ms, then every repeat_ms unless 0) or nullptr.
qz_timer *qz_timer_create(qz_loop *loop, uint64_t timeout_ms, uint64_t repeat_ms, qz_timer_fn callback, void *data);
// Sets the repeat interval. A timer that had none is restarted to fire after repeat_ms.
int qz_timer_again(qz_timer *timer, uint64_t repeat_ms);
// Repeat interval 0 and stopped.
int qz_timer_pause(qz_timer *timer);
// Closes the timer; its memory goes back to the pool once libuv is done with it.
void qz_timer_close(qz_timer *timer);
void *qz_timer_get_data(const qz_timer *timer);

#endif
