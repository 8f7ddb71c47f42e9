// One updater queue run over 100,000 trivial work items on the engine's job scheduler, beside
// TBB's parallel_for over the same items; and routing one event through a blueprint bus to one
// target.
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityUpdater.h"
#include "Engine/Entity/EntityWorld.h"

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <new>
#include <vector>

namespace km
{
namespace
{

constexpr uint32_t kItems = 100000;
std::vector<uint32_t> s_values(kItems, 1);
std::atomic<uint64_t> s_sum{0};

void addItem(void*, void* user)
{
    s_sum.fetch_add(*static_cast<uint32_t*>(user), std::memory_order_relaxed);
}

class ItemsUpdater : public EntityUpdater
{
public:
    ItemsUpdater() : EntityUpdater("Bench", 0) {}
    intptr_t prepareParallelWork(const UpdateInfo&, UpdaterWorkList& work) override
    {
        for (uint32_t i = 0; i < kItems; ++i)
            work.add(&addItem, &s_values[i]);
        return 0;
    }
};

void BM_UpdaterQueueRun(benchmark::State& state)
{
    startJobScheduler(0);
    ItemsUpdater updater;
    EntityUpdaterQueue& queue = EntityUpdaterQueue::get(1, UpdatePass_PreInput);
    queue.queueAdd(&updater);
    UpdateInfo info;
    info.pass = UpdatePass_PreInput;
    for (auto _ : state)
        queue.update(info);
    queue.queueRemove(&updater);
    queue.applyPending();
    stopJobScheduler();
    benchmark::DoNotOptimize(s_sum.load());
}
BENCHMARK(BM_UpdaterQueueRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TbbParallelFor(benchmark::State& state)
{
    for (auto _ : state)
        tbb::parallel_for(uint32_t(0), kItems, [](uint32_t i) { addItem(nullptr, &s_values[i]); });
    benchmark::DoNotOptimize(s_sum.load());
}
BENCHMARK(BM_TbbParallelFor)->Unit(benchmark::kMicrosecond)->UseRealTime();

class CountingPeer final : public EntityBusPeer
{
public:
    void onEvent(EntityEvent&) override { ++count; }
    uint64_t count = 0;
};

void BM_EventThroughBus(benchmark::State& state)
{
    TypeInfo::initializeAll();
    EntityOwner* owner =
        EntityOwner::create("bench", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
    auto make = [](const ClassInfo& type)
    {
        DataContainer* d = type.createInstance(true, false, nullptr, nullptr);
        d->addRef();
        return d;
    };
    auto* source = static_cast<EntityData*>(make(EntityData::s_typeInfo));
    auto* target = static_cast<EntityData*>(make(EntityData::s_typeInfo));
    target->m_isEventConnectionTarget = Realm_ClientAndServer;
    auto* busData = static_cast<EntityBusData*>(make(EntityBusData::s_typeInfo));
    EventConnection c;
    c.m_source.reset(source);
    c.m_target.reset(target);
    c.m_sourceEvent.m_id = 1;
    c.m_targetEvent.m_id = 2;
    c.m_targetType = EventConnectionTargetType_ClientAndServer;
    busData->m_eventConnections.pushBack(c);
    {
        EntityBusRef bus;
        bus.assign(EntityBus::createFor(owner, nullptr, nullptr, busData));
        CountingPeer peer;
        bus.get()->connectEventTarget(target, &peer);
        EntityEvent event(1);
        for (auto _ : state)
            benchmark::DoNotOptimize(bus.get()->sendEvent(source, event));
        bus.get()->disconnectEventTarget(target, &peer);
        benchmark::DoNotOptimize(peer.count);
    }
    busData->release();
    target->release();
    source->release();
    owner->release();
}
BENCHMARK(BM_EventThroughBus);

} // namespace
} // namespace km

BENCHMARK_MAIN();
