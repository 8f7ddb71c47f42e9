// The terrain height tile cache; see the header. Flush keys put the use count in the high 16
// bits and the cell number in the low 16 bits, so keys are unique and the descending order is
// the same whether the whole array or only the prefix the walks read is sorted.
#include "Engine/Physics/Entities/TerrainTileCache.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Render/Terrain/TerrainCollisionData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace km
{

namespace
{

CriticalSection& cacheLock()
{
    static CriticalSection s_lock("TerrainTileCache");
    return s_lock;
}

constexpr int32_t kCoarseOffsets[8] = {0, 0, 2, 10, 42, 170, 682, 2730};

} // namespace

TerrainTileCache::TerrainTileCache()
{
    for (int32_t i = 0; i < 33; ++i)
        m_power[i] = std::ldexp(1.0f, -i);
}

TerrainTileCache::~TerrainTileCache()
{
    // The storage goes with the last release; a cache destroyed while acquired frees it here.
    if (m_acquisitions > 0)
    {
        m_acquisitions = 1;
        release();
    }
}

bool TerrainTileCache::acquire(TerrainHeightData* data, float cellSize, float baseX, float baseZ)
{
    if (m_acquisitions > 0)
    {
        ++m_acquisitions;
        return true;
    }
    if (!data || data->m_samplesPerRow < kCellSide || data->m_rowsPerPage <= 0 ||
        data->m_pageCount <= 0 || data->m_pageCount > 17 || !(cellSize > 0.0f))
        return false;
    const int64_t sampleRows = int64_t(data->m_pageCount) * data->m_rowsPerPage;
    const int64_t cellsPerRow = data->m_samplesPerRow / kCellSide;
    const int64_t cellsPerColumn = sampleRows / kCellSide;
    const int64_t total = cellsPerRow * cellsPerColumn;
    // A flush key numbers cells in 16 bits.
    if (total <= 0 || total > 65536 || sampleRows > INT32_MAX)
        return false;
    const float fraction = data->m_cacheFraction;
    const int32_t blocks =
        fraction > 0.0f ? int32_t(std::min(double(total), double(total) * double(fraction))) : 0;

    m_acquisitions = 1;
    m_data = data;
    m_directory = &data->m_directory;
    m_samplesPerRow = data->m_samplesPerRow;
    m_rowsPerPage = data->m_rowsPerPage;
    m_sampleRows = int32_t(sampleRows);
    m_pageCount = data->m_pageCount;
    m_cellsPerRow = int32_t(cellsPerRow);
    m_cellsPerColumn = int32_t(cellsPerColumn);
    m_totalCells = uint32_t(total);
    m_cellSize = cellSize;
    m_inverseCellSize = 1.0f / cellSize;
    m_baseX = baseX;
    m_baseZ = baseZ;
    m_heightScale = data->m_heightScale;
    m_tileSize = data->m_tileSize;
    m_tileSpan = data->m_tileSpan;
    m_tileBorder = data->m_tileBorder;
    m_coarseSize = int32_t(uint32_t(m_tileSize - 2 * m_tileBorder - 1) / 16u);
    const int32_t depth = data->m_quadtreeDepth;
    m_coarseOffset = depth >= 0 && depth < 8 ? kCoarseOffsets[depth] : 0;
    for (int32_t i = 0; i < 17; ++i)
        m_pages[i] = data->m_pages[i];

    m_blockCount = blocks;
    m_samplesPerBlock = kSamplesPerBlock;
    if (blocks > 0)
        m_storage = static_cast<uint16_t*>(
            engineAllocAligned(uint32_t(blocks) * kSamplesPerBlock * 2u, 64));
    m_cellArrays = engineAllocAligned(m_totalCells * 11u, 16);
    auto* bytes = static_cast<uint8_t*>(m_cellArrays);
    m_cellBlocks = reinterpret_cast<int32_t*>(bytes);
    m_orderKeys = reinterpret_cast<uint32_t*>(bytes + m_totalCells * 4u);
    m_useCounts = reinterpret_cast<uint16_t*>(bytes + m_totalCells * 8u);
    m_stale = bytes + m_totalCells * 10u;
    for (uint32_t i = 0; i < m_totalCells; ++i)
        m_cellBlocks[i] = kCellIdle;
    std::memset(m_orderKeys, 0, m_totalCells * 4u);
    std::memset(m_useCounts, 0, m_totalCells * 2u);
    std::memset(m_stale, 0, m_totalCells);
    if (!m_storage)
        m_blockCount = 0;
    m_freeBlocks.resize(0);
    for (int32_t i = 0; i < m_blockCount; ++i)
        m_freeBlocks.pushBack(i);
    return true;
}

void TerrainTileCache::release()
{
    if (--m_acquisitions > 0)
        return;
    if (m_storage)
        generalHeapFree(m_storage);
    if (m_cellArrays)
        generalHeapFree(m_cellArrays);
    clearState();
}

void TerrainTileCache::clearState()
{
    m_freeBlocks.resize(0);
    m_requestCount = 0;
    for (SlotRecord& slot : m_slots)
        slot = SlotRecord{};
    for (uint8_t& active : m_rayActive)
        active = 0;
    m_directory = nullptr;
    m_data = nullptr;
    m_acquisitions = 0;
    m_gated = 0;
    m_pending.store(0, std::memory_order_relaxed);
    m_heightScale = 0.0f;
    m_blockCount = 0;
    m_samplesPerBlock = 0;
    m_cellBlocks = nullptr;
    m_useCounts = nullptr;
    m_orderKeys = nullptr;
    m_stale = nullptr;
    m_cellArrays = nullptr;
    m_storage = nullptr;
    m_cellsPerRow = m_cellsPerColumn = 0;
    m_totalCells = 0;
    m_samplesPerRow = m_rowsPerPage = m_sampleRows = m_pageCount = 0;
    m_tileSize = m_tileSpan = m_tileBorder = 0;
    m_cellSize = m_baseX = m_baseZ = m_inverseCellSize = 0.0f;
    for (const uint16_t*& page : m_pages)
        page = nullptr;
    m_coarseSize = m_coarseOffset = 0;
}

uint16_t* TerrainTileCache::blockAt(int32_t index) const
{
    return m_storage + size_t(index) * kSamplesPerBlock;
}

int32_t TerrainTileCache::cellState(uint32_t cell) const
{
    return cell < m_totalCells ? m_cellBlocks[cell] : kCellIdle;
}

const uint16_t* TerrainTileCache::cellBlock(uint32_t cell) const
{
    return cell < m_totalCells && holdsBlock(cell) ? blockAt(m_cellBlocks[cell] - 1) : nullptr;
}

void TerrainTileCache::beginRay(int32_t slot, const Vec4& start)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    m_rayActive[slot] = 1;
    m_slots[slot].rayStart = start;
}

