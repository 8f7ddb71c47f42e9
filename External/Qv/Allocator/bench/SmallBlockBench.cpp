// The small-object allocation path: the thread-cached small-block allocator against the C
// library's malloc in the same run, for allocations released on the same thread and for blocks
// released by another thread. Run by hand (bench preset); the module README keeps the figures.
#include "External/Qv/Allocator/ThreadCachedSmallBlockAllocator.h"

#include <benchmark/benchmark.h>

#include <barrier>
#include <cstdlib>
#include <cstring>

namespace
{

using Qv::Allocator::ThreadCachedSmallBlockAllocator;

constexpr uint32_t kRangeBytes = 64u << 20;
constexpr int kBatch = 256; // blocks live at once per thread

ThreadCachedSmallBlockAllocator g_heap;

struct SmallBlock
{
    static void* Alloc(size_t size)
    {
        uint32_t classSize;
        return g_heap.Allocate(size, 4, &classSize);
    }
    static void Free(void* block) { g_heap.Release(block); }
};

struct Malloc
{
    static void* Alloc(size_t size) { return malloc(size); }
    static void Free(void* block) { free(block); }
};

// One allocation released at once: the cache's best case.
template <class Heap> void AllocFreePair(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* block = Heap::Alloc(size);
        benchmark::DoNotOptimize(block);
        Heap::Free(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// kBatch allocations of mixed sizes, touched, then released newest first.
template <class Heap> void AllocFreeBatch(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = Heap::Alloc(size - (i & 7));
            *static_cast<char*>(blocks[i]) = 1;
        }
        for (int i = kBatch; i-- > 0;)
            Heap::Free(blocks[i]);
    }
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Two threads: each allocates kBatch blocks, then releases the blocks its partner allocated.
void* g_exchange[2][kBatch];
std::barrier<> g_sync(2);

template <class Heap> void CrossThreadFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const int me = state.thread_index();
    void** mine = g_exchange[me];
    void** theirs = g_exchange[1 - me];
    // Caches of the previous run's exited threads go back before this run starts.
    if (me == 0)
        g_heap.Trim();
    g_sync.arrive_and_wait();
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            mine[i] = Heap::Alloc(size);
            *static_cast<char*>(mine[i]) = 1;
        }
        g_sync.arrive_and_wait();
        for (int i = 0; i < kBatch; ++i)
            Heap::Free(theirs[i]);
        g_sync.arrive_and_wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK_TEMPLATE(AllocFreePair, SmallBlock)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(AllocFreePair, Malloc)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(AllocFreeBatch, SmallBlock)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(AllocFreeBatch, Malloc)->Arg(16)->Arg(64)->Arg(200);
BENCHMARK_TEMPLATE(CrossThreadFree, SmallBlock)
    ->Arg(16)
    ->Arg(64)
    ->Arg(200)
    ->Threads(2)
    ->UseRealTime();
BENCHMARK_TEMPLATE(CrossThreadFree, Malloc)->Arg(16)->Arg(64)->Arg(200)->Threads(2)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    void* range = Platform::vmReserve(kRangeBytes);
    if (!range || !g_heap.Init(range, kRangeBytes))
    {
        Platform::debugOutput("SmallBlockBench: cannot set up the small-block heap\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_heap.Shutdown();
    Platform::vmRelease(range);
    return 0;
}
