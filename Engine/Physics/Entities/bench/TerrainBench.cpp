// Terrain costs on the Bullet back end: one wheel probe (a vertical ray on the terrain entity and
// the ground material under the hit) against Bullet's own btHeightfieldTerrainShape::
// performRaycast over the same heights, and the tile cache flush's key order with the full sort
// against the prefix sort (nth_element) it uses.
#include "Engine/Physics/Entities/TerrainHeightfield.h"
#include "Engine/Physics/Entities/TerrainPhysicsEntity.h"
#include "Engine/Physics/Entities/TerrainTileCache.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/HavokPhysicsManager.h"
#include "Engine/Physics/World/PhysicsRayQuery.h"
#include "Engine/Render/Terrain/TerrainCollisionData.h"
#include "Platform/Physics/Bullet/BulletPhysics.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using namespace km;

namespace
{

constexpr int32_t kSide = 256; // samples per side of the heights (the field uses 129)
constexpr int32_t kField = 129;
constexpr int32_t kProbes = 1024;

uint16_t heightAt(int32_t x, int32_t z)
{
    return uint16_t(100 + (x * 7 + z * 13) % 23);
}

// The heights as one tile directory of 64 x 64 tiles, and a material map of one block.
struct TerrainData
{
    TerrainData()
    {
        const int32_t tiles = kSide / 64;
        samples.resize(size_t(tiles * tiles));
        records.resize(size_t(tiles * tiles));
        for (int32_t r = 0; r < tiles; ++r)
            for (int32_t c = 0; c < tiles; ++c)
            {
                auto& s = samples[size_t(r * tiles + c)];
                s.resize(64 * 64);
                for (int32_t z = 0; z < 64; ++z)
                    for (int32_t x = 0; x < 64; ++x)
                        s[size_t(z * 64 + x)] = heightAt(c * 64 + x, r * 64 + z);
                TerrainTileRecord& t = records[size_t(r * tiles + c)];
                t.m_xStart = int16_t(c * 64);
                t.m_zStart = int16_t(r * 64);
                t.m_samples = s.data();
                t.m_sampleCount = uint32_t(s.size());
            }
        heights.m_worldSize = float(kField - 1);
        heights.m_heightScale = 0.05f;
        heights.m_rowStride = 64;
        heights.m_directory.m_shift = 6;
        heights.m_directory.m_tilesPerRow = tiles;
        heights.m_directory.m_tiles = records.data();
        heights.m_directory.m_tileCount = uint32_t(records.size());
        // One block of 128 x 128 cells, each row coded as runs of 16 equal bytes.
        for (int32_t r = 0; r < 128; ++r)
        {
            offsets.push_back(uint16_t(rows.size()));
            for (int32_t run = 0; run < 4; ++run)
            {
                const uint8_t b = uint8_t(((r + run) % 16) | (((r + run + 1) % 16) << 4));
                rows.insert(rows.end(), {b, b, 15});
            }
        }
        block.m_rowCount = 128;
        block.m_rowOffsets = offsets.data();
        block.m_rowData = rows.data();
        block.m_rowDataSize = uint32_t(rows.size());
        table[0] = &block;
        map.m_baseX = -64.0f;
        map.m_baseZ = -64.0f;
        map.m_cellsPerMetre = 1.0f;
        map.m_largestCell = 127;
        map.m_blockShift = 7;
        map.m_blocks = table;
        map.m_blockCount = 1;
        map.m_blocksPerRow = 1;
        static char s_records[17];
        for (int i = 0; i < 16; ++i)
            map.m_palette[i] = reinterpret_cast<const MaterialContainerPair*>(&s_records[i]);
        map.m_defaultMaterial = reinterpret_cast<const MaterialContainerPair*>(&s_records[16]);
    }
    std::vector<std::vector<uint16_t>> samples;
    std::vector<TerrainTileRecord> records;
    TerrainHeightData heights;
    std::vector<uint16_t> offsets;
    std::vector<uint8_t> rows;
    TerrainMaterialBlock block;
    const TerrainMaterialBlock* table[1];
    TerrainCollisionData map;
};

std::vector<Vec4> probePoints()
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> at(-60.0f, 60.0f);
    std::vector<Vec4> points(kProbes);
    for (Vec4& p : points)
        p = Vec4{at(random), 0.0f, at(random), 0.0f};
    return points;
}