void TerrainTileCache::endRay(int32_t slot)
{
    if (slot >= 0 && slot < kSlotCount)
        m_rayActive[slot] = 0;
}

void TerrainTileCache::clearPatch(int32_t slot)
{
    if (slot >= 0 && slot < kSlotCount)
        m_slots[slot].patchTile = nullptr;
}

void TerrainTileCache::raiseUse(uint32_t cell)
{
    if (m_useCounts[cell] < kMaxUseCount)
        ++m_useCounts[cell];
}

void TerrainTileCache::requestCell(uint32_t cell, int32_t x, int32_t z,
                                   const TerrainTileRecord& tile, int32_t slot)
{
    if (m_pending.load(std::memory_order_relaxed) >= kMaxPending || cell >= m_totalCells)
        return;
    cacheLock().lock();
    if (m_cellBlocks[cell] != kCellIdle || m_pending.load(std::memory_order_relaxed) >= kMaxPending)
    {
        cacheLock().unlock();
        return;
    }
    if (slot >= 0 && slot < kSlotCount && m_rayActive[slot])
    {
        const uint32_t level = tile.levelShift();
        const float px = m_baseX + float((int64_t(x) << level) + tile.m_xStart) * m_cellSize;
        const float pz = m_baseZ + float((int64_t(z) << level) + tile.m_zStart) * m_cellSize;
        const float dx = m_slots[slot].rayStart.x - px;
        const float dz = m_slots[slot].rayStart.z - pz;
        const float u = std::trunc((dx * dx + dz * dz) * std::ldexp(1.0f, -14));
        if (m_gated < kFreeGatedRequests)
            ++m_gated;
        else if (!(u <= 0.0f))
        {
            cacheLock().unlock();
            return;
        }
    }
    uint32_t* end = m_requests + m_requestCount;
    uint32_t* at = std::lower_bound(m_requests, end, cell);
    if (at == end || *at != cell)
    {
        std::memmove(at + 1, at, size_t(end - at) * sizeof(uint32_t));
        *at = cell;
        ++m_requestCount;
        m_pending.fetch_add(1, std::memory_order_relaxed);
        m_cellBlocks[cell] = kCellRequested;
        m_useCounts[cell] = 1;
    }
    cacheLock().unlock();
}

