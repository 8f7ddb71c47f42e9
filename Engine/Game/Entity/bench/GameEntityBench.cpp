// The game entity hot paths beside plain peers: one update pass over 10,000 entities beside a
// std::vector loop of the same virtual calls; the world transforms of a full component block
// beside Eigen 4x4 products over the same tree; a ray cast over a populated grid.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"
#include "Engine/Game/Entity/Component.h"
#include "Engine/Game/Entity/EntityWorld.h"
#include "Engine/Game/Entity/GameEntity.h"

#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

using namespace km;
using namespace km::game;

namespace
{

class Ticker final : public GameEntity
{
public:
    explicit Ticker(EntityUpdaterTable* table)
        : GameEntity(EntityCreationInfo{}, nullptr), m_table(table)
    {
    }
    void enable(const LinearTransform*, uintptr_t, bool) override {}
    bool wantsUpdatePass0() const override { return true; }
    void updatePass0(const UpdateInfo& info) override { m_time += info.deltaTime; }
    EntityUpdaterTable* getUpdaterTable() override { return m_table; }
    float m_time = 0.0f;

private:
    EntityUpdaterTable* m_table;
};

struct PlainTicker
{
    virtual ~PlainTicker() = default;
    virtual void update(float dt) { m_time += dt; }
    float m_time = 0.0f;
};

constexpr int kEntities = 10000;

void BM_UpdatePass(benchmark::State& state)
{
    EntityUpdaterTable table;
    std::vector<std::unique_ptr<Ticker>> entities;
    std::unique_ptr<EntityPassUpdater> updater(
        EntityPassUpdater::create(&GameEntity::s_typeInfo, 0, kGameEntityUpdateKind));
    for (int i = 0; i < kEntities; ++i)
    {
        entities.push_back(std::make_unique<Ticker>(&table));
        updater->addEntity(entities.back().get(), 0);
    }
    UpdateInfo info;
    info.deltaTime = 1.0f / 30.0f;
    info.flag = 1;
    for (auto _ : state)
        updater->update(info, 0);
    benchmark::DoNotOptimize(entities[0]->m_time);
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_UpdatePass);

void BM_UpdatePassVectorPeer(benchmark::State& state)
{
    std::vector<std::unique_ptr<PlainTicker>> entities;
    for (int i = 0; i < kEntities; ++i)
        entities.push_back(std::make_unique<PlainTicker>());
    for (auto _ : state)
        for (auto& e : entities)
            e->update(1.0f / 30.0f);
    benchmark::DoNotOptimize(entities[0]->m_time);
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_UpdatePassVectorPeer);

// A full block: 255 records, each top-level record with a chain of four below it.
std::vector<uint8_t> treeDepths()
{
    std::vector<uint8_t> depths;
    for (uint32_t i = 0; i < kMaxComponentRecords; ++i)
        depths.push_back(uint8_t(i % 5));
    return depths;
}

LinearTransform sample(uint32_t i)
{
    const float a = 0.01f * float(i);
    LinearTransform t = LinearTransform::identity();
    t.right = Vec3{std::cos(a), 0, -std::sin(a), 0};
    t.forward = Vec3{std::sin(a), 0, std::cos(a), 0};
    t.trans = Vec3{float(i % 7), 1.0f, float(i % 3), 1.0f};
    return t;
}

void BM_BlockWorldTransforms(benchmark::State& state)
{
    void* memory = g_defaultAllocator.alloc(ComponentBlock::blockSize(kMaxComponentRecords), 16);
    ComponentBlock* block = ComponentBlock::init(memory, kMaxComponentRecords, nullptr);
    ComponentCreationParams params;
    params.block = block;
    std::vector<Component*> components;
    for (uint32_t i = 0; i < kMaxComponentRecords; ++i)
    {
        void* c = g_defaultAllocator.alloc(sizeof(Component), 16);
        components.push_back(new (c) Component(params, nullptr));
        block->localTransforms()[i] = sample(i);
    }
    const std::vector<uint8_t> depths = treeDepths();
    block->setTreeFromDepths(depths.data(), uint32_t(depths.size()));
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < block->m_count; i += block->record(i).subtreeSize + 1u)
            block->record(i).component->updateWorldTransform();
        benchmark::DoNotOptimize(block->worldTransforms()[254].trans.x);
    }
    state.SetItemsProcessed(state.iterations() * kMaxComponentRecords);
    for (uint32_t i = 0; i < block->m_count; i += block->record(i).subtreeSize + 1u)
        Component::destroy(block->record(i).component);
    g_defaultAllocator.free(block);
}
BENCHMARK(BM_BlockWorldTransforms);

