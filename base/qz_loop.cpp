// Event loop thread with a task queue and pool-allocated timers.
//
// Posters link a task into the queue under the queue mutex and wake the loop
// through its async handle (still under the queue mutex, so the stop task
// cannot close the handle between the two). The async callback drains the
// whole queue. A waiting poster's task lives on the poster's stack; the loop
// thread runs it holding the poster's own mutex, so the poster is either
// still waiting or not yet waiting when the task ends, never gone.
#include "qz_loop.h"

#include "qz_memory.h"

#include <atomic>
#include <new>

namespace {

enum TaskState { TaskQueued = 0, TaskRunning = 1, TaskDone = 2 };

struct Task {
    Task *prev;
    Task *next;
    qz_loop_fn fn;
    void *first;
    void *second;
    int value;
    std::atomic<int> state;
    uv_mutex_t *waiter_mutex; // set for a waiting poster only
    uv_cond_t *waiter_cond;
};

thread_local const qz_loop *t_current_loop = nullptr;

} // namespace

struct qz_loop {
    uv_loop_t loop;
    uv_async_t wakeup;
    uv_mutex_t queue_mutex;
    Task *head = nullptr;
    Task *tail = nullptr;
    bool stopped = false; // under queue_mutex: no task is accepted any more
    bool started = false; // qz_loop_start succeeded (caller's thread)
    bool joined = false;  // the loop thread has been joined
    std::atomic<bool> running{false};
    uv_thread_t thread;
};

struct qz_timer {
    uv_timer_t handle; // first: handle.data, the first field, is the user data
    qz_timer_fn callback;
};

namespace {

void unlink_task(qz_loop *loop, Task *task)
{
    if (task->prev)
        task->prev->next = task->next;
    else
        loop->head = task->next;
    if (task->next)
        task->next->prev = task->prev;
    else
        loop->tail = task->prev;
    task->prev = task->next = nullptr;
}

void append_task(qz_loop *loop, Task *task)
{
    task->next = nullptr;
    task->prev = loop->tail;
    if (loop->tail)
        loop->tail->next = task;
    else
        loop->head = task;
    loop->tail = task;
}

// Links the task and wakes the loop; on failure the task is not linked.
int enqueue(qz_loop *loop, Task *task)
{
    uv_mutex_lock(&loop->queue_mutex);
    if (loop->stopped) {
        uv_mutex_unlock(&loop->queue_mutex);
        return UV_ECANCELED;
    }
    append_task(loop, task);
    const int rc = uv_async_send(&loop->wakeup);
    if (rc != 0)
        unlink_task(loop, task);
    uv_mutex_unlock(&loop->queue_mutex);
    return rc;
}

void drain(uv_async_t *handle)
{
    qz_loop *loop = static_cast<qz_loop *>(handle->data);
    for (;;) {
        uv_mutex_lock(&loop->queue_mutex);
        Task *task = loop->head;
        if (task) {
            unlink_task(loop, task);
            task->state.store(TaskRunning);
        }
        uv_mutex_unlock(&loop->queue_mutex);
        if (!task)
            break;
        if (task->waiter_mutex) {
            uv_mutex_t *mutex = task->waiter_mutex;
            uv_cond_t *cond = task->waiter_cond;
            uv_mutex_lock(mutex);
            task->fn(task->first, task->second, task->value);
            task->state.store(TaskDone);
            uv_cond_signal(cond);
            uv_mutex_unlock(mutex); // the poster may return from here on
        } else {
            task->fn(task->first, task->second, task->value);
            task->state.store(TaskDone);
            qz_memory_free(task);
        }
    }
}

void stop_task(void *first, void *, int)
{
    qz_loop *loop = static_cast<qz_loop *>(first);
    uv_mutex_lock(&loop->queue_mutex);
    loop->stopped = true;
    uv_mutex_unlock(&loop->queue_mutex);
    uv_close(reinterpret_cast<uv_handle_t *>(&loop->wakeup), nullptr);
}

void loop_thread(void *arg)
{
    qz_loop *loop = static_cast<qz_loop *>(arg);
    t_current_loop = loop;
    uv_run(&loop->loop, UV_RUN_DEFAULT);
    t_current_loop = nullptr;
    loop->running.store(false);
}

void release_leftover_tasks(qz_loop *loop)
{
    while (Task *task = loop->head) {
        unlink_task(loop, task);
        if (!task->waiter_mutex)
            qz_memory_free(task);
    }
}

void timer_fired(uv_timer_t *handle)
{
    qz_timer *timer = reinterpret_cast<qz_timer *>(handle);
    if (timer->callback)
        timer->callback(timer);
}

void timer_closed(uv_handle_t *handle)
{
    qz_memory_free(handle);
}

} // namespace

