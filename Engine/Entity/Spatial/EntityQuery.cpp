// Entity query kernels: the tree walks, the grid kernels and the five-slot result keeping.
#include "Engine/Entity/Spatial/EntityQuery.h"

#include "Engine/Entity/Spatial/EntityGrid.h"
#include "Engine/Entity/Spatial/SphereTree.h"
#include "Engine/Physics/Kit/HavokMemory.h"

#include <cmath>
#include <cstring>

namespace km
{

namespace
{

EntityQuerySlot s_slots[kEntityQuerySlots];

bool isExcluded(const EntityQuerySlot& slot, const SpatialEntity* entity)
{
    for (uint32_t i = 0; i < slot.jobData.excludedCount; ++i)
        if (slot.excluded[i] == entity)
            return true;
    return false;
}

bool classInRange(const EntityQuery& q, uint32_t classId)
{
    return classId >= q.classFirst && classId <= q.classLast;
}

void keepHits(EntityQuerySlot& slot, SpatialEntity* tested, bool detached)
{
    const uint32_t n = tested->rayTest(slot.ray, slot.scratch);
    for (uint32_t i = 0; i < n && i < kEntityMaxHits; ++i)
    {
        uint32_t index;
        if (!bestSlotFor(slot.scratch[i].fraction, slot, &index))
            continue;
        EntityQueryResult& r = slot.results[index];
        r.hit = slot.scratch[i];
        r.entity = detached ? nullptr : tested;
        r.valid = 1;
        ++slot.resultCount;
    }
}

void rayWalk(EntityQuerySlot& slot, const SphereTree& tree)
{
    tree.walk(tree.root(),
              [&](int32_t i)
              {
                  const SphereTreeNode& n = tree.node(i);
                  float distance;
                  if (!raySphere(slot.ray.from, slot.direction, slot.length, n.centre, n.radius,
                                 &distance) ||
                      distance > slot.length)
                      return SphereTreeWalk_Skip;
                  if ((n.flags & SphereTreeNode_Leaf) && !n.isDetached() && n.entity() != nullptr &&
                      classInRange(slot.jobData, n.classId) && !isExcluded(slot, n.entity()))
                      keepHits(slot, n.entity(), false);
                  return SphereTreeWalk_Descend;
              });
}

void sphereWalk(EntityQuerySlot& slot, const SphereTree& tree)
{
    const float centre[3] = {slot.jobData.from.x, slot.jobData.from.y, slot.jobData.from.z};
    const float radius = slot.jobData.to.x;
    tree.walk(tree.root(),
              [&](int32_t i)
              {
                  // Never more entities than the result slots the query asked for.
                  if (slot.resultCount >= slot.jobData.maxResults)
                      return SphereTreeWalk_Stop;
                  const SphereTreeNode& n = tree.node(i);
                  const float dx = n.centre[0] - centre[0], dy = n.centre[1] - centre[1],
                              dz = n.centre[2] - centre[2];
                  const float reach = n.radius + radius;
                  if (!(dx * dx + dy * dy + dz * dz < reach * reach))
                      return SphereTreeWalk_Skip;
                  if ((n.flags & SphereTreeNode_Leaf) && !n.isDetached() && n.entity() != nullptr &&
                      classInRange(slot.jobData, n.classId) && !isExcluded(slot, n.entity()))
                  {
                      EntityQueryResult& r = slot.results[slot.resultCount++];
                      r.entity = n.entity();
                      r.valid = 1;
                  }
                  return SphereTreeWalk_Descend;
              });
}

// One grid slot whose sphere the ray met: the entry's tests, then the entity's ray test.
void testGridEntry(EntityQuerySlot& slot, const GridEntry& entry, bool scalarKernel)
{
    if (entry.entity == nullptr || !classInRange(slot.jobData, entry.classId) ||
        isExcluded(slot, entry.entity))
        return;
    if (scalarKernel && (slot.jobData.flags & 0x20u))
    {
        const ClassIdRange& physics = slot.startupData.classRanges[0];
        if (physics.contains(entry.classId) && !entry.entity->rayTestEnabled())
            return;
    }
    keepHits(slot, entry.entity, false);
}

void gridWalk(EntityQuerySlot& slot, const EntityGrid& grid, bool scalarKernel)
{
    for (uint32_t b = 0; b < grid.blockCount() && b < kGridBlocks; ++b)
    {
        const GridBlock& block = grid.block(b);
        for (uint32_t c = 0; c < block.cellsUsed; ++c)
        {
            const GridCell* cell = block.cells[c];
            const uint32_t count = block.counts[c];
            if (scalarKernel)
            {
                for (uint32_t s = 0; s < count; ++s)
                {
                    const GridSphere& sp = cell->spheres[s];
                    float distance;
                    if (raySphere(slot.ray.from, slot.direction, slot.length, &sp.x, sp.radius,
                                  &distance) &&
                        distance <= slot.length)
                        testGridEntry(slot, cell->entries[s], true);
                }
                continue;
            }
            // Four spheres per step, with an exact square root so that no sphere the ray
            // touches is missed; lanes past the count are ignored.
            for (uint32_t s = 0; s < count; s += 4)
            {
                bool hit[4] = {};
                for (uint32_t lane = 0; lane < 4; ++lane)
                {
                    const GridSphere& sp = cell->spheres[(s + lane) & (kGridCellSlots - 1)];
                    float distance;
                    hit[lane] = s + lane < count &&
                                raySphere(slot.ray.from, slot.direction, slot.length, &sp.x,
                                          sp.radius, &distance) &&
                                distance <= slot.length;
                }
                for (uint32_t lane = 0; lane < 4; ++lane)
                    if (hit[lane])
                        testGridEntry(slot, cell->entries[s + lane], false);
            }
        }
    }
}

void runInSlot(EntityQuerySlot& slot, const EntityQuery& query, bool useList)
{
    for (EntityQueryResult& r : slot.results)
    {
        r.hit.fraction = 10000.0f;
        r.entity = nullptr;
        r.done = 0;
        r.valid = 0;
    }
    slot.resultCount = 0;
    slot.jobData = query;
    slot.ray.from = query.from;
    slot.ray.to = query.to;
    slot.ray.maxResults = query.maxResults;
    slot.ray.rayFlags = entityQueryRayFlags(query.flags, query.tag);
    slot.ray.blockMask = query.blockMask;
    const float dx = query.to.x - query.from.x, dy = query.to.y - query.from.y,
                dz = query.to.z - query.from.z;
    slot.length = std::sqrt(dx * dx + dy * dy + dz * dz);
    slot.direction = Vec4{0, 0, 0, 0};
    if (slot.length > 0.0f)
        slot.direction = Vec4{dx / slot.length, dy / slot.length, dz / slot.length, 0.0f};
    std::memcpy(slot.excluded, query.excluded, sizeof(slot.excluded));

    if (useList && query.list != nullptr)
    {
        const uint32_t count = query.listCount & 0xffffu;
        for (uint32_t i = 0; i < count; ++i)
            if (query.list[i].entity != nullptr)
                keepHits(slot, query.list[i].entity, false);
    }
    else if (query.useGrids == 0)
    {
        for (uint32_t t = 0; t < slot.startupData.treeCount && t < 2; ++t)
            if (const SphereTree* tree = slot.startupData.trees[t])
            {
                if (query.shapeKind == EntityQueryShape_Ray)
                    rayWalk(slot, *tree);
                else
                    sphereWalk(slot, *tree);
            }
    }
    else
    {
        // Grid 0 is never searched.
        for (uint32_t g = 1; g < 4; ++g)
            if (const EntityGrid* grid = slot.startupData.grids[g])
                gridWalk(slot, *grid, query.gridKernel != 0);
    }
    sortAndTrim(slot);
    if (query.output != nullptr)
        std::memcpy(static_cast<void*>(query.output), slot.results,
                    query.maxResults * sizeof(EntityQueryResult));
}

bool refuse(const EntityQuery& query)
{
    if (query.maxResults <= kEntityMaxHits && query.excludedCount <= kEntityQueryMaxExcluded)
        return false;
    if (query.output != nullptr)
        for (uint32_t i = 0; i < kEntityMaxHits; ++i)
        {
            query.output[i].entity = nullptr;
            query.output[i].valid = 0;
            query.output[i].done = 1;
        }
    return true;
}

} // namespace

EntityQuerySlot& entityQuerySlot(uint32_t slot)
{
    return s_slots[slot % kEntityQuerySlots];
}

uint32_t entityQueryRayFlags(uint32_t queryFlags, uint32_t tag)
{
    uint32_t flags = (queryFlags & 0x1u) ? 6u : 2u;
    if (queryFlags & 0x2u)
        flags += 0x8u;
    if (queryFlags & 0x4u)
        flags += 0x10u;
    if (queryFlags & 0x8u)
        flags += 0x20u;
    if (queryFlags & 0x10u)
        flags += 0x40u;
    if (queryFlags & 0x40u)
        flags += 0x80u;
    if (tag == 0)
        flags |= 0x1u;
    return flags;
}

bool raySphere(const Vec4& start, const Vec4& d, float length, const float* centre, float radius,
               float* distance)
{
    (void)length;
    const float vx = centre[0] - start.x, vy = centre[1] - start.y, vz = centre[2] - start.z;
    const float e = vx * vx + vy * vy + vz * vz;
    const float f = vx * d.x + vy * d.y + vz * d.z;
    const float h = e - f * f;
    const float r2 = radius * radius;
    if ((e > r2 && f < 0.0f) || r2 < h)
        return false;
    *distance = e > r2 ? f - std::sqrt(r2 - h) : 0.0f;
    return true;
}

bool bestSlotFor(float fraction, const EntityQuerySlot& slot, uint32_t* index)
{
    bool found = false;
    float largest = fraction;
    const uint32_t n = std::min<uint32_t>(slot.jobData.maxResults, kEntityMaxHits);
    for (uint32_t i = 0; i < n; ++i)
        if (slot.results[i].hit.fraction > largest)
        {
            largest = slot.results[i].hit.fraction;
            *index = i;
            found = true;
        }
    return found;
}

void sortAndTrim(EntityQuerySlot& slot)
{
    const uint32_t max = std::min<uint32_t>(slot.jobData.maxResults, kEntityMaxHits);
    for (uint32_t i = 0; i + 1 < max;)
    {
        if (slot.results[i].hit.fraction > slot.results[i + 1].hit.fraction)
        {
            EntityQueryResult t = slot.results[i];
            slot.results[i] = slot.results[i + 1];
            slot.results[i + 1] = t;
            i = 0;
        }
        else
            ++i;
    }
    const uint32_t n = std::min(slot.resultCount, max);
    uint32_t keep = n;
    // Sphere queries record entities, not hits: there is nothing for the block mask to stop.
    if (slot.jobData.shapeKind == EntityQueryShape_Ray || slot.jobData.useGrids != 0 ||
        slot.jobData.list != nullptr)
        for (uint32_t i = 0; i < n; ++i)
            if (!hitIsBlocking(slot.results[i].hit, slot.jobData.blockMask))
            {
                keep = i + 1;
                break;
            }
    for (uint32_t i = 0; i < max; ++i)
    {
        slot.results[i].done = 1;
        if (i >= keep)
        {
            slot.results[i].entity = nullptr;
            slot.results[i].valid = 0;
        }
    }
}

bool runEntityQueryNow(const EntityQueryStartupData& startup, const EntityQuery& query,
                       uint32_t slotIndex)
{
    if (refuse(query))
        return false;
    EntityQuerySlot& slot = entityQuerySlot(slotIndex);
    slot.startupData = startup;
    runInSlot(slot, query, false);
    return true;
}

void runEntityQueryJob(const EntityQueryStartupData* startup, void* unused, uint32_t slotIndex)
{
    (void)unused;
    EntityQuerySlot& slot = entityQuerySlot(slotIndex);
    slot.startupData = *startup;
    // Entity ray tests run physics kit work on this thread.
    const bool kit = havokKitState().started;
    if (kit)
        acquireHavokThreadMemory();
    const uint32_t length = std::min(startup->queryCount, kEntityQueryArrayLength);
    while (startup->stopFlag == nullptr || startup->stopFlag->load() == 0)
    {
        const uint32_t old = startup->counter->fetch_add(1);
        const uint32_t index = old & 0x1ffu;
        if (index >= length || index >= (old >> 10))
        {
            startup->counter->fetch_sub(1);
            break;
        }
        const EntityQuery& query = startup->queries[index];
        if (!refuse(query))
            runInSlot(slot, query, true);
    }
    if (kit)
        releaseHavokThreadMemory();
}

} // namespace km
