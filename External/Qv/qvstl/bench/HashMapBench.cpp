// qvstl::hash_map against std::unordered_map and absl::flat_hash_map: building a table of N
// random keys one insertion at a time, looking up keys that are present (hit) and keys that are
// not (miss), with 32-bit keys at 100 k and 4 M and with text keys (names of 20 to 40
// characters) at 1 M. Run by hand (bench preset).
#include "External/Qv/qvstl/HashMap.h"

#include "External/Qv/qvstl/String.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <string>

#include <algorithm>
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

// ---- Text keys ---------------------------------------------------------------------------------

// Names as the engine's tables hold them: a path-like prefix and a random number, 20 to 40
// characters; present and absent names differ in their number's parity.
std::vector<std::string> makeNames(size_t n, uint32_t parity, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> names(n);
    static const char* kPrefixes[] = {"/bundles/win32/", "levels/sp_canyon/", "ui/hud/",
                                      "vehicles/sedan_gt/parts/"};
    for (auto& name : names)
    {
        name = kPrefixes[random() % 4];
        name += "object_" + std::to_string((uint64_t(random()) << 1 | parity) * 2654435761u);
    }
    return names;
}

template <class Key> std::vector<Key> convertNames(const std::vector<std::string>& names)
{
    std::vector<Key> keys;
    keys.reserve(names.size());
    for (const std::string& name : names)
        keys.emplace_back(name.c_str());
    return keys;
}

template <class Map, class Key> void BM_TextLookup(benchmark::State& state, uint32_t parity)
{
    const size_t n = size_t(state.range(0));
    const auto keys = convertNames<Key>(makeNames(n, 0, 1));
    // Present names are probed in another order than they were inserted, so that lookups do not
    // walk the nodes in allocation order.
    auto names = makeNames(n, parity, parity ? 2 : 1);
    std::shuffle(names.begin(), names.end(), std::mt19937(3));
    const auto probes = convertNames<Key>(names);
    Map m;
    for (size_t i = 0; i < n; ++i)
        m[keys[i]] = uint32_t(i);
    for (auto _ : state)
    {
        uint64_t found = 0;
        for (const Key& k : probes)
            found += m.find(k) != m.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <class Map, class Key> void BM_TextInsert(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const auto keys = convertNames<Key>(makeNames(n, 0, 1));
    for (auto _ : state)
    {
        Map m;
        for (size_t i = 0; i < n; ++i)
            m[keys[i]] = uint32_t(i);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <class Map, class Key> void BM_TextHit(benchmark::State& state)
{
    BM_TextLookup<Map, Key>(state, 0);
}
template <class Map, class Key> void BM_TextMiss(benchmark::State& state)
{
    BM_TextLookup<Map, Key>(state, 1);
}

using QvTextMap = qvstl::hash_map<qvstl::string, uint32_t>;
using StdTextMap = std::unordered_map<std::string, uint32_t>;
using AbslTextMap = absl::flat_hash_map<std::string, uint32_t>;

BENCHMARK(BM_TextInsert<QvTextMap, qvstl::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert<StdTextMap, std::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert<AbslTextMap, std::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHit<QvTextMap, qvstl::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHit<StdTextMap, std::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextHit<AbslTextMap, std::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextMiss<QvTextMap, qvstl::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextMiss<StdTextMap, std::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextMiss<AbslTextMap, std::string>)->Arg(1000000)->Unit(benchmark::kMillisecond);

// ---- 32-bit keys
// ---------------------------------------------------------------------------------

using QvMap = qvstl::hash_map<uint32_t, uint32_t>;
using StdMap = std::unordered_map<uint32_t, uint32_t>;
using AbslMap = absl::flat_hash_map<uint32_t, uint32_t>;

BENCHMARK(BM_Insert<QvMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<StdMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert<AbslMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hit<QvMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hit<StdMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hit<AbslMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Miss<QvMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Miss<StdMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Miss<AbslMap>)->Arg(100000)->Arg(4000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