qz_loop *qz_loop_create(void)
{
    qz_loop *loop = new (std::nothrow) qz_loop;
    if (!loop)
        return nullptr;
    if (uv_loop_init(&loop->loop) != 0) {
        delete loop;
        return nullptr;
    }
    if (uv_mutex_init(&loop->queue_mutex) != 0) {
        uv_loop_close(&loop->loop);
        delete loop;
        return nullptr;
    }
    if (uv_async_init(&loop->loop, &loop->wakeup, drain) != 0) {
        uv_mutex_destroy(&loop->queue_mutex);
        uv_loop_close(&loop->loop);
        delete loop;
        return nullptr;
    }
    loop->wakeup.data = loop;
    return loop;
}

int qz_loop_start(qz_loop *loop)
{
    if (!loop)
        return UV_EINVAL;
    if (loop->started)
        return UV_EALREADY;
    loop->running.store(true);
    const int rc = uv_thread_create(&loop->thread, loop_thread, loop);
    if (rc != 0) {
        loop->running.store(false);
        return rc;
    }
    loop->started = true;
    return 0;
}

int qz_loop_post(qz_loop *loop, qz_loop_fn fn, void *first, void *second, int value)
{
    if (!loop || !fn)
        return UV_EINVAL;
    void *block = qz_memory_alloc(sizeof(Task), 1);
    if (!block)
        return UV_ENOMEM;
    Task *task = new (block) Task();
    task->fn = fn;
    task->first = first;
    task->second = second;
    task->value = value;
    const int rc = enqueue(loop, task);
    if (rc != 0)
        qz_memory_free(task);
    return rc;
}

int qz_loop_post_wait(qz_loop *loop, qz_loop_fn fn, void *first, void *second, int value, int timeout_ms)
{
    if (!loop || !fn)
        return UV_EINVAL;
    if (qz_loop_in_thread(loop))
        return UV_EBUSY; // the task could never run while we wait
    uv_mutex_t mutex;
    uv_cond_t cond;
    int rc = uv_mutex_init(&mutex);
    if (rc != 0)
        return rc;
    rc = uv_cond_init(&cond);
    if (rc != 0) {
        uv_mutex_destroy(&mutex);
        return rc;
    }
    Task task{};
    task.fn = fn;
    task.first = first;
    task.second = second;
    task.value = value;
    task.waiter_mutex = &mutex;
    task.waiter_cond = &cond;

    uv_mutex_lock(&mutex);
    rc = enqueue(loop, &task);
    if (rc == 0) {
        if (timeout_ms <= 0) {
            while (task.state.load() != TaskDone)
                uv_cond_wait(&cond, &mutex);
        } else {
            const uint64_t deadline = uv_hrtime() + uint64_t(timeout_ms) * 1000000u;
            bool timedOut = false;
            while (task.state.load() != TaskDone) {
                const uint64_t now = uv_hrtime();
                if (now >= deadline || uv_cond_timedwait(&cond, &mutex, deadline - now) == UV_ETIMEDOUT) {
                    timedOut = task.state.load() != TaskDone;
                    break;
                }
            }
            if (timedOut) {
                uv_mutex_lock(&loop->queue_mutex);
                if (task.state.load() == TaskQueued) {
                    unlink_task(loop, &task);
                    rc = QZ_LOOP_TIMEOUT;
                }
                uv_mutex_unlock(&loop->queue_mutex);
                // Started already: it runs under our mutex, so wait for its end.
                while (rc == 0 && task.state.load() != TaskDone)
                    uv_cond_wait(&cond, &mutex);
            }
        }
    }
    uv_mutex_unlock(&mutex);
    uv_cond_destroy(&cond);
    uv_mutex_destroy(&mutex);
    return rc;
}

