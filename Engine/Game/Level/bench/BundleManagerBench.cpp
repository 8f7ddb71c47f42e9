// BundleManager::update over a few hundred loaded records (nothing pending: the per-frame cost
// of walking the records) beside a plain Abseil flat_hash_map lookup of the same ids.
#include "Engine/Game/Level/BundleManager.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

class IdleService final : public km::BundleResourceService
{
public:
    int32_t createCompartment(const char*, int32_t, km::Allocator** outAllocator, uint32_t, int32_t,
                              bool) override
    {
        *outAllocator = nullptr;
        return 5;
    }
    void destroyCompartment(int32_t) override {}
    uint32_t requestLoad(const char*, int32_t) override { return ++m_handle; }
    uint32_t requestUnload(int32_t) override { return ++m_handle; }
    bool isRequestDone(uint32_t) override { return true; }
    bool waitLoad(uint32_t) override { return true; }
    void waitUnload(uint32_t) override {}
    bool isQuitting() override { return false; }
    bool fileSize(const char*, uint64_t&) override { return false; }
    void sleepMs(uint32_t) override {}

private:
    uint32_t m_handle = 0;
};

std::vector<std::string> bundleNames(int64_t count)
{
    std::vector<std::string> names;
    for (int64_t i = 0; i < count; ++i)
        names.push_back("Levels/Track/SubLevel_" + std::to_string(i));
    return names;
}

void BM_BundleManagerUpdate(benchmark::State& state)
{
    IdleService service;
    km::BundleManager manager(&service, nullptr);
    for (const std::string& name : bundleNames(state.range(0)))
        manager.load(name.c_str(), 1, false, 0, nullptr, -1, -1);
    manager.update();
    for (auto _ : state)
        manager.update();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BundleManagerUpdate)->Arg(100)->Arg(300)->Arg(600);

void BM_AbseilLookupLoop(benchmark::State& state)
{
    km::BundleManager ids(nullptr, nullptr);
    absl::flat_hash_map<uint32_t, int32_t> records;
    std::vector<uint32_t> keys;
    for (const std::string& name : bundleNames(state.range(0)))
    {
        keys.push_back(ids.bundleId(name.c_str(), 1));
        records[keys.back()] = 5;
    }
    for (auto _ : state)
    {
        int32_t sum = 0;
        for (uint32_t key : keys)
            sum += records.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AbseilLookupLoop)->Arg(100)->Arg(300)->Arg(600);

} // namespace

BENCHMARK_MAIN();
