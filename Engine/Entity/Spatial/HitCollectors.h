// The synchronous ray casts' ray and hit collectors. A cast walks the grids and trees itself and
// hands every entity whose bounding sphere the ray meets to a collector, which asks the entity's
// ray test and keeps the closest hit, the closest hit outside an exclusion list, or up to five
// closest hits. The first two shorten the ray as closer hits turn up, so the walk can skip what
// lies beyond. Exclusion lists hold at most eight entities; a longer one is refused at set-up.
#pragma once

#include "Engine/Entity/Entity.h"

#include <cstdint>

namespace km
{

struct SpatialRay
{
    Vec4 start;
    Vec4 direction; // (to - from) / length
    float length;
    Vec4 limit4; // the current limit in four lanes
    float limit;
    float inverseLength; // 0 for a zero length
    float startDistance;

    void init(const Vec4& from, const Vec4& to);
    void shorten(float fraction);
};

// Up to eight excluded entities.
struct SpatialExclusions
{
    SpatialEntity* entities[8];
    uint32_t count = 0;

    bool set(SpatialEntity* const* list, uint32_t listCount);
    bool contains(const SpatialEntity* entity) const;
};

class ClosestHitCollector
{
public:
    void setup(const Vec4& from, const Vec4& to, uint32_t rayFlags);
    // Best fraction 2.0, no entity.
    void reset();
    void accept(SpatialEntity* entity, SpatialRay& ray);

    const EntityHit& hit() const { return m_hit; }
    float fraction() const { return m_hit.fraction; }
    SpatialEntity* entity() const { return m_entity; }

protected:
    void test(SpatialEntity* entity, SpatialRay& ray);

    EntityHit m_hit{};
    SpatialEntity* m_entity = nullptr;
    EntityRayRecord m_ray{};
};

class ClosestHitExcludingCollector : public ClosestHitCollector
{
public:
    // False (and nothing excluded) for more than eight entities.
    bool setup(const Vec4& from, const Vec4& to, uint32_t rayFlags, SpatialEntity* const* excluded,
               uint32_t excludedCount);
    void accept(SpatialEntity* entity, SpatialRay& ray);

private:
    SpatialExclusions m_excluded;
};

class NClosestHitCollector
{
public:
    // False for more than eight excluded entities. At most five hits are kept.
    bool setup(const Vec4& from, const Vec4& to, uint32_t rayFlags, SpatialEntity* const* excluded,
               uint32_t excludedCount, uint32_t asked, uint32_t blockMask);
    void reset();
    void accept(SpatialEntity* entity, const SpatialRay& ray);
    // Sorts the kept hits by fraction and keeps them up to and including the first that the
    // block mask does not stop; answers how many.
    uint32_t finish();

    const EntityHit& hit(uint32_t i) const { return m_slots[i].hit; }
    SpatialEntity* entity(uint32_t i) const { return m_slots[i].entity; }
    float worstFraction() const { return m_worst; }
    uint32_t kept() const { return m_kept; }

private:
    struct Slot
    {
        EntityHit hit;
        SpatialEntity* entity;
    };

    SpatialExclusions m_excluded;
    Slot m_slots[kEntityMaxHits]{};
    EntityRayRecord m_ray{};
    float m_worst = -1.0f;
    uint32_t m_kept = 0;
};

} // namespace km
