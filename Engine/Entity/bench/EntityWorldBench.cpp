// Iterating and enabling/disabling 100,000 entities of a class range, beside a plain
// std::vector scan of the same entities testing their enabled flag.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"

#include <benchmark/benchmark.h>

#include <new>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(EntityBench)

class BenchEntity : public TypedEntity<Entity>
{
    KM_REFLECTED_CLASS(BenchEntity)
public:
    using TypedEntity::TypedEntity;
    uint32_t value = 1;
};

class BenchChildEntity : public BenchEntity
{
    KM_REFLECTED_CLASS(BenchChildEntity)
public:
    using BenchEntity::BenchEntity;
};

KM_REFLECTION_MODULE(EntityBench)
KM_CLASS(BenchEntity, Entity, EntityBench, )
KM_CLASS(BenchChildEntity, BenchEntity, EntityBench, )

namespace
{

class BenchWorld final : public EntityWorld
{
public:
    using EntityWorld::EntityWorld;
    void addSpatialEntity(Entity*) override {}
    void removeSpatialEntity(Entity*) override {}
    void updateSpatialEntity(Entity*) override {}
};

constexpr int kCount = 100000;

// A world of kCount entities, half of each class, every other one enabled.
struct Fixture
{
    Fixture()
    {
        TypeInfo::initializeAll();
        owner = EntityOwner::create("bench", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
        // A data object holds at most 65,535 references: one per 1,000 entities.
        for (int i = 0; i < kCount / 1000; ++i)
        {
            auto* d = static_cast<EntityData*>(
                EntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
            d->addRef();
            datas.push_back(d);
        }
        world = new BenchWorld(owner, 0, 0);
        for (int i = 0; i < kCount; ++i)
        {
            EntityCreationInfo info;
            const bool child = (i & 1) != 0;
            void* memory = g_defaultAllocator.alloc(sizeof(BenchChildEntity), 16);
            BenchEntity* e = child ? new (memory) BenchChildEntity(info, datas[i / 1000])
                                   : new (memory) BenchEntity(info, datas[i / 1000]);
            if ((i & 2) != 0)
                e->setFlags(EntityFlag_Enabled);
            world->addEntity(e, nullptr);
            all.push_back(e);
        }
    }
    ~Fixture()
    {
        world->destroyAll();
        delete world;
        for (EntityData* d : datas)
            d->release();
        owner->release();
    }

    EntityOwner* owner;
    std::vector<EntityData*> datas;
    BenchWorld* world;
    std::vector<BenchEntity*> all;
};

Fixture& fixture()
{
    static Fixture s_fixture;
    return s_fixture;
}

void BM_WorldRangeIterationEnabled(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        uint64_t sum = 0;
        EntityRangeIterator it;
        f.world->beginClassRangeIteration(&BenchEntity::s_typeInfo, it, true);
        while (Entity* e = it.next())
            sum += static_cast<BenchEntity*>(e)->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_WorldRangeIterationEnabled);

void BM_VectorScanEnabled(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        uint64_t sum = 0;
        for (BenchEntity* e : f.all)
            if (e->hasFlag(EntityFlag_Enabled))
                sum += e->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorScanEnabled);

void BM_WorldToggleEnabled(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        for (BenchEntity* e : f.all)
            e->setEnabledInWorld(!e->hasFlag(EntityFlag_Enabled));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_WorldToggleEnabled)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_VectorToggleEnabled(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        for (BenchEntity* e : f.all)
        {
            if (e->hasFlag(EntityFlag_Enabled))
                e->clearFlags(EntityFlag_Enabled);
            else
                e->setFlags(EntityFlag_Enabled);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorToggleEnabled);

} // namespace
} // namespace km

BENCHMARK_MAIN();