void engineWheelProbe(benchmark::State& state)
{
    TerrainData data;
    Platform::Physics::System* kit = Platform::Physics::createBulletSystem();
    setPhysicsKitBackEnd(kit);
    acquireHavokSystem(1);
    {
        PhysicsWorldCreateInfo info;
        auto manager = std::make_unique<HavokPhysicsManager>(info, nullptr, nullptr);
        TerrainHeightfieldDesc desc;
        desc.samplesX = kField;
        desc.samplesZ = kField;
        TerrainHeightfieldShape* shape =
            TerrainHeightfieldShape::create(&data.heights, &data.map, desc, 0);
        Platform::Physics::BodyDescription body;
        body.shape = shape->kitShape();
        body.motion = Platform::Physics::MotionType::Fixed;
        Platform::Physics::Body* b = manager->getKitWorld()->createBody(body);
        const float corner[3] = {-64.0f, 0.0f, -64.0f};
        b->setPosition(corner);
        TerrainPhysicsEntityCreateInfo create;
        create.m_manager = manager.get();
        create.m_rigidBody = b;
        create.m_heightfield = shape;
        create.m_terrainData = &data.map;
        auto entity = std::make_unique<TerrainPhysicsEntity>(EntityCreationInfo{}, create);
        manager->releaseEntity(b);
        const std::vector<Vec4> points = probePoints();
        for (auto _ : state)
        {
            uint32_t hits = 0;
            for (const Vec4& p : points)
            {
                PhysicsRayQuery query;
                query.m_start = Vec4{p.x, 20.0f, p.z, 0.0f};
                query.m_end = Vec4{p.x, -1.0f, p.z, 0.0f};
                PhysicsRayHit hit;
                hits += entity->castRay(&hit, query);
                benchmark::DoNotOptimize(hit.m_material);
            }
            benchmark::DoNotOptimize(hits);
        }
        entity.reset();
        manager.reset();
        shape->removeReference();
    }
    releaseHavokSystem();
    setPhysicsKitBackEnd(nullptr);
    Platform::Physics::destroyBulletSystem(kit);
}
BENCHMARK(engineWheelProbe)->Unit(benchmark::kMicrosecond);

struct FirstHit final : btTriangleCallback
{
    void processTriangle(btVector3* triangle, int partId, int index) override
    {
        (void)triangle, (void)partId, (void)index;
        ++count;
    }
    int count = 0;
};

void bulletHeightfieldRaycast(benchmark::State& state)
{
    std::vector<float> heights(size_t(kField * kField));
    for (int32_t z = 0; z < kField; ++z)
        for (int32_t x = 0; x < kField; ++x)
            heights[size_t(z * kField + x)] = float(heightAt(x, z)) * 0.05f;
    btHeightfieldTerrainShape shape(kField, kField, heights.data(), 1.0f, 0.0f, 10.0f, 1, PHY_FLOAT,
                                    false);
    const std::vector<Vec4> points = probePoints();
    for (auto _ : state)
    {
        int total = 0;
        for (const Vec4& p : points)
        {
            FirstHit callback;
            shape.performRaycast(&callback, btVector3(p.x, 20.0f, p.z), btVector3(p.x, -1.0f, p.z));
            total += callback.count;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(bulletHeightfieldRaycast)->Unit(benchmark::kMicrosecond);

void materialLookup(benchmark::State& state)
{
    TerrainData data;
    const std::vector<Vec4> points = probePoints();
    for (auto _ : state)
        for (const Vec4& p : points)
            benchmark::DoNotOptimize(terrainMaterialAt(data.map, p.x, p.z));
}
BENCHMARK(materialLookup)->Unit(benchmark::kMicrosecond);

// The flush orders 64 Ki cell keys; its walks read block count + 10 of them.
void flushOrder(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    std::mt19937 random(3);
    std::vector<uint32_t> source(65536);
    for (uint32_t i = 0; i < source.size(); ++i)
        source[i] = (uint32_t(random() % 40) << 16) | i;
    std::vector<uint32_t> keys(source.size());
    for (auto _ : state)
    {
        keys = source;
        TerrainTileCache::orderKeys(keys.data(), uint32_t(keys.size()), 4096 + 10, full);
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(flushOrder)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
