// Entity grid cells: insertion into the first cell with room, removal by moving the last slot,
// and the per-slot sphere and packed box.
#include "Engine/Entity/Spatial/EntityGrid.h"

#include "Engine/Entity/Entity.h"
#include "Platform/Graphics/Format.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace km
{

namespace
{

constexpr uint32_t roundUp128(uint32_t n)
{
    return (n + 127u) & ~127u;
}

} // namespace

void* GridCellPool::take(uint32_t bytes)
{
    uint8_t* current = cursor.load(std::memory_order_relaxed);
    for (;;)
    {
        if (current == nullptr || current < start || uint64_t(current - start) + bytes > size)
            return nullptr;
        if (cursor.compare_exchange_weak(current, current + bytes, std::memory_order_relaxed))
            return current;
    }
}

void GridCell::clearBounds()
{
    for (int i = 0; i < 4; ++i)
    {
        boundsMin[i] = FLT_MAX;
        boundsMax[i] = -FLT_MAX;
    }
}

void GridCell::growBounds(const GridSphere& sphere)
{
    const float centre[3] = {sphere.x, sphere.y, sphere.z};
    for (int i = 0; i < 3; ++i)
    {
        boundsMin[i] = std::min(boundsMin[i], centre[i] - sphere.radius);
        boundsMax[i] = std::max(boundsMax[i], centre[i] + sphere.radius);
    }
}

bool GridCell::segmentMeetsBounds(const Vec4& from, const Vec4& to) const
{
    const float o[3] = {from.x, from.y, from.z};
    const float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        if (d[i] == 0.0f)
        {
            if (o[i] < boundsMin[i] || o[i] > boundsMax[i])
                return false;
            continue;
        }
        float a = (boundsMin[i] - o[i]) / d[i];
        float b = (boundsMax[i] - o[i]) / d[i];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    return true;
}

uint32_t EntityGrid::cellBytes()
{
    return roundUp128(uint32_t(sizeof(GridCell)));
}

uint32_t EntityGrid::firstCellBytes()
{
    // The first cell of a grid takes 256 bytes more, as the grid's head room.
    return cellBytes() + 256u;
}

void EntityGrid::reset()
{
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    m_boundsMin = Vec4{-8192.0f, -8192.0f, -8192.0f, -8192.0f};
    m_boundsMax = Vec4{8192.0f, 8192.0f, 8192.0f, 8192.0f};
    m_blockCount = 1;
}

uint32_t EntityGrid::gridIndexFor(const SpatialItem& item)
{
    uint32_t bit13 = (item.flags >> 1) & 1u;
    return 2u * (bit13 ^ 1u) + (item.bit14 ? 1u : 0u);
}

uint16_t EntityGrid::packHalf(float value)
{
    uint32_t x;
    std::memcpy(&x, &value, 4);
    if (((x >> 16) & 0x7fffu) < 0x3800u)
        return 0;
    return uint16_t(((x >> 31) << 15) | ((((x << 3) >> 16) & 0x7fffu) ^ 0x4000u));
}

float EntityGrid::unpackHalf(uint16_t half)
{
    return Platform::halfToFloat(half);
}

uint16_t EntityGrid::quantiseRotation(float component)
{
    return uint16_t(int32_t((component + 1.0f) * 16384.0f));
}

float EntityGrid::dequantiseRotation(uint16_t value)
{
    return float(int16_t(value)) / 16384.0f - 1.0f;
}

void EntityGrid::computeEntry(GridCell* cell, uint32_t slot, const SpatialItem& item)
{
    const LinearTransform& t = item.transform;
    const Vec3& e = item.bounds.min;
    const Vec3& f = item.bounds.max;
    const Vec3* rows[3] = {&t.right, &t.up, &t.forward};
    const float d[3] = {f.x - e.x, f.y - e.y, f.z - e.z};
    const float emin[3] = {e.x, e.y, e.z};
    float p[3] = {t.trans.x, t.trans.y, t.trans.z};
    for (int r = 0; r < 3; ++r)
    {
        p[0] += emin[r] * rows[r]->x;
        p[1] += emin[r] * rows[r]->y;
        p[2] += emin[r] * rows[r]->z;
    }
    float lo[3] = {p[0], p[1], p[2]};
    float hi[3] = {p[0], p[1], p[2]};
    for (int r = 0; r < 3; ++r)
    {
        const float row[3] = {rows[r]->x, rows[r]->y, rows[r]->z};
        for (int k = 0; k < 3; ++k)
        {
            float step = d[r] * row[k];
            if (row[k] < 0.0f)
                lo[k] += step;
            else
                hi[k] += step;
        }
    }
    GridSphere& sphere = cell->spheres[slot];
    sphere.x = (lo[0] + hi[0]) * 0.5f;
    sphere.y = (lo[1] + hi[1]) * 0.5f;
    sphere.z = (lo[2] + hi[2]) * 0.5f;
    float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    sphere.radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    cell->growBounds(sphere);

    GridPackedBox& box = cell->boxes[slot];
    Quat q = Quat::fromMatrix(t);
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len > 0.0f)
    {
        q.x /= len;
        q.y /= len;
        q.z /= len;
        q.w /= len;
    }
    box.rotation[0] = quantiseRotation(q.x);
    box.rotation[1] = quantiseRotation(q.y);
    box.rotation[2] = quantiseRotation(q.z);
    box.rotation[3] = quantiseRotation(q.w);
    const float hx = d[0] * 0.5f, hy = d[1] * 0.5f, hz = d[2] * 0.5f;
    const float values[10] = {
        -hx,
        -hy,
        -hz,
        1.0f,
        hx,
        hy,
        hz,
        std::sqrt(t.right.x * t.right.x + t.right.y * t.right.y + t.right.z * t.right.z),
        std::sqrt(t.up.x * t.up.x + t.up.y * t.up.y + t.up.z * t.up.z),
        std::sqrt(t.forward.x * t.forward.x + t.forward.y * t.forward.y +
                  t.forward.z * t.forward.z)};
    for (int i = 0; i < 10; ++i)
        box.values[i] = packHalf(values[i]);
}