int qz_loop_free(qz_loop *loop)
{
    if (!loop)
        return 0;
    if (loop->started && !loop->joined) {
        uv_mutex_lock(&loop->queue_mutex);
        const bool stopped = loop->stopped;
        uv_mutex_unlock(&loop->queue_mutex);
        if (!stopped) {
            const int rc = qz_loop_post(loop, stop_task, loop, nullptr, 0);
            if (rc != 0 && rc != UV_ECANCELED)
                return rc;
        }
        const int rc = uv_thread_join(&loop->thread);
        if (rc != 0)
            return rc;
        loop->joined = true;
    } else if (!loop->started) {
        uv_mutex_lock(&loop->queue_mutex);
        const bool stopped = loop->stopped;
        loop->stopped = true;
        uv_mutex_unlock(&loop->queue_mutex);
        if (!stopped)
            uv_close(reinterpret_cast<uv_handle_t *>(&loop->wakeup), nullptr);
        // Finishes pending closes (the wake-up handle, released connections).
        uv_run(&loop->loop, UV_RUN_NOWAIT);
    }
    const int rc = uv_loop_close(&loop->loop);
    if (rc != 0)
        return rc;
    release_leftover_tasks(loop);
    uv_mutex_destroy(&loop->queue_mutex);
    delete loop;
    return 0;
}

bool qz_loop_in_thread(const qz_loop *loop)
{
    return loop && t_current_loop == loop;
}

bool qz_loop_running(const qz_loop *loop)
{
    return loop && loop->running.load();
}

uv_loop_t *qz_loop_uv(qz_loop *loop)
{
    return loop ? &loop->loop : nullptr;
}

qz_timer *qz_timer_create(qz_loop *loop, uint64_t timeout_ms, uint64_t repeat_ms, qz_timer_fn callback, void *data)
{
    if (!loop)
        return nullptr;
    qz_timer *timer = static_cast<qz_timer *>(qz_memory_alloc(sizeof(qz_timer), 1));
    if (!timer)
        return nullptr;
    if (uv_timer_init(&loop->loop, &timer->handle) != 0) {
        qz_memory_free(timer);
        return nullptr;
    }
    timer->handle.data = data;
    timer->callback = callback;
    if (uv_timer_start(&timer->handle, timer_fired, timeout_ms, repeat_ms) != 0) {
        uv_close(reinterpret_cast<uv_handle_t *>(&timer->handle), timer_closed);
        return nullptr;
    }
    return timer;
}

int qz_timer_again(qz_timer *timer, uint64_t repeat_ms)
{
    if (!timer)
        return UV_EINVAL;
    const uint64_t previous = uv_timer_get_repeat(&timer->handle);
    uv_timer_set_repeat(&timer->handle, repeat_ms);
    if (previous == 0)
        return uv_timer_again(&timer->handle);
    return 0;
}

int qz_timer_pause(qz_timer *timer)
{
    if (!timer)
        return UV_EINVAL;
    uv_timer_set_repeat(&timer->handle, 0);
    return uv_timer_stop(&timer->handle);
}

void qz_timer_close(qz_timer *timer)
{
    if (!timer || uv_is_closing(reinterpret_cast<uv_handle_t *>(&timer->handle)))
        return;
    uv_close(reinterpret_cast<uv_handle_t *>(&timer->handle), timer_closed);
}

void *qz_timer_get_data(const qz_timer *timer)
{
    return timer ? timer->handle.data : nullptr;
}
