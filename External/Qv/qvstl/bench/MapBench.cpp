// qvstl::map against std::map: building a map of N random keys, building it from sorted keys
// with an end hint, and finding present keys. Run by hand (bench preset).
#include "External/Qv/qvstl/Map.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace
{

std::vector<uint32_t> makeKeys(size_t n)
{
    std::mt19937 random(1);
    std::vector<uint32_t> keys(n);
    for (auto& k : keys)
        k = uint32_t(random());
    return keys;
}

template <class Map> void BM_Insert(benchmark::State& state)
{
    const auto keys = makeKeys(size_t(state.range(0)));
    for (auto _ : state)
    {
        Map m;
        for (uint32_t k : keys)
            m.insert({k, k});
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <class Map> void BM_InsertSortedHinted(benchmark::State& state)
{
    auto keys = makeKeys(size_t(state.range(0)));
    std::sort(keys.begin(), keys.end());
    for (auto _ : state)
    {
        Map m;
        for (uint32_t k : keys)
            m.insert(m.end(), {k, k});
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <class Map> void BM_Find(benchmark::State& state)
{
    const auto keys = makeKeys(size_t(state.range(0)));
    Map m;
    for (uint32_t k : keys)
        m.insert({k, k});
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (uint32_t k : keys)
            sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

using QvMap = qvstl::map<uint32_t, uint32_t>;
using StdMap = std::map<uint32_t, uint32_t>;

BENCHMARK(BM_Insert<QvMap>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<StdMap>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertSortedHinted<QvMap>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertSortedHinted<StdMap>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find<QvMap>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find<StdMap>)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
