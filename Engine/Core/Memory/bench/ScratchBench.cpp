// Scratch allocation in a scope: the scratch allocator (bump within a pool block, rewind at
// scope end) against std::pmr::monotonic_buffer_resource over an upstream heap, for a batch of
// small requests per scope. Run by hand with the bench preset.
#include "Engine/Core/Memory/ScratchAllocator.h"

#include <benchmark/benchmark.h>

#include <memory_resource>

namespace
{

void BM_ScratchAllocatorScope(benchmark::State& state)
{
    km::createApplicationScratchPool();
    const int64_t count = state.range(0);
    for (auto _ : state)
    {
        km::ScratchAllocator scratch;
        for (int64_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(scratch.alloc(uint32_t(16 + (i & 63)), 16));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PmrMonotonicScope(benchmark::State& state)
{
    const int64_t count = state.range(0);
    for (auto _ : state)
    {
        std::pmr::monotonic_buffer_resource resource(256 * 1024);
        for (int64_t i = 0; i < count; ++i)
            benchmark::DoNotOptimize(resource.allocate(size_t(16 + (i & 63)), 16));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_ScratchAllocatorScope)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_PmrMonotonicScope)->Arg(16)->Arg(256)->Arg(4096);

} // namespace

BENCHMARK_MAIN();
