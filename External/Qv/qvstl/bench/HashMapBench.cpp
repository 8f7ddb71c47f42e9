// qvstl::hash_map against std::unordered_map: building a table of N random keys one insertion at
// a time, looking up keys that are present (hit) and keys that are not (miss), at 100 k and 4 M
// keys. Run by hand (bench preset).
#include "External/Qv/qvstl/HashMap.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace
{

// Present keys are even, absent keys odd; both random.
std::vector<uint32_t> makeKeys(size_t n, uint32_t parity, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> keys(n);
    for (auto& k : keys)
        k = (uint32_t(random()) & ~1u) | parity;
    return keys;
}

template <class Map> void insertAll(Map& m, const std::vector<uint32_t>& keys)
{
    for (uint32_t k : keys)
        m[k] = k;
}

template <class Map> void BM_Insert(benchmark::State& state)
{
    const auto keys = makeKeys(size_t(state.range(0)), 0, 1);
    for (auto _ : state)
    {
        Map m;
        insertAll(m, keys);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <class Map> void BM_Lookup(benchmark::State& state, uint32_t parity)
{
    const auto keys = makeKeys(size_t(state.range(0)), 0, 1);
    const auto probes = makeKeys(size_t(state.range(0)), parity, parity ? 2 : 1);
    Map m;
    insertAll(m, keys);
    for (auto _ : state)
    {
        uint64_t found = 0;
        for (uint32_t k : probes)
            found += m.find(k) != m.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <class Map> void BM_Hit(benchmark::State& state)
{
    BM_Lookup<Map>(state, 0);
}
template <class Map> void BM_Miss(benchmark::State& state)
{
    BM_Lookup<Map>(state, 1);
}

using QvMap = qvstl::hash_map<uint32_t, uint32_t>;
using StdMap = std::unordered_map<uint32_t, uint32_t>;

BENCHMARK(BM_Insert<QvMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<StdMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hit<QvMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hit<StdMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Miss<QvMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Miss<StdMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
