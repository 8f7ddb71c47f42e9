// Ray set-up and the three hit collectors.
#include "Engine/Entity/Spatial/HitCollectors.h"

#include "Engine/Entity/Spatial/EntityQuery.h"

#include <cmath>
#include <cstring>

namespace km
{

void SpatialRay::init(const Vec4& from, const Vec4& to)
{
    start = from;
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    length = std::sqrt(dx * dx + dy * dy + dz * dz);
    inverseLength = length > 0.0f ? 1.0f / length : 0.0f;
    direction = Vec4{dx * inverseLength, dy * inverseLength, dz * inverseLength, 0.0f};
    limit = length;
    limit4 = Vec4{length, length, length, length};
    startDistance = 0.0f;
}

void SpatialRay::shorten(float fraction)
{
    limit = length * fraction;
    limit4 = Vec4{limit, limit, limit, limit};
}

bool SpatialExclusions::set(SpatialEntity* const* list, uint32_t listCount)
{
    count = 0;
    if (listCount > 8)
        return false;
    for (uint32_t i = 0; i < listCount; ++i)
        entities[i] = list[i];
    count = listCount;
    return true;
}

bool SpatialExclusions::contains(const SpatialEntity* entity) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (entities[i] == entity)
            return true;
    return false;
}

// ---- Closest hit ----------------------------------------------------------------------------

void ClosestHitCollector::setup(const Vec4& from, const Vec4& to, uint32_t rayFlags)
{
    m_ray = EntityRayRecord{from, to, 1, rayFlags, 0};
    reset();
}

void ClosestHitCollector::reset()
{
    std::memset(&m_hit, 0, sizeof(m_hit));
    m_hit.fraction = 2.0f;
    m_entity = nullptr;
}

void ClosestHitCollector::test(SpatialEntity* entity, SpatialRay& ray)
{
    EntityHit hit{};
    hit.hitFlags = ~0u;
    if (entity->rayTest(m_ray, &hit) == 0 || !(hit.fraction < m_hit.fraction))
        return;
    m_hit = hit;
    m_entity = entity;
    ray.shorten(hit.fraction);
}

void ClosestHitCollector::accept(SpatialEntity* entity, SpatialRay& ray)
{
    if (entity->hasFlag(EntityFlag_SpatialQuery))
        return;
    test(entity, ray);
}

bool ClosestHitExcludingCollector::setup(const Vec4& from, const Vec4& to, uint32_t rayFlags,
                                         SpatialEntity* const* excluded, uint32_t excludedCount)
{
    ClosestHitCollector::setup(from, to, rayFlags);
    return m_excluded.set(excluded, excludedCount);
}

void ClosestHitExcludingCollector::accept(SpatialEntity* entity, SpatialRay& ray)
{
    if (m_excluded.contains(entity))
        return;
    if (!(m_hit.fraction > ray.startDistance * ray.inverseLength))
        return;
    test(entity, ray);
}

// ---- N closest hits -------------------------------------------------------------------------

bool NClosestHitCollector::setup(const Vec4& from, const Vec4& to, uint32_t rayFlags,
                                 SpatialEntity* const* excluded, uint32_t excludedCount,
                                 uint32_t asked, uint32_t blockMask)
{
    m_ray = EntityRayRecord{from, to, std::min(asked, kEntityMaxHits), rayFlags, blockMask};
    reset();
    return m_excluded.set(excluded, excludedCount);
}

void NClosestHitCollector::reset()
{
    m_worst = -1.0f;
    m_kept = 0;
}

void NClosestHitCollector::accept(SpatialEntity* entity, const SpatialRay& ray)
{
    const uint32_t capacity = m_ray.maxResults;
    if (capacity == 0 || m_excluded.contains(entity))
        return;
    if (m_kept >= capacity && !(m_worst > ray.startDistance * ray.inverseLength))
        return;
    EntityHit hits[kEntityMaxHits];
    std::memset(hits, 0, sizeof(hits));
    const uint32_t n = std::min(entity->rayTest(m_ray, hits), kEntityMaxHits);
    for (uint32_t i = 0; i < n; ++i)
    {
        const bool full = m_kept >= capacity;
        if (full && !(hits[i].fraction < m_worst))
            continue;
        uint32_t slot = m_kept;
        if (full)
        {
            slot = 0;
            for (uint32_t k = 1; k < capacity; ++k)
                if (m_slots[k].hit.fraction > m_slots[slot].hit.fraction)
                    slot = k;
        }
        else
        {
            ++m_kept;
        }
        m_slots[slot] = Slot{hits[i], entity};
        // The worst fraction is that of the worst hit kept, whatever was displaced.
        m_worst = m_slots[0].hit.fraction;
        for (uint32_t k = 1; k < m_kept; ++k)
            m_worst = std::max(m_worst, m_slots[k].hit.fraction);
    }
}

uint32_t NClosestHitCollector::finish()
{
    const uint32_t n = std::min(m_kept, m_ray.maxResults);
    for (uint32_t i = 0; i + 1 < n;)
    {
        if (m_slots[i].hit.fraction > m_slots[i + 1].hit.fraction)
        {
            Slot t = m_slots[i];
            m_slots[i] = m_slots[i + 1];
            m_slots[i + 1] = t;
            i = 0;
        }
        else
            ++i;
    }
    // The hit flags are the surface's material flags, read as a value and never followed.
    for (uint32_t i = 0; i < n; ++i)
        if (!hitIsBlocking(m_slots[i].hit, m_ray.blockMask))
            return i + 1;
    return n;
}

} // namespace km
