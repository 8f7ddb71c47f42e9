// Entity grids: the bounding spheres of registered entities in cells of 64 slots laid out as
// parallel arrays, so that query kernels test four spheres per step. A grid is not divided by
// position: an entity goes into the first cell with room and queries walk every used cell.
// Cells come from one pool shared by every manager of the process; they are never given back.
// Removal moves a cell's last slot into the gap. Only the owning manager's apply step writes a
// grid (under its lock, never while a render query reads it).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <atomic>
#include <cstdint>

namespace km
{

class ClassInfo;
class SpatialEntity;

enum SpatialItemOp : uint8_t
{
    SpatialItemOp_Insert = 0,
    SpatialItemOp_Move = 1,
    SpatialItemOp_Remove = 2,
};

// One pending grid change. flags: bit 0 entity flag bit 12, bit 1 entity flag bit 13, bits 2-3
// the operation.
struct SpatialItem
{
    LinearTransform transform;
    AxisAlignedBox bounds;
    SpatialEntity* entity; // null: a cancelled insert
    ClassInfo* type;
    uint32_t shapeCapacity;
    uint8_t flags;
    uint16_t classId;
    uint8_t bit14;
    float cullSize;
    int32_t gridHandle;

    uint32_t op() const { return (flags >> 2) & 3u; }
};

// The shared cell pool: a block and a cursor advanced atomically; a request that does not fit in
// what is left is refused.
struct GridCellPool
{
    std::atomic<uint8_t*> cursor{nullptr};
    uint8_t* start = nullptr;
    uint32_t size = 0;

    void* take(uint32_t bytes);
};

constexpr uint32_t kGridCellSlots = 64;
constexpr uint32_t kGridBlockCells = 1024;
constexpr uint32_t kGridBlocks = 9;

struct GridEntry
{
    SpatialEntity* entity;
    float cullSize;
    uint16_t classId;
    uint16_t bit13; // entity flag bit 13
};

// The rotation of the entity's transform quantised as (q + 1) * 16384 per component, then ten
// grid halves: -hx, -hy, -hz, 1, hx, hy, hz and the lengths of the right, up and forward rows.
struct GridPackedBox
{
    uint16_t rotation[4];
    uint16_t values[10];
};

struct GridSphere
{
    float x, y, z, radius;
};

struct GridCell
{
    SpatialEntity* entities[kGridCellSlots]; // written at insertion only
    GridEntry entries[kGridCellSlots];
    GridSphere spheres[kGridCellSlots];
    GridPackedBox boxes[kGridCellSlots];
    // A box around every sphere the cell held since it was last empty: it grows as entries are
    // written and starts empty again when the cell empties, so a segment that misses it misses
    // every sphere of the cell.
    float boundsMin[4];
    float boundsMax[4];

    void clearBounds();
    void growBounds(const GridSphere& sphere);
    // Whether the segment from + t (to - from), t in [0, 1], meets the box.
    bool segmentMeetsBounds(const Vec4& from, const Vec4& to) const;
};

struct GridBlock
{
    GridCell* cells[kGridBlockCells];
    uint32_t cellsUsed;
    uint8_t counts[kGridBlockCells];
};

class EntityGrid;

// What one apply step is given.
struct GridFeed
{
    GridCellPool* pool = nullptr;
    const SpatialItem* items = nullptr;
    EntityGrid* grids[4] = {};
    uint16_t itemCount = 0;
};

class EntityGrid
{
public:
    // Zeroed, bounds at +-8192, one block.
    void reset();

    static void applyItems(const GridFeed& feed);
    // False when the grid's block 0 or the pool is full; the entity then stays in no grid.
    static bool insert(EntityGrid* const* grids, GridCellPool& pool, const SpatialItem& item);
    static void update(EntityGrid* const* grids, const SpatialItem& item);
    static void remove(EntityGrid* const* grids, const SpatialItem& item);
    static void computeEntry(GridCell* cell, uint32_t slot, const SpatialItem& item);

    // 2 x (not flag bit 13) + flag bit 14.
    static uint32_t gridIndexFor(const SpatialItem& item);
    static int32_t makeHandle(uint32_t grid, uint32_t block, uint32_t cell)
    {
        return int32_t((grid << 28) | ((block & 0xfffu) << 16) | (cell & 0x3ffu));
    }
    static uint32_t handleGrid(int32_t handle) { return uint32_t(handle) >> 28; }
    static uint32_t handleBlock(int32_t handle) { return (uint32_t(handle) >> 16) & 0xfffu; }
    static uint32_t handleCell(int32_t handle) { return uint32_t(handle) & 0x3ffu; }

    // The grid's own half conversion: values of magnitude below 2^-15 become 0; the mantissa is
    // truncated and nothing guards against overflow. unpackHalf reads IEEE binary16.
    static uint16_t packHalf(float value);
    static float unpackHalf(uint16_t half);
    static uint16_t quantiseRotation(float component);
    static float dequantiseRotation(uint16_t value);

    // Bytes a grid's first cell and each later cell take from the pool.
    static uint32_t firstCellBytes();
    static uint32_t cellBytes();

    const GridBlock& block(uint32_t i) const { return m_blocks[i]; }
    uint32_t blockCount() const { return m_blockCount; }
    // The cell and slot holding the entity, or false.
    bool find(int32_t handle, const SpatialEntity* entity, GridCell** cell, uint32_t* slot) const;

    Vec4 m_boundsMin, m_boundsMax;

private:
    GridBlock m_blocks[kGridBlocks];
    uint32_t m_blockCount;
};

} // namespace km
