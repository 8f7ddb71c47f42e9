// Linear allocation: BlockLinearAllocator over the engine heap and over 64 KB system blocks
// against std::pmr::monotonic_buffer_resource, filling and resetting. Run by hand with the
// bench preset.
#include "Engine/Core/Memory/Linear/BlockLinearAllocator.h"

#include <benchmark/benchmark.h>

#include <memory_resource>

namespace
{

void BM_BlockLinear(benchmark::State& state)
{
    km::BlockLinearAllocator linear(uint32_t(state.range(0)), nullptr);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < 4096; ++i)
            benchmark::DoNotOptimize(linear.alloc(24 + (i & 31), 8));
        linear.reset(true);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

void BM_PmrMonotonic(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::pmr::monotonic_buffer_resource resource(size_t(state.range(0)));
        for (uint32_t i = 0; i < 4096; ++i)
            benchmark::DoNotOptimize(resource.allocate(24 + (i & 31), 8));
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

BENCHMARK(BM_BlockLinear)->Arg(16384)->Arg(65536);
BENCHMARK(BM_PmrMonotonic)->Arg(16384)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
