#include "Engine/Game/Entity/AsyncRayCastRequest.h"

#include "Engine/Entity/Spatial/AsyncEntityQueryManager.h"
#include "Engine/Entity/Spatial/SpatialQueryManager.h"

namespace km::game
{

bool AsyncRayCastRequest::castRay(const Vec4& from, const Vec4& to, uint32_t classFirst,
                                  uint32_t classLast, uint32_t maxHits, uint32_t tag,
                                  uint32_t flags, uint32_t blockMask)
{
    if (m_pending != nullptr)
        return false;
    EntityWorld* world = EntityWorld::forRealm(m_realm);
    if (world == nullptr)
        return false;
    EntityQueryResultSet* set = world->queueAsyncRayQuery(m_label, from, to, classFirst, classLast,
                                                          maxHits, tag, flags, blockMask);
    if (set == nullptr)
        return false;
    m_pending = set;
    m_world = world;
    m_maxHits = maxHits < kEntityMaxHits ? maxHits : kEntityMaxHits;
    m_from = from;
    m_to = to;
    return true;
}

bool AsyncRayCastRequest::fetchResult(RayCastHit* hits, uint32_t* hitCount, Vec4* from, Vec4* to)
{
    if (m_pending == nullptr || !m_pending->fixedUp())
        return false;
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_maxHits; ++i)
    {
        const EntityQueryResult& r = m_pending->results[i];
        if (r.valid == 0 || r.entity == nullptr)
            continue;
        if (hits != nullptr)
            fillRayCastHit(hits[count], m_from, m_to, r.hit, r.entity);
        ++count;
    }
    if (hitCount != nullptr)
        *hitCount = count;
    if (from != nullptr)
        *from = m_from;
    if (to != nullptr)
        *to = m_to;
    cancelAll();
    return true;
}

void AsyncRayCastRequest::cancelAll()
{
    // A query of a world that has gone went with its manager.
    if (m_pending != nullptr && m_world != nullptr && EntityWorld::forRealm(m_realm) == m_world)
        m_world->cancelAsyncQuery(m_pending);
    m_pending = nullptr;
    m_world = nullptr;
}

} // namespace km::game