void BM_EigenWorldTransforms(benchmark::State& state)
{
    const std::vector<uint8_t> depths = treeDepths();
    const uint32_t n = uint32_t(depths.size());
    std::vector<int> parent(n, -1);
    std::vector<int> open(8, -1);
    std::vector<Eigen::Matrix4f, Eigen::aligned_allocator<Eigen::Matrix4f>> local(n), world(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        parent[i] = depths[i] == 0 ? -1 : open[depths[i] - 1];
        open[depths[i]] = int(i);
        const LinearTransform t = sample(i);
        local[i] << t.right.x, t.right.y, t.right.z, 0, t.up.x, t.up.y, t.up.z, 0, t.forward.x,
            t.forward.y, t.forward.z, 0, t.trans.x, t.trans.y, t.trans.z, 1;
    }
    const Eigen::Matrix4f entity = Eigen::Matrix4f::Identity();
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
            world[i] = local[i] * (parent[i] < 0 ? entity : world[uint32_t(parent[i])]);
        benchmark::DoNotOptimize(world[n - 1](3, 0));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EigenWorldTransforms);

class Ball final : public PhysicsEntityBase
{
public:
    Ball(float x, float y, float z) : PhysicsEntityBase(info()), m_x(x), m_y(y), m_z(z) {}
    static EntityCreationInfo info()
    {
        EntityCreationInfo i;
        i.flags = EntityFlag_SpatialA;
        return i;
    }
    EntityBus* getBus() const override { return nullptr; }
    GameObjectData* getData() const override { return nullptr; }
    LinearTransform* getWorldTransform(LinearTransform* out) override
    {
        *out = LinearTransform::identity();
        out->trans = Vec3{m_x, m_y, m_z, 1.0f};
        return out;
    }
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override
    {
        out->min = Vec3{-1, -1, -1, 0};
        out->max = Vec3{1, 1, 1, 0};
        return out;
    }
    uint32_t rayTest(const EntityRayRecord& ray, EntityHit* hits) override
    {
        const float dx = ray.to.x - ray.from.x, dy = ray.to.y - ray.from.y,
                    dz = ray.to.z - ray.from.z;
        const float fx = ray.from.x - m_x, fy = ray.from.y - m_y, fz = ray.from.z - m_z;
        const float a = dx * dx + dy * dy + dz * dz, b = 2 * (fx * dx + fy * dy + fz * dz);
        const float c = fx * fx + fy * fy + fz * fz - 1.0f;
        const float disc = b * b - 4 * a * c;
        if (a == 0 || disc < 0)
            return 0;
        const float t = (-b - std::sqrt(disc)) / (2 * a);
        if (t < 0 || t > 1)
            return 0;
        hits[0] = EntityHit{};
        hits[0].fraction = t;
        return 1;
    }

private:
    float m_x, m_y, m_z;
};

void BM_RayCastPopulatedGrid(benchmark::State& state)
{
    TypeInfo::initializeAll();
    EntityOwner* owner =
        EntityOwner::create("bench", nullptr, &g_defaultAllocator, &g_defaultAllocator, 1);
    {
        game::EntityWorld world(owner, 0, 0);
        world.initSpatialQueries(&g_defaultAllocator, 0.0f, 0);
        std::vector<std::unique_ptr<Ball>> balls;
        // 2,000 balls in 40 clusters of 50 along x, so the cells have places.
        for (int i = 0; i < 2000; ++i)
        {
            balls.push_back(std::make_unique<Ball>(float((i / 50) * 100 + (i % 10) * 3),
                                                   float((i % 50) / 10 * 3), 0.0f));
            world.addSpatialEntity(balls.back().get());
        }
        uint32_t seed = 1;
        RayCastHit hit{};
        uint32_t hits = 0;
        for (auto _ : state)
        {
            seed = seed * 1103515245u + 12345u;
            const float x = float((seed >> 8) % 4000);
            const Vec4 from{x, 20.0f, 0.0f, 0.0f};
            const Vec4 to{x + 10.0f, -5.0f, 0.0f, 0.0f};
            hits += world.rayCast("bench", true, from, to, &hit, RayCastQuery{}) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
        for (auto& b : balls)
            world.removeSpatialEntity(b.get());
    }
    owner->release();
}
BENCHMARK(BM_RayCastPopulatedGrid);

} // namespace

BENCHMARK_MAIN();