void TerrainTileCache::orderKeys(uint32_t* keys, uint32_t count, uint32_t prefix, bool fullSort)
{
    if (fullSort || prefix >= count)
    {
        std::sort(keys, keys + count, std::greater<uint32_t>());
        return;
    }
    std::nth_element(keys, keys + prefix, keys + count, std::greater<uint32_t>());
    std::sort(keys, keys + prefix, std::greater<uint32_t>());
}

void TerrainTileCache::flush()
{
    if (m_totalCells == 0)
        return;
    cacheLock().lock();
    for (uint32_t i = 0; i < m_totalCells; ++i)
        m_orderKeys[i] = (uint32_t(m_useCounts[i]) << 16) | i;
    // The walks below read no key past block count + the request limit.
    const uint32_t prefix = std::min(m_totalCells, uint32_t(m_blockCount + kMaxPending));
    orderKeys(m_orderKeys, m_totalCells, prefix, false);

    const int32_t pending = m_pending.load(std::memory_order_relaxed);
    const int32_t freeCount = int32_t(m_freeBlocks.size());
    const int32_t used = m_blockCount - freeCount;
    int32_t needed = int32_t(m_requestCount) - freeCount;
    for (int32_t pos = std::min(pending + used, int32_t(prefix)) - 1; pos >= 1 && needed > 0; --pos)
    {
        const uint32_t cell = m_orderKeys[pos] & 0xFFFFu;
        if (!holdsBlock(cell))
            continue;
        m_freeBlocks.pushBack(m_cellBlocks[cell] - 1);
        m_cellBlocks[cell] = kCellIdle;
        m_stale[cell] = 0;
        m_useCounts[cell] = 0;
        --needed;
    }

    for (uint32_t i = 0; i < m_requestCount; ++i)
    {
        const uint32_t cell = m_requests[i];
        if (m_cellBlocks[cell] != kCellRequested)
            continue;
        if (m_freeBlocks.empty())
        {
            // No block left: idle again, so that the next read requests it anew.
            m_cellBlocks[cell] = kCellIdle;
            continue;
        }
        const int32_t block = m_freeBlocks[m_freeBlocks.size() - 1];
        m_freeBlocks.resize(m_freeBlocks.size() - 1);
        loadCell(cell, blockAt(block));
        m_cellBlocks[cell] = block + 1;
    }
    m_requestCount = 0;

    int32_t reloads = pending;
    for (int32_t pos = 0; pos < used && pos < int32_t(prefix) && reloads < kMaxPending; ++pos)
    {
        const uint32_t cell = m_orderKeys[pos] & 0xFFFFu;
        if (!m_stale[cell] || !holdsBlock(cell))
            continue;
        loadCell(cell, blockAt(m_cellBlocks[cell] - 1));
        ++reloads;
        m_stale[cell] = 0;
    }

    for (uint32_t pos = 0; pos < prefix; ++pos)
    {
        if ((m_orderKeys[pos] >> 16) == 0)
            break;
        const uint32_t cell = m_orderKeys[pos] & 0xFFFFu;
        m_useCounts[cell] = m_cellBlocks[cell] != kCellIdle ? 1 : 0;
    }
    m_pending.store(0, std::memory_order_relaxed);
    m_gated = 0;
    cacheLock().unlock();
}

