// The work that answers one entity query: a ray or a sphere against the bounding-sphere trees,
// a ray against the entity grids, or a ray against a given list of entities. Hits come from the
// entities' own ray tests and are kept in five result slots, the worst replaced first; the slots
// are then sorted by fraction and trimmed at the first hit the block mask does not stop. Six
// slots of working memory exist in the process (0-2 for one realm, 3-5 for the other); a running
// query job owns one, so nothing is allocated on the job threads.
#pragma once

#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/Entity.h"

#include <atomic>
#include <cstdint>

namespace km
{

class EntityGrid;
class SphereTree;

constexpr uint32_t kEntityQueryArrayLength = 511;
constexpr uint32_t kEntityQuerySlots = 6;
constexpr uint32_t kEntityQueryMaxExcluded = 8;

// What every query job of a realm shares; the jobs copy it whole.
struct EntityQueryStartupData
{
    // Bits 10 and up: queries queued; bits 0-9: the next query index.
    std::atomic<uint32_t>* counter = nullptr;
    std::atomic<int32_t>* stopFlag = nullptr;
    const struct EntityQuery* queries = nullptr;
    uint32_t queryCount = kEntityQueryArrayLength;
    uint32_t slot = 0;
    // PhysicsEntity, WaterPhysicsEntity, TerrainPhysicsEntity, GroupPhysicsEntity,
    // CharacterPhysicsEntity, RagdollEntity, PhysicsEntityBase, unused, PhantomPhysicsEntity.
    ClassIdRange classRanges[9] = {};
    uint32_t treeCount = 0;
    const SphereTree* trees[2] = {}; // small, large
    const EntityGrid* grids[4] = {};
};

struct EntityQueryResult
{
    EntityHit hit;
    SpatialEntity* entity;
    uint8_t done;
    uint8_t valid;
};

struct EntityQueryListPair
{
    SpatialEntity* entity; // null: removed, skipped
    uintptr_t word;
};

enum EntityQueryShape : uint32_t
{
    EntityQueryShape_Ray = 1, // any other value: sphere
};

struct EntityQuery
{
    Vec4 from; // the centre of a sphere query
    Vec4 to;   // x: the radius of a sphere query
    uint32_t shapeKind;
    uint32_t tag;        // 0 sets ray flag bit 0
    uint32_t maxResults; // 1 to 5
    uint32_t excludedCount;
    SpatialEntity* excluded[kEntityQueryMaxExcluded];
    uint32_t flags;
    uint32_t blockMask;
    uint32_t classFirst, classLast;
    uint32_t listCount; // 16-bit count
    const EntityQueryListPair* list;
    EntityQueryResult* output; // five slots
    uint16_t useGrids;
    uint16_t gridKernel; // 0: four-wide, otherwise scalar
};

struct EntityQuerySlot
{
    EntityQueryStartupData startupData;
    EntityQuery jobData;
    EntityQueryResult results[kEntityMaxHits];
    EntityRayRecord ray;
    Vec4 direction;
    float length;
    EntityHit scratch[kEntityMaxHits];
    SpatialEntity* excluded[kEntityQueryMaxExcluded];
    uint32_t resultCount;
};

// The process's six working slots.
EntityQuerySlot& entityQuerySlot(uint32_t slot);

// Ray flags from query flags and tag.
uint32_t entityQueryRayFlags(uint32_t queryFlags, uint32_t tag);
// A hit stops a ray when its material flags share a bit with the block mask.
inline bool hitIsBlocking(const EntityHit& hit, uint32_t blockMask)
{
    return (hit.hitFlags & blockMask) != 0;
}

// Distance along the unit direction d to the sphere, false on a miss; 0 when start is inside.
bool raySphere(const Vec4& start, const Vec4& d, float length, const float* centre, float radius,
               float* distance);
// The slot of the first maxResults with the largest fraction above the given one.
bool bestSlotFor(float fraction, const EntityQuerySlot& slot, uint32_t* index);
void sortAndTrim(EntityQuerySlot& slot);

// Runs the queued queries of startup's array until the queue is empty or the stop flag is set.
void runEntityQueryJob(const EntityQueryStartupData* startup, void* unused, uint32_t slot);
// Runs one query at once in the given slot (the list is not looked at). False when the query
// is refused (more than five results or eight exclusions asked for): its output slots are then
// marked done with no result.
bool runEntityQueryNow(const EntityQueryStartupData& startup, const EntityQuery& query,
                       uint32_t slot);

} // namespace km
