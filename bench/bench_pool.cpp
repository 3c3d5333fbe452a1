// Memory pool against malloc/free on a mixed small-allocation workload:
// random sizes 1..512, allocations and releases interleaved over a live set,
// on one thread and on two. Both allocators run the same operation sequence,
// alternately, several times; the median of the runs is reported.
//
//   bench_pool [operations per thread] [runs]
#include "qz_memory.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr size_t kLiveSlots = 1024;

struct Step {
    uint32_t slot;
    uint32_t size; // 0: release the slot's block if it holds one
};

std::vector<Step> make_workload(size_t operations, unsigned seed)
{
    std::mt19937 random{seed};
    std::vector<Step> steps(operations);
    for (Step &step : steps) {
        step.slot = uint32_t(random() % kLiveSlots);
        step.size = random() % 2 ? uint32_t(1 + random() % 512) : 0;
    }
    return steps;
}

struct PoolAllocator {
    static void *alloc(size_t size) { return qz_memory_alloc(size, 0); }
    static void release(void *p) { qz_memory_free(p); }
};

struct SystemAllocator {
    static void *alloc(size_t size) { return malloc(size); }
    static void release(void *p) { free(p); }
};

template <typename A>
void run_steps(const std::vector<Step> &steps)
{
    std::vector<void *> live(kLiveSlots, nullptr);
    for (const Step &step : steps) {
        void *&slot = live[step.slot];
        if (step.size == 0) {
            if (slot) {
                A::release(slot);
                slot = nullptr;
            }
        } else {
            if (slot)
                A::release(slot);
            slot = A::alloc(step.size);
            static_cast<char *>(slot)[0] = char(step.size);
        }
    }
    for (void *p : live)
        if (p)
            A::release(p);
}

// Nanoseconds per operation with `threads` threads, each on its own workload.
template <typename A>
double measure(const std::vector<std::vector<Step>> &workloads)
{
    const auto start = std::chrono::steady_clock::now();
    if (workloads.size() == 1) {
        run_steps<A>(workloads[0]);
    } else {
        std::vector<std::thread> threads;
        for (const auto &steps : workloads)
            threads.emplace_back([&steps] { run_steps<A>(steps); });
        for (auto &thread : threads)
            thread.join();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    size_t total = 0;
    for (const auto &steps : workloads)
        total += steps.size();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / double(total);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t operations = argc > 1 ? strtoul(argv[1], nullptr, 10) : 2000000;
    const int runs = argc > 2 ? atoi(argv[2]) : 7;
    qz_memory_init();

    printf("%-10s %12s %12s %8s\n", "threads", "pool ns/op", "malloc ns/op", "ratio");
    for (int threads : {1, 2}) {
        std::vector<std::vector<Step>> workloads;
        for (int t = 0; t < threads; ++t)
            workloads.push_back(make_workload(operations, unsigned(1234 + t)));
        // Warm both allocators once before measuring.
        measure<PoolAllocator>(workloads);
        measure<SystemAllocator>(workloads);
        std::vector<double> pool;
        std::vector<double> system;
        for (int run = 0; run < runs; ++run) {
            pool.push_back(measure<PoolAllocator>(workloads));
            system.push_back(measure<SystemAllocator>(workloads));
        }
        const double p = median(pool);
        const double s = median(system);
        printf("%-10d %12.1f %12.1f %8.2f\n", threads, p, s, p / s);
    }
    printf("ratio = pool / malloc (median of %d runs, %zu operations per thread)\n", runs, operations);
    qz_memory_term();
    return 0;
}
