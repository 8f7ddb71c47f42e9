// Key lookups over 10,000 keys: the attribute pointer and attribute tables beside
// absl::flat_hash_map and std::unordered_map. Run by hand (bench preset).
#include "Engine/Core/Attrib/KeyTable.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

using namespace km::Attrib;

namespace
{

constexpr uint32_t kKeys = 10000;

const std::vector<Key>& keys()
{
    static std::vector<Key> k = []
    {
        std::vector<Key> v;
        std::mt19937 rng(7);
        while (v.size() < kKeys)
            if (Key key = hash32(&v, sizeof(v)) ^ rng())
                v.push_back(key);
        return v;
    }();
    return k;
}

void AttributeTableFind(benchmark::State& state)
{
    AttributeTable table;
    for (Key k : keys())
        table.insert(k, k, 0, 0);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(table.find(keys()[i]));
        i = (i + 1) % kKeys;
    }
    table.destroy();
}
BENCHMARK(AttributeTableFind);

void PointerTableFind(benchmark::State& state)
{
    PointerTable table;
    static int value;
    for (Key k : keys())
        table.insertChecked(k, &value, 96);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(table.get(keys()[i]));
        i = (i + 1) % kKeys;
    }
    table.destroy();
}
BENCHMARK(PointerTableFind);

void AbslFlatHashMapFind(benchmark::State& state)
{
    absl::flat_hash_map<Key, void*> map;
    for (Key k : keys())
        map.emplace(k, nullptr);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(keys()[i]));
        i = (i + 1) % kKeys;
    }
}
BENCHMARK(AbslFlatHashMapFind);

void StdUnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<Key, void*> map;
    for (Key k : keys())
        map.emplace(k, nullptr);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(keys()[i]));
        i = (i + 1) % kKeys;
    }
}
BENCHMARK(StdUnorderedMapFind);

} // namespace

BENCHMARK_MAIN();
