// The terrain's collision data as the physics layer reads it: the ground material map
// (`TerrainCollisionData`) and the collision height data with its tile directory and
// full-resolution pages (`TerrainHeightData`, `TerrainTileRecord`). The terrain subsystem that
// fills them is not built yet: these records hold only what physics reads, and the counts that
// let a reader check every index taken from content before it uses it.
#pragma once

#include <atomic>
#include <cstdint>

namespace km
{

class MaterialContainerPair;

// One block of the material map: a square of cells stored at 2^shift map cells per stored cell,
// each row a run-length coded string of bytes holding two 4-bit palette indices (the even cell in
// the low nibble). In a row, a byte equal to the byte before it is followed by a count n: n
// further copies of that byte.
struct TerrainMaterialBlock
{
    int32_t m_firstX = 0; // map cell x of the block's first cell
    int32_t m_firstZ = 0; // map cell z of the block's first cell
    uint32_t m_shift = 0; // low 5 bits: the cell shift
    uint32_t m_rowCount = 0;
    const uint16_t* m_rowOffsets = nullptr; // byte offset of each row in m_rowData
    const uint8_t* m_rowData = nullptr;
    uint32_t m_rowDataSize = 0;
};

struct TerrainCollisionData
{
    float m_baseX = 0.0f;
    float m_baseZ = 0.0f;
    float m_cellsPerMetre = 1.0f;
    int32_t m_largestCell = 0;
    int32_t m_blockShift = 0;
    const TerrainMaterialBlock* const* m_blocks = nullptr; // null entries: no block
    uint32_t m_blockCount = 0;
    int32_t m_blocksPerRow = 0;
    const MaterialContainerPair* m_palette[16] = {};
    const MaterialContainerPair* m_defaultMaterial = nullptr;
};

// One tile of the height directory. Samples are u16 heights at the tile's level (its low 5 bits
// the level shift), row by row with the height data's row stride; the quadtree holds u16 value
// pairs, its finest level of coarse values starting at the data's coarse offset.
struct TerrainTileRecord
{
    int16_t m_xStart = 0; // in full-resolution samples
    int16_t m_zStart = 0;
    uint8_t m_column = 0;
    uint8_t m_row = 0;
    uint8_t m_level = 0;
    const uint16_t* m_samples = nullptr;
    uint32_t m_sampleCount = 0;
    const uint16_t* m_quadtree = nullptr;
    uint32_t m_quadtreeCount = 0; // u16 values

    uint32_t levelShift() const { return m_level & 31u; }
};

struct TerrainTileDirectory
{
    int32_t m_shift = 0; // a tile covers 2^shift directory samples per side
    int32_t m_tilesPerRow = 0;
    const TerrainTileRecord* m_tiles = nullptr;
    uint32_t m_tileCount = 0;
};

// Reference counted: holders take a reference with addRef and give it back with release; the
// owner's release callback runs when the last reference goes.
struct TerrainHeightData
{
    float m_worldSize = 0.0f;
    float m_heightScale = 1.0f;
    int32_t m_rowStride = 0; // u16 samples per tile sample row
    TerrainTileDirectory m_directory;
    // The full-resolution height pages: m_pageCount pages of m_rowsPerPage rows of
    // m_samplesPerRow u16 samples.
    int32_t m_samplesPerRow = 0;
    int32_t m_rowsPerPage = 0;
    int32_t m_pageCount = 0;
    const uint16_t* m_pages[17] = {};
    int32_t m_tileSize = 0;
    int32_t m_tileSpan = 0;
    int32_t m_tileBorder = 0;
    int32_t m_quadtreeDepth = 0;
    float m_cacheFraction = 0.0f;

    std::atomic<int32_t> m_refCount{1};
    void (*m_onLastRelease)(TerrainHeightData* data) = nullptr;

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && m_onLastRelease)
            m_onLastRelease(this);
    }
};

} // namespace km
