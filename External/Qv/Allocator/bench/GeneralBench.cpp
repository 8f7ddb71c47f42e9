// GeneralAllocator against glibc malloc on one mixed-size workload: a window of live blocks with
// sizes drawn like a game heap's (mostly small, some medium, a few large), replaced at random,
// with a share of reallocations. Both sides replay the same precomputed operation list.
#include "External/Qv/Allocator/GeneralAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{

struct Op
{
    uint32_t slot;
    uint32_t size;
    bool reallocate;
};

constexpr uint32_t kSlots = 4096;

const std::vector<Op>& Workload()
{
    static const std::vector<Op> ops = []
    {
        std::vector<Op> list;
        std::mt19937 random(42);
        for (int i = 0; i < 200000; ++i)
        {
            uint32_t size;
            const uint32_t pick = random() % 100;
            if (pick < 60)
                size = 257 + random() % 768; // above the small-block classes
            else if (pick < 90)
                size = 1024 + random() % 15360;
            else if (pick < 99)
                size = 16384 + random() % 114688;
            else
                size = 131072 + random() % 393216;
            list.push_back(Op{static_cast<uint32_t>(random() % kSlots), size, random() % 5 == 0});
        }
        return list;
    }();
    return ops;
}

template <typename Alloc, typename Realloc, typename Free>
void Run(benchmark::State& state, Alloc alloc, Realloc realloc, Free release)
{
    const std::vector<Op>& ops = Workload();
    std::vector<void*> slots(kSlots, nullptr);
    for (auto _ : state)
    {
        for (const Op& op : ops)
        {
            void*& slot = slots[op.slot];
            if (slot && op.reallocate)
                slot = realloc(slot, op.size);
            else
            {
                release(slot);
                slot = alloc(op.size);
            }
            static_cast<char*>(slot)[0] = 1; // touch the block
        }
        benchmark::ClobberMemory();
    }
    for (void*& slot : slots)
    {
        release(slot);
        slot = nullptr;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ops.size()));
}

void BM_GeneralAllocator(benchmark::State& state)
{
    Qv::Allocator::GeneralAllocator allocator;
    allocator.Init(nullptr, 64 * 1024 * 1024 - 128);
    allocator.ConfigureAsProcessHeap(false);
    Run(
        state, [&](size_t n) { return allocator.Allocate(n); },
        [&](void* p, size_t n) { return allocator.Reallocate(p, n); },
        [&](void* p) { allocator.Release(p); });
}

void BM_GlibcMalloc(benchmark::State& state)
{
    Run(
        state, [](size_t n) { return std::malloc(n); },
        [](void* p, size_t n) { return std::realloc(p, n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_GeneralAllocator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibcMalloc)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
