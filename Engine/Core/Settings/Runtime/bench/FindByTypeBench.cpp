// SettingsManager::findByType beside a std::unordered_map lookup under the same kind of lock.
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Thread/Sync.h"

#include <benchmark/benchmark.h>

#include <unordered_map>

namespace
{

void findByType(benchmark::State& state)
{
    km::TypeInfo::initializeAll();
    km::SettingsManager manager;
    km::DataContainer* object =
        km::DataContainer::s_typeInfo.createInstance(true, false, nullptr, nullptr);
    manager.addSettings("Bench", object);
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.findByType(&km::DataContainer::s_typeInfo));
}
BENCHMARK(findByType);

void unorderedMapUnderLock(benchmark::State& state)
{
    km::CriticalSection lock("Bench");
    std::unordered_map<const void*, void*> map;
    int value = 0;
    map[&km::DataContainer::s_typeInfo] = &value;
    for (auto _ : state)
    {
        lock.lock();
        auto found = map.find(&km::DataContainer::s_typeInfo);
        benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
        lock.unlock();
    }
}
BENCHMARK(unorderedMapUnderLock);

} // namespace

BENCHMARK_MAIN();
