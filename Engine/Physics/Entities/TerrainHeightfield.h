// The terrain's collision shape: a kit heightfield whose heights come from the terrain collision
// height data through its tile directory, with the terrain material map beside it, two probing
// queries (a ring of rays around a point, a fan and three bisections along a direction) and an
// optional height tile cache that rays on the shape mark. Shape space has sample (0, 0) at the
// origin; the world has it at (offset x, 0, offset z), -world size / 2 on both axes.
//
// Entry points: TerrainHeightfieldShape, terrainHeightAtSample, TerrainProbePoint.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Math/MathTypes.h"

#include <atomic>
#include <cstdint>

namespace Platform::Physics
{
class Shape;
} // namespace Platform::Physics

namespace km
{

struct TerrainHeightData;
struct TerrainCollisionData;
struct PhysicsRayQuery;
class ShapeRayHitCollector;
class TerrainTileCache;

// A contact point that a probe found, with the ground's normal there.
struct TerrainProbePoint
{
    Vec4 m_point;
    Vec4 m_normal;
};

// The height at full-resolution directory sample (x, z): the tile the directory names, read at
// its level. Indices that the content gets wrong (tile, level, sample) read as height 0.
float terrainHeightAtSample(const TerrainHeightData& data, int32_t x, int32_t z);

struct TerrainHeightfieldDesc
{
    int32_t samplesX = 2;
    int32_t samplesZ = 2;
    float spacing = 1.0f; // the sample spacing d: the kit's scale is (d, 1, d)
};

class TerrainHeightfieldShape
{
public:
    static constexpr float kRingStep = 0.3926991f; // pi / 8
    static constexpr float kFanStep = 0.31415927f; // pi / 10
    static constexpr float kFanStart = -1.5707964f;

    // Takes a reference on data; the material map is not referenced. cacheSlot is 1 unless the
    // manager's realm is 1. Null when the kit builds no heightfield.
    static TerrainHeightfieldShape* create(TerrainHeightData* data,
                                           const TerrainCollisionData* materialMap,
                                           const TerrainHeightfieldDesc& desc, int32_t cacheSlot,
                                           TerrainTileCache* cache = nullptr);
    void addReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void removeReference();

    Platform::Physics::Shape* kitShape() const { return m_kitShape; }
    TerrainHeightData* terrainData() const { return m_data; }
    const TerrainCollisionData* materialMap() const { return m_materialMap; }
    TerrainTileCache* tileCache() const { return m_cache; }
    float xScale() const { return m_xScale; }
    float inverseXScale() const { return m_inverseXScale; }
    float offsetX() const { return m_offsetX; }
    float offsetZ() const { return m_offsetZ; }
    int32_t cacheSlot() const { return m_cacheSlot; }

    float heightAtSample(int32_t x, int32_t z) const;
    // The kit's triangle orientation flag.
    bool triangleOrientation() const { return true; }

    // The kit's heightfield ray cast (ray and hits in the space of transform), with the cache's
    // ray mark around it.
    void castRay(const PhysicsRayQuery& ray, const LinearTransform& transform,
                 ShapeRayHitCollector& collector);
    // Appends, for 16 horizontal rays of length radius around centre (world space), each hit.
    void probeAround(const Vec4& centre, float radius, Array<TerrainProbePoint>& out);
    // Appends the hits of a fan of 9 rays from `to` within 72 degrees of the direction from
    // `from`, then the last hit of a bisection of 8 casts beside the segment on either side and
    // below it.
    void probeAlong(const Vec4& from, const Vec4& to, float radius, Array<TerrainProbePoint>& out);
    // The manager's end of step: with a cache, the slot's patch is gathered anew, and unless
    // skipFlush the cache flushes.
    void endOfStep(float seconds, bool skipFlush);
    // Forwards a changed region (full-resolution samples on page) to the cache.
    void markRegion(int32_t x, int32_t z, int32_t width, int32_t depth, int32_t page);

private:
    TerrainHeightfieldShape(TerrainHeightData* data, const TerrainCollisionData* materialMap,
                            int32_t cacheSlot, TerrainTileCache* cache);
    ~TerrainHeightfieldShape();
    static float heightCallback(void* user, int32_t x, int32_t z);
    // Casts world from -> to in shape space; on a hit appends the world point and the normal
    // and answers true.
    bool probe(const Vec4& from, const Vec4& to, TerrainProbePoint* hit);
    void beginRay(const Vec4& start);
    void endRay();

    std::atomic<int32_t> m_references{1};
    Platform::Physics::Shape* m_kitShape = nullptr;
    TerrainHeightData* m_data;
    const TerrainCollisionData* m_materialMap;
    TerrainTileCache* m_cache;
    float m_xScale = 1.0f;
    float m_inverseXScale = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetZ = 0.0f;
    int32_t m_cacheSlot;
};

} // namespace km
