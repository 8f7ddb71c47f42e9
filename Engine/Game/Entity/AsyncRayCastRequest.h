// One owner's asynchronous ray query, queued with its realm's spatial query manager through the
// realm's entity world and collected at a later update. The request has room for exactly one
// query at a time: a cast while one is pending is refused. A query is ready once the manager's
// synchronisation point has fixed up its results; fetching a ready query copies its hits and
// releases it. Only the realm's game-loop thread uses a request.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Game/Entity/EntityWorld.h"

#include <cstdint>

namespace km
{

struct EntityQueryResultSet;

namespace game
{

class AsyncRayCastRequest
{
public:
    // label names the queries for diagnostics; realm (0 client, 1 server) picks the world.
    AsyncRayCastRequest(const char* label, uint32_t realm) : m_label(label), m_realm(realm & 1) {}
    ~AsyncRayCastRequest() { cancelAll(); }
    AsyncRayCastRequest(const AsyncRayCastRequest&) = delete;
    AsyncRayCastRequest& operator=(const AsyncRayCastRequest&) = delete;

    // Queues a ray from, to for entities of class ids classFirst..classLast, keeping at most
    // maxHits hits; tag, flags and blockMask go to the manager unchanged. False when a query is
    // pending already, the realm has no world or the manager has no free query slot.
    bool castRay(const Vec4& from, const Vec4& to, uint32_t classFirst, uint32_t classLast,
                 uint32_t maxHits, uint32_t tag, uint32_t flags, uint32_t blockMask);
    // When the pending query is ready: its hits into hits (room for maxHits of them), the count
    // into *hitCount and the segment into from and to (each optional); the query is released.
    // False while none is ready.
    bool fetchResult(RayCastHit* hits, uint32_t* hitCount = nullptr, Vec4* from = nullptr,
                     Vec4* to = nullptr);
    // Releases the pending query, if any.
    void cancelAll();

    uint32_t pendingCount() const { return m_pending ? 1u : 0u; }
    const char* label() const { return m_label; }

private:
    const char* m_label;
    uint32_t m_realm;
    EntityQueryResultSet* m_pending = nullptr;
    EntityWorld* m_world = nullptr; // the world the pending query was queued in
    uint32_t m_maxHits = 0;
    Vec4 m_from{};
    Vec4 m_to{};
};

} // namespace game
} // namespace km