void TerrainTileCache::loadCell(uint32_t cell, uint16_t* block)
{
    if (cell >= m_totalCells || !block)
        return;
    const int32_t column = int32_t(cell % uint32_t(m_cellsPerRow));
    const int32_t row = int32_t(cell / uint32_t(m_cellsPerRow));
    for (int32_t i = 0; i < kCellSide; ++i)
    {
        // Rows follow on into the next page when a page ends inside the cell.
        const int32_t sampleRow = row * kCellSide + i;
        const int32_t page = sampleRow / m_rowsPerPage;
        const int32_t pageRow = sampleRow % m_rowsPerPage;
        uint16_t* out = block + i * kCellSide;
        const uint16_t* source = page < m_pageCount ? m_pages[page] : nullptr;
        if (!source)
        {
            std::memset(out, 0, kCellSide * sizeof(uint16_t));
            continue;
        }
        std::memcpy(out,
                    source + size_t(pageRow) * size_t(m_samplesPerRow) + size_t(column) * kCellSide,
                    kCellSide * sizeof(uint16_t));
    }
}

uint16_t TerrainTileCache::coarseValue(int32_t x, int32_t z, const TerrainTileRecord& tile) const
{
    const int64_t g = m_coarseSize;
    const int64_t cx = std::min<int64_t>(x / 16, g);
    const int64_t cz = std::min<int64_t>(z / 16, g);
    const int64_t index = m_coarseOffset + 2 * (cz * g + cx);
    if (!tile.m_quadtree || index < 0 || index >= int64_t(tile.m_quadtreeCount))
        return 0;
    return tile.m_quadtree[index];
}

uint16_t TerrainTileCache::readRaw(int32_t x, int32_t z, const TerrainTileRecord& tile,
                                   int32_t slot)
{
    const int64_t bigX = int64_t(m_tileBorder) + int64_t(m_tileSpan) * tile.m_column + x;
    const int64_t bigZ = int64_t(m_tileBorder) + int64_t(m_tileSpan) * tile.m_row + z;
    if (m_totalCells == 0 || bigX < 0 || bigZ < 0 || bigX >= int64_t(m_cellsPerRow) * kCellSide ||
        bigZ >= int64_t(m_cellsPerColumn) * kCellSide)
        return coarseValue(x, z, tile);
    const uint32_t cell = uint32_t((bigZ / kCellSide) * m_cellsPerRow + bigX / kCellSide);
    if (holdsBlock(cell))
    {
        raiseUse(cell);
        return blockAt(m_cellBlocks[cell] - 1)[(bigZ % kCellSide) * kCellSide + bigX % kCellSide];
    }
    const uint16_t value = coarseValue(x, z, tile);
    if (m_cellBlocks[cell] == kCellIdle)
        requestCell(cell, x, z, tile, slot);
    else
        raiseUse(cell);
    return value;
}

float TerrainTileCache::readSample(int32_t x, int32_t z, const TerrainTileRecord& tile,
                                   int32_t slot)
{
    return float(readRaw(x, z, tile, slot)) * m_heightScale;
}

