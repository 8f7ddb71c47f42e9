// The terrain's full-resolution height tile cache: cells of 64 x 64 samples copied on request
// from the terrain's height pages into a fixed number of 8 KB blocks, ordered by use at each flush
// and evicted from the less used end (never the most used cell). Reads answer the cached sample,
// or the tile's coarse value while the cell is missing (and request it). Requests and flushes take
// the process-wide cache lock; reads, region marks and the ray marks take none (one writer per
// slot).
//
// Entry points: TerrainTileCache.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Math/MathTypes.h"

#include <atomic>
#include <cstdint>

namespace km
{

struct TerrainHeightData;
struct TerrainTileRecord;

class TerrainTileCache
{
public:
    static constexpr int32_t kCellSide = 64;
    static constexpr int32_t kSamplesPerBlock = kCellSide * kCellSide;
    static constexpr int32_t kMaxPending = 10;
    static constexpr int32_t kFreeGatedRequests = 4;
    static constexpr int32_t kCellIdle = -1;
    static constexpr int32_t kCellRequested = 0;
    static constexpr uint16_t kMaxUseCount = 32767;
    static constexpr int32_t kSlotCount = 2;

    TerrainTileCache();
    ~TerrainTileCache();
    TerrainTileCache(const TerrainTileCache&) = delete;
    TerrainTileCache& operator=(const TerrainTileCache&) = delete;

    // The first acquisition sets the cache up over data; later ones only count. False (and no
    // acquisition counted) when the data's layout cannot be cached: pages, rows or cells out of
    // range, or more cells than a flush key can number.
    bool acquire(TerrainHeightData* data, float cellSize, float baseX, float baseZ);
    // The last release frees the storage and returns every field to zero.
    void release();

    void requestCell(uint32_t cell, int32_t x, int32_t z, const TerrainTileRecord& tile,
                     int32_t slot);
    void flush();
    // Copies the cell's 64 rows of 64 samples from the height pages (rows of a missing page
    // read 0).
    void loadCell(uint32_t cell, uint16_t* block);
    // x, z in samples of the tile's level.
    float readSample(int32_t x, int32_t z, const TerrainTileRecord& tile, int32_t slot);
    // X, Z in directory samples.
    float readAt(int32_t x, int32_t z, int32_t slot);
    // The bicubic (Catmull-Rom) height between samples; fx and fz are remainders below
    // 2^level.
    float smoothRead(int32_t x, int32_t z, uint32_t fx, uint32_t fz, const TerrainTileRecord& tile,
                     int32_t slot);
    // Marks the loaded cells of a region (full-resolution samples, z relative to page) stale.
    void regionChanged(int32_t x, int32_t z, int32_t width, int32_t depth, int32_t page);

    // The ray gate of a slot: while set, requests of that slot pass by distance from start.
    void beginRay(int32_t slot, const Vec4& start);
    void endRay(int32_t slot);
    // The next smooth read of the slot gathers its patch again.
    void clearPatch(int32_t slot);

    // ---- Inspection ---------------------------------------------------------------------------
    int32_t acquisitions() const { return m_acquisitions; }
    int32_t blockCount() const { return m_blockCount; }
    uint32_t totalCells() const { return m_totalCells; }
    uint32_t freeBlockCount() const { return m_freeBlocks.size(); }
    int32_t pendingRequests() const { return m_pending.load(std::memory_order_relaxed); }
    int32_t gatedRequests() const { return m_gated; }
    uint32_t requestSetSize() const { return m_requestCount; }
    // kCellIdle, kCellRequested, or the 1-based index of the cell's block.
    int32_t cellState(uint32_t cell) const;
    const uint16_t* cellBlock(uint32_t cell) const;
    uint16_t useCount(uint32_t cell) const { return cell < m_totalCells ? m_useCounts[cell] : 0; }
    bool isStale(uint32_t cell) const { return cell < m_totalCells && m_stale[cell] != 0; }

    // The flush order: sorts keys descending into their first prefix positions. With a full
    // sort the whole array is sorted; otherwise only the prefix (the rest partitioned after it).
    static void orderKeys(uint32_t* keys, uint32_t count, uint32_t prefix, bool fullSort);

private:
    struct SlotRecord
    {
        Vec4 rayStart{};
        const TerrainTileRecord* patchTile = nullptr;
        int32_t patchX = 0;
        int32_t patchZ = 0;
        uint16_t patch[16] = {};
    };

    void clearState();
    void raiseUse(uint32_t cell);
    // The raw sample (no height scale), with the requests and use counts of a read.
    uint16_t readRaw(int32_t x, int32_t z, const TerrainTileRecord& tile, int32_t slot);
    uint16_t coarseValue(int32_t x, int32_t z, const TerrainTileRecord& tile) const;
    bool holdsBlock(uint32_t cell) const { return m_cellBlocks[cell] > 0; }
    uint16_t* blockAt(int32_t index) const;

    const void* m_directory = nullptr;
    TerrainHeightData* m_data = nullptr;
    int32_t m_acquisitions = 0;
    int32_t m_gated = 0;
    std::atomic<int32_t> m_pending{0};
    float m_heightScale = 0.0f;
    uint8_t m_rayActive[3] = {};
    SlotRecord m_slots[kSlotCount];
    int32_t m_blockCount = 0;
    int32_t m_samplesPerBlock = 0;
    // Per cell: kCellIdle, kCellRequested or 1 + the block's index in the storage.
    int32_t* m_cellBlocks = nullptr;
    uint16_t* m_useCounts = nullptr;
    uint32_t* m_orderKeys = nullptr;
    uint8_t* m_stale = nullptr;
    void* m_cellArrays = nullptr;
    Array<int32_t> m_freeBlocks;           // block indices
    uint32_t m_requests[kMaxPending] = {}; // ascending cell numbers
    uint32_t m_requestCount = 0;
    uint16_t* m_storage = nullptr;
    int32_t m_cellsPerRow = 0;
    uint32_t m_totalCells = 0;
    int32_t m_cellsPerColumn = 0;
    int32_t m_samplesPerRow = 0;
    int32_t m_rowsPerPage = 0;
    int32_t m_sampleRows = 0;
    int32_t m_tileSize = 0;
    int32_t m_tileSpan = 0;
    int32_t m_tileBorder = 0;
    float m_cellSize = 0.0f;
    float m_baseX = 0.0f;
    float m_baseZ = 0.0f;
    float m_inverseCellSize = 0.0f;
    const uint16_t* m_pages[17] = {};
    int32_t m_pageCount = 0;
    int32_t m_coarseSize = 0;
    int32_t m_coarseOffset = 0;
    float m_power[33] = {};
};

} // namespace km
