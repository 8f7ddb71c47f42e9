// Ray casts against one kit shape placed at a transform, without a kit world, and the engine's
// ray-hit collectors that the entity ray casts use. The kit hands every hit it finds to an
// adapter that applies the optional child filter, turns the hit into a ShapeRayHitInfo and
// passes it to the collector unless its fraction lies beyond the collector's early-out.
//
// Invariants: the collectors allocate nothing (their slots are fixed arrays of
// kShapeRayHitSlots) and a collector's capacity never exceeds its slots; a collector's early-out
// fraction only ever falls while it collects.
//
// Entry points: castRayOnShape, getShapeKeyMaterial, ShapeRayHitCollector,
// RayShapeCollectionFilter, ClosestRayHitCollector, ClosestShapeHitCollector,
// NearestShapeHitsCollector, NearestMeshHitsCollector.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Physics/World/PhysicsRayQuery.h"
#include "Platform/Physics/PhysicsKit.h"

#include <cstdint>

namespace km
{

constexpr uint32_t kShapeRayHitSlots = 5;

// What a collector is told of one hit: the world-space normal, the fraction along the ray, the
// kit output's extra-information word and its two further words, the leaf shape hit, its user
// word, the key of the leaf in its container and the key of the hit below the nearest mesh.
struct ShapeRayHitInfo
{
    float normal[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float fraction = 1.0f;
    int32_t extraInfo = -1;
    int32_t further[2] = {-1, 0};
    const Platform::Physics::Shape* leaf = nullptr;
    uint32_t leafUserWord = 0;
    uint32_t shapeKey = Platform::Physics::kNoShapeKey;
    uint32_t meshKey = Platform::Physics::kNoShapeKey; // none without a mesh on the path
};

// The base of every engine ray-hit collector: the kit does not report a hit whose fraction is
// above the early-out fraction.
class ShapeRayHitCollector
{
public:
    virtual ~ShapeRayHitCollector() = default;
    virtual void addRayHit(const ShapeRayHitInfo& hit) = 0;

    float m_earlyOutHitFraction = 1.0f;
};

// Asked for each child of a container that a hit passes through (a list's child index, a mesh's
// triangle index); false drops the hit, so the ray passes through that child.
class RayShapeCollectionFilter
{
public:
    virtual ~RayShapeCollectionFilter() = default;
    virtual bool isCollisionEnabled(const Platform::Physics::Shape& container,
                                    uint32_t childKey) const = 0;
};

// The kit's shape ray-cast output as callers prepare it: fraction 1, extra information -1, key
// index 0 and the first key -1.
struct ShapeRayCastOutput
{
    float normal[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float hitFraction = 1.0f;
    int32_t extraInfo = -1;
    uint32_t shapeKeys[Platform::Physics::kMaxShapeKeyDepth] = {Platform::Physics::kNoShapeKey};
    int32_t shapeKeyIndex = 0;
};

// Keeps the closest hit in the caller's output; a later hit at the same fraction is ignored.
class ClosestRayHitCollector final : public ShapeRayHitCollector
{
public:
    explicit ClosestRayHitCollector(ShapeRayCastOutput* output) : m_output(output) {}
    // Starts the early-out at the output's current fraction.
    ClosestRayHitCollector(ShapeRayCastOutput* output, bool fromOutput) : m_output(output)
    {
        if (fromOutput)
            m_earlyOutHitFraction = output->hitFraction;
    }
    void addRayHit(const ShapeRayHitInfo& hit) override;

    bool m_hit = false;
    ShapeRayCastOutput* m_output;
};

// One stored hit of the shape collectors.
struct ShapeRayHitSlot
{
    float normal[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float fraction = 1.0f;
    int32_t extraInfo = -1;
    int32_t further[2] = {-1, 0};
    uint32_t userWord = 0;
    uint32_t shapeKey = Platform::Physics::kNoShapeKey;
};

// Keeps the closest hit; a later hit at the same fraction replaces it.
class ClosestShapeHitCollector final : public ShapeRayHitCollector
{
public:
    void addRayHit(const ShapeRayHitInfo& hit) override;
    // Copies the stored hit: normal, fraction, the user word (as the shape key) and the material
    // index of the hit's key in shape; the part index is left alone.
    void getHit(PhysicsRayHit& out, const Platform::Physics::Shape& shape) const;

    bool m_hit = false;
    ShapeRayHitSlot m_stored;
};

// Keeps the capacity nearest hits; when full, a new hit replaces the farthest one and the
// early-out falls to the farthest kept.
class NearestShapeHitsCollector final : public ShapeRayHitCollector
{
public:
    // The capacity is clamped to the slots.
    explicit NearestShapeHitsCollector(uint32_t capacity);
    void addRayHit(const ShapeRayHitInfo& hit) override;
    void getHit(uint32_t index, PhysicsRayHit& out, const Platform::Physics::Shape& shape) const;
    // Slots 0 to count - 1 into consecutive records; answers count.
    uint32_t getHits(PhysicsRayHit* out, const Platform::Physics::Shape& shape) const;

    ShapeRayHitSlot m_slots[kShapeRayHitSlots];
    uint32_t m_capacity;
    uint32_t m_count = 0;
    uint32_t m_farthest = 0;
};

// The nearest hits on shapes whose keyed leaves lie below a mesh: each slot keeps the key of the
// hit below the mesh (the leaf's own key when there is no mesh on the path) and the leaf's user
// word with all its bits.
class NearestMeshHitsCollector final : public ShapeRayHitCollector
{
public:
    struct Slot
    {
        float normal[4];
        float fraction;
        uint32_t meshKey;
        uint32_t userWord;
    };
    explicit NearestMeshHitsCollector(uint32_t capacity);
    void addRayHit(const ShapeRayHitInfo& hit) override;

    Slot m_slots[kShapeRayHitSlots] = {};
    uint32_t m_capacity;
    uint32_t m_count = 0;
    uint32_t m_farthest = 0;
};

// Casts ray (its start and end in world space) against shape placed at transform (its axes'
// scale removed); hits reach collector with world-space normals. filter may be null.
void castRayOnShape(const Platform::Physics::Shape& shape, const PhysicsRayQuery& ray,
                    const LinearTransform& transform, const RayShapeCollectionFilter* filter,
                    ShapeRayHitCollector& collector);

// The material index of a shape key: a mesh's triangle material, -1 for none and for every other
// shape.
int32_t getShapeKeyMaterial(const Platform::Physics::Shape& shape, uint32_t shapeKey);

// A transform with each axis divided by its length (translation kept, w 1).
LinearTransform normalizedAxes(const LinearTransform& transform);

} // namespace km