float TerrainTileCache::readAt(int32_t x, int32_t z, int32_t slot)
{
    const TerrainTileDirectory* directory = static_cast<const TerrainTileDirectory*>(m_directory);
    if (!directory || !directory->m_tiles || x < 0 || z < 0 || directory->m_shift < 0 ||
        directory->m_shift > 31)
        return 0.0f;
    const int64_t index = (int64_t(x) >> directory->m_shift) +
                          (int64_t(z) >> directory->m_shift) * directory->m_tilesPerRow;
    if (index < 0 || index >= int64_t(directory->m_tileCount))
        return 0.0f;
    const TerrainTileRecord& tile = directory->m_tiles[index];
    const uint32_t level = tile.levelShift();
    return readSample(int32_t((int64_t(x) - tile.m_xStart) >> level),
                      int32_t((int64_t(z) - tile.m_zStart) >> level), tile, slot);
}

float TerrainTileCache::smoothRead(int32_t x, int32_t z, uint32_t fx, uint32_t fz,
                                   const TerrainTileRecord& tile, int32_t slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return 0.0f;
    SlotRecord& record = m_slots[slot];
    if (record.patchTile != &tile || record.patchX != x || record.patchZ != z)
    {
        record.patchTile = &tile;
        record.patchX = x;
        record.patchZ = z;
        for (int32_t row = 0; row < 4; ++row)
        {
            for (int32_t column = 0; column < 4; ++column)
                record.patch[row * 4 + column] = readRaw(x - 1 + column, z - 1 + row, tile, slot);
        }
    }
    const uint32_t level = tile.levelShift();
    const float o = float(fz) * m_power[level];
    const float m = float(fx) * m_power[level];
    float y[4];
    for (int32_t j = 0; j < 4; ++j)
    {
        const float p0 = record.patch[0 * 4 + j];
        const float p1 = record.patch[1 * 4 + j];
        const float p2 = record.patch[2 * 4 + j];
        const float p3 = record.patch[3 * 4 + j];
        const float a = (p2 - p0) / 2.0f;
        const float b = (p3 - p1) / 2.0f;
        const float k0 = p1;
        const float k1 = a;
        const float k2 = 3.0f * (p2 - p1) - 2.0f * a - b;
        const float k3 = 2.0f * (p1 - p2) + a + b;
        y[j] = ((k3 * o + k2) * o + k1) * o + k0;
    }
    const float w = (y[2] - y[0]) / 2.0f;
    const float w2 = (y[3] - y[1]) / 2.0f;
    return m_heightScale *
           ((((2.0f * (y[1] - y[2]) + w + w2) * m + (3.0f * (y[2] - y[1]) - 2.0f * w - w2)) * m +
             w) *
                m +
            y[1]);
}

void TerrainTileCache::regionChanged(int32_t x, int32_t z, int32_t width, int32_t depth,
                                     int32_t page)
{
    if (m_totalCells == 0)
        return;
    const int64_t z2 = int64_t(page) * m_rowsPerPage + z;
    if (!(x < m_samplesPerRow && z2 < m_sampleRows && int64_t(x) + width >= 0 && z2 + depth >= 0))
        return;
    const int64_t row0 = std::max<int64_t>(z2 / kCellSide, 0);
    const int64_t row1 = std::min<int64_t>((z2 + depth) / kCellSide, m_cellsPerColumn - 1);
    const int64_t col0 = std::max<int64_t>(x / kCellSide, 0);
    const int64_t col1 = std::min<int64_t>((int64_t(x) + width) / kCellSide, m_cellsPerRow - 1);
    for (int64_t row = row0; row <= row1; ++row)
    {
        for (int64_t col = col0; col <= col1; ++col)
        {
            const uint32_t cell = uint32_t(row * m_cellsPerRow + col);
            if (holdsBlock(cell))
                m_stale[cell] = 1;
        }
    }
}

} // namespace km