bool EntityGrid::insert(EntityGrid* const* grids, GridCellPool& pool, const SpatialItem& item)
{
    const uint32_t gridIndex = gridIndexFor(item);
    EntityGrid* grid = grids[gridIndex];
    GridBlock& block = grid->m_blocks[0];

    uint32_t cellIndex = 0;
    if (block.cellsUsed == 0)
    {
        void* memory = pool.take(firstCellBytes());
        if (memory == nullptr)
            return false;
        block.cells[0] = static_cast<GridCell*>(memory);
        block.cells[0]->clearBounds();
        block.counts[0] = 0;
        block.cellsUsed = 1;
    }
    else
    {
        cellIndex = block.cellsUsed - 1;
        for (uint32_t i = 0; i < block.cellsUsed; ++i)
            if (block.counts[i] < kGridCellSlots)
            {
                cellIndex = i;
                break;
            }
        if (block.counts[cellIndex] >= kGridCellSlots)
        {
            // Block 0 is the only block filled: beyond its last cell nothing may be written.
            if (block.cellsUsed >= kGridBlockCells)
                return false;
            void* memory = pool.take(cellBytes());
            if (memory == nullptr)
                return false;
            cellIndex = block.cellsUsed;
            block.cells[cellIndex] = static_cast<GridCell*>(memory);
            block.cells[cellIndex]->clearBounds();
            block.counts[cellIndex] = 0;
            block.cellsUsed = cellIndex + 1;
        }
    }

    GridCell* cell = block.cells[cellIndex];
    const uint32_t slot = block.counts[cellIndex];
    computeEntry(cell, slot, item);
    cell->entities[slot] = item.entity;
    cell->entries[slot] =
        GridEntry{item.entity, item.cullSize, item.classId, uint16_t((item.flags >> 1) & 1u)};
    item.entity->m_spatialGridHandle = makeHandle(gridIndex, 0, cellIndex);
    block.counts[cellIndex] = uint8_t(slot + 1);
    return true;
}

bool EntityGrid::find(int32_t handle, const SpatialEntity* entity, GridCell** cell,
                      uint32_t* slot) const
{
    const uint32_t blockIndex = handleBlock(handle);
    const uint32_t cellIndex = handleCell(handle);
    if (blockIndex >= m_blockCount || blockIndex >= kGridBlocks)
        return false;
    const GridBlock& block = m_blocks[blockIndex];
    if (cellIndex >= block.cellsUsed)
        return false;
    GridCell* c = block.cells[cellIndex];
    for (uint32_t i = 0; i < block.counts[cellIndex]; ++i)
        if (c->entries[i].entity == entity)
        {
            *cell = c;
            *slot = i;
            return true;
        }
    return false;
}

void EntityGrid::update(EntityGrid* const* grids, const SpatialItem& item)
{
    if (item.gridHandle == -1)
        return;
    GridCell* cell;
    uint32_t slot;
    if (grids[handleGrid(item.gridHandle) & 3u]->find(item.gridHandle, item.entity, &cell, &slot))
        computeEntry(cell, slot, item);
}

void EntityGrid::remove(EntityGrid* const* grids, const SpatialItem& item)
{
    if (item.gridHandle == -1)
        return;
    EntityGrid* grid = grids[handleGrid(item.gridHandle) & 3u];
    GridCell* cell;
    uint32_t slot;
    if (!grid->find(item.gridHandle, item.entity, &cell, &slot))
        return;
    uint8_t& count =
        grid->m_blocks[handleBlock(item.gridHandle)].counts[handleCell(item.gridHandle)];
    const uint32_t last = count - 1u;
    if (slot != last)
    {
        cell->spheres[slot] = cell->spheres[last];
        cell->entries[slot] = cell->entries[last];
        cell->boxes[slot] = cell->boxes[last];
    }
    count = uint8_t(last);
    if (count == 0)
        cell->clearBounds();
}

void EntityGrid::applyItems(const GridFeed& feed)
{
    for (uint32_t i = 0; i < feed.itemCount; ++i)
    {
        const SpatialItem& item = feed.items[i];
        switch (item.op())
        {
        case SpatialItemOp_Insert:
            if (item.entity != nullptr)
                insert(feed.grids, *feed.pool, item);
            break;
        case SpatialItemOp_Move:
            update(feed.grids, item);
            break;
        case SpatialItemOp_Remove:
            remove(feed.grids, item);
            break;
        default:
            break;
        }
    }
}

} // namespace km
