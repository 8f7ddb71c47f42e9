// The terrain heightfield shape; see the header.
#include "Engine/Physics/Entities/TerrainHeightfield.h"

#include "Engine/Core/Thread/Sync.h"
#include "Engine/Physics/Entities/TerrainTileCache.h"
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/PhysicsRayQuery.h"
#include "Engine/Physics/World/ShapeRayCast.h"
#include "Engine/Render/Terrain/TerrainCollisionData.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cmath>

namespace km
{

namespace
{

CriticalSection& shapeLock()
{
    static CriticalSection s_lock("TerrainHeightfieldShape");
    return s_lock;
}

Vec4 lerp(const Vec4& a, const Vec4& b, float t)
{
    return Vec4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

Vec4 plus(const Vec4& a, const Vec4& b, float scale)
{
    return Vec4{a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale, 0.0f};
}

} // namespace

float terrainHeightAtSample(const TerrainHeightData& data, int32_t x, int32_t z)
{
    const TerrainTileDirectory& directory = data.m_directory;
    if (!directory.m_tiles || x < 0 || z < 0 || directory.m_shift < 0 || directory.m_shift > 31 ||
        directory.m_tilesPerRow <= 0)
        return 0.0f;
    const int64_t tileX = int64_t(x) >> directory.m_shift;
    if (tileX >= directory.m_tilesPerRow)
        return 0.0f;
    const int64_t index = (int64_t(z) >> directory.m_shift) * directory.m_tilesPerRow + tileX;
    if (index >= int64_t(directory.m_tileCount))
        return 0.0f;
    const TerrainTileRecord& tile = directory.m_tiles[index];
    const uint32_t level = tile.levelShift();
    const int64_t dx = int64_t(x) - tile.m_xStart;
    const int64_t dz = int64_t(z) - tile.m_zStart;
    if (!tile.m_samples || dx < 0 || dz < 0 || data.m_rowStride < 0)
        return 0.0f;
    const int64_t sample = (dx >> level) + (dz >> level) * data.m_rowStride;
    if (sample >= int64_t(tile.m_sampleCount))
        return 0.0f;
    return float(tile.m_samples[sample]) * data.m_heightScale;
}

TerrainHeightfieldShape* TerrainHeightfieldShape::create(TerrainHeightData* data,
                                                         const TerrainCollisionData* materialMap,
                                                         const TerrainHeightfieldDesc& desc,
                                                         int32_t cacheSlot, TerrainTileCache* cache)
{
    Platform::Physics::System* kit = physicsKitBackEnd();
    if (!data || !kit || !(desc.spacing > 0.0f))
        return nullptr;
    auto* shape = new TerrainHeightfieldShape(data, materialMap, cacheSlot, cache);
    Platform::Physics::HeightfieldDescription kitDesc;
    kitDesc.samplesX = desc.samplesX;
    kitDesc.samplesZ = desc.samplesZ;
    kitDesc.scaleX = desc.spacing;
    kitDesc.scaleZ = desc.spacing;
    kitDesc.height = &TerrainHeightfieldShape::heightCallback;
    kitDesc.user = shape;
    shape->m_kitShape = kit->createHeightfield(kitDesc);
    if (!shape->m_kitShape)
    {
        shape->removeReference();
        return nullptr;
    }
    shapeLock().lock();
    shape->m_xScale = desc.spacing;
    shape->m_inverseXScale = 1.0f / desc.spacing;
    shape->m_offsetX = -data->m_worldSize * 0.5f;
    shape->m_offsetZ = -data->m_worldSize * 0.5f;
    shapeLock().unlock();
    return shape;
}

TerrainHeightfieldShape::TerrainHeightfieldShape(TerrainHeightData* data,
                                                 const TerrainCollisionData* materialMap,
                                                 int32_t cacheSlot, TerrainTileCache* cache)
    : m_data(data), m_materialMap(materialMap), m_cache(cache), m_cacheSlot(cacheSlot)
{
    m_data->addRef();
}

TerrainHeightfieldShape::~TerrainHeightfieldShape()
{
    shapeLock().lock();
    if (m_cache)
        m_cache->release();
    shapeLock().unlock();
    m_data->release();
    if (m_kitShape)
        m_kitShape->removeReference();
}

void TerrainHeightfieldShape::removeReference()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

float TerrainHeightfieldShape::heightCallback(void* user, int32_t x, int32_t z)
{
    return static_cast<const TerrainHeightfieldShape*>(user)->heightAtSample(x, z);
}

float TerrainHeightfieldShape::heightAtSample(int32_t x, int32_t z) const
{
    return terrainHeightAtSample(*m_data, x, z);
}

void TerrainHeightfieldShape::beginRay(const Vec4& start)
{
    if (m_cache)
        m_cache->beginRay(m_cacheSlot, start);
}

void TerrainHeightfieldShape::endRay()
{
    if (m_cache)
        m_cache->endRay(m_cacheSlot);
}

void TerrainHeightfieldShape::castRay(const PhysicsRayQuery& ray, const LinearTransform& transform,
                                      ShapeRayHitCollector& collector)
{
    if (!m_kitShape)
        return;
    beginRay(ray.m_start);
    castRayOnShape(*m_kitShape, ray, transform, nullptr, collector);
    endRay();
}

bool TerrainHeightfieldShape::probe(const Vec4& from, const Vec4& to, TerrainProbePoint* hit)
{
    PhysicsRayQuery query;
    query.m_start = Vec4{from.x - m_offsetX, from.y, from.z - m_offsetZ, 0.0f};
    query.m_end = Vec4{to.x - m_offsetX, to.y, to.z - m_offsetZ, 0.0f};
    ClosestShapeHitCollector collector;
    castRayOnShape(*m_kitShape, query, LinearTransform::identity(), nullptr, collector);
    if (!collector.m_hit || !(collector.m_stored.fraction < 1.0f))
        return false;
    const float* n = collector.m_stored.normal;
    hit->m_point = lerp(from, to, collector.m_stored.fraction);
    hit->m_normal = Vec4{n[0], n[1], n[2], 0.0f};
    // The fraction along the cast, for the bisection's step.
    hit->m_point.w = collector.m_stored.fraction;
    return true;
}

void TerrainHeightfieldShape::probeAround(const Vec4& centre, float radius,
                                          Array<TerrainProbePoint>& out)
{
    if (!m_kitShape)
        return;
    beginRay(centre);
    for (int32_t i = 0; i < 16; ++i)
    {
        const float a = float(i) * kRingStep;
        const Vec4 end{centre.x + std::cos(a) * radius, centre.y, centre.z + std::sin(a) * radius,
                       0.0f};
        TerrainProbePoint hit;
        if (probe(centre, end, &hit))
        {
            hit.m_point.w = 0.0f;
            out.pushBack(hit);
        }
    }
    endRay();
}

void TerrainHeightfieldShape::probeAlong(const Vec4& from, const Vec4& to, float radius,
                                         Array<TerrainProbePoint>& out)
{
    if (!m_kitShape)
        return;
    const Vec4 segment{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float horizontal = std::sqrt(segment.x * segment.x + segment.z * segment.z);
    // A vertical or empty segment has no direction to fan around.
    if (!(horizontal > 0.0f))
        return;
    beginRay(to);
    const Vec4 d{segment.x / horizontal, segment.y / horizontal, segment.z / horizontal, 0.0f};
    for (int32_t i = 1; i <= 9; ++i)
    {
        const float a = float(i) * kFanStep + kFanStart;
        const float c = std::cos(a);
        const float s = std::sin(a);
        const Vec4 direction{(d.x * c + d.z * s) * radius, 0.0f, (d.z * c - d.x * s) * radius,
                             0.0f};
        TerrainProbePoint hit;
        if (probe(to, plus(to, direction, 1.0f), &hit))
        {
            hit.m_point.w = 0.0f;
            out.pushBack(hit);
        }
    }
    const Vec4 offsets[3] = {Vec4{-d.z, 0.0f, d.x, 0.0f}, Vec4{d.z, 0.0f, -d.x, 0.0f},
                             Vec4{0.0f, -1.0f, 0.0f, 0.0f}};
    for (const Vec4& direction : offsets)
    {
        float o = radius;
        float e = 0.0f;
        float step = radius * 0.5f;
        bool found = false;
        TerrainProbePoint last;
        for (int32_t k = 0; k < 8; ++k)
        {
            const Vec4 start = plus(plus(from, direction, o), segment, e);
            const Vec4 end = plus(to, direction, o);
            TerrainProbePoint hit;
            if (probe(start, end, &hit))
            {
                found = true;
                last = hit;
                o -= step;
                e += hit.m_point.w * (1.0f - e);
            }
            else if (!found)
            {
                break;
            }
            else
            {
                o += step;
            }
            step *= 0.5f;
        }
        if (found)
        {
            last.m_point.w = 0.0f;
            out.pushBack(last);
        }
    }
    endRay();
}

void TerrainHeightfieldShape::endOfStep(float seconds, bool skipFlush)
{
    (void)seconds;
    if (!m_cache)
        return;
    m_cache->clearPatch(m_cacheSlot);
    if (!skipFlush)
        m_cache->flush();
}

void TerrainHeightfieldShape::markRegion(int32_t x, int32_t z, int32_t width, int32_t depth,
                                         int32_t page)
{
    if (m_cache)
        m_cache->regionChanged(x, z, width, depth, page);
}

} // namespace km
