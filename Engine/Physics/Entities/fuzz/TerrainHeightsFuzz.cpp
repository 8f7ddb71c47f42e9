// Terrain height data from arbitrary bytes: the header bytes choose the directory's shift, tile
// count, tiles per row, levels and starts, the page layout and the cache fraction; the rest are
// the samples. Heights are read through the directory and the tile cache (reads, requests,
// flushes, smooth reads and region marks) at positions the input picks.
#include "Engine/Physics/Entities/TerrainHeightfield.h"
#include "Engine/Physics/Entities/TerrainTileCache.h"
#include "Engine/Render/Terrain/TerrainCollisionData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 24 || size > 4096)
        return 0;
    const uint8_t* h = data;
    std::vector<uint16_t> samples((size - 24) / 2 + 1, 0);
    std::memcpy(samples.data(), data + 24, size - 24 - (size - 24) % 2);

    const uint32_t tileCount = h[1] % 9;
    std::vector<TerrainTileRecord> tiles(tileCount);
    for (uint32_t i = 0; i < tileCount; ++i)
    {
        TerrainTileRecord& t = tiles[i];
        t.m_xStart = int16_t(int8_t(h[2 + i]) * 4);
        t.m_zStart = int16_t(int8_t(h[3 + i]) * 4);
        t.m_column = h[4 + i] % 4;
        t.m_row = h[5 + i] % 4;
        t.m_level = h[6 + i];
        t.m_samples = samples.data();
        t.m_sampleCount = uint32_t(samples.size());
        t.m_quadtree = samples.data();
        t.m_quadtreeCount = uint32_t(samples.size()) - (h[7 + i] % 3);
    }
    TerrainHeightData heights;
    heights.m_heightScale = 0.25f;
    heights.m_rowStride = h[14] % 80;
    heights.m_directory.m_shift = int8_t(h[0]) % 40;
    heights.m_directory.m_tilesPerRow = h[15] % 5;
    heights.m_directory.m_tiles = tiles.data();
    heights.m_directory.m_tileCount = tileCount;
    // Pages of 64 + (h[16] & 63) rows of 64 samples; fewer real pages than counted.
    std::vector<uint16_t> page(size_t(64) * 128, 7);
    heights.m_samplesPerRow = 64 * (1 + h[17] % 2);
    heights.m_rowsPerPage = 32 + (h[16] % 64);
    heights.m_pageCount = 1 + h[18] % 17;
    for (int32_t i = 0; i < heights.m_pageCount; i += 2)
        heights.m_pages[i] = page.data();
    if (heights.m_samplesPerRow * heights.m_rowsPerPage > int32_t(page.size()))
        heights.m_rowsPerPage = int32_t(page.size()) / heights.m_samplesPerRow;
    heights.m_tileSize = h[19] % 80;
    heights.m_tileSpan = int8_t(h[20]);
    heights.m_tileBorder = int8_t(h[21]) % 8;
    heights.m_quadtreeDepth = h[22] % 10;
    heights.m_cacheFraction = float(h[23] % 5) / 4.0f;

    for (uint32_t i = 0; i + 1 < samples.size() && i < 64; i += 2)
        (void)terrainHeightAtSample(heights, int32_t(samples[i] % 512) - 64,
                                    int32_t(samples[i + 1] % 512) - 64);

    TerrainTileCache cache;
    if (!cache.acquire(&heights, 1.0f, 0.0f, 0.0f))
        return 0;
    cache.beginRay(0, Vec4{float(h[2]), 0.0f, float(h[3]), 0.0f});
    for (uint32_t i = 0; i + 1 < samples.size() && i < 128; i += 2)
    {
        const int32_t x = int32_t(samples[i] % 300) - 20;
        const int32_t z = int32_t(samples[i + 1] % 300) - 20;
        (void)cache.readAt(x, z, int32_t(i % 3) - 1);
        if (tileCount > 0)
        {
            const TerrainTileRecord& t = tiles[i % tileCount];
            (void)cache.smoothRead(x, z, samples[i] & 7, samples[i + 1] & 7, t, int32_t(i & 1));
        }
        if (i % 16 == 0)
            cache.flush();
        if (i % 24 == 0)
            cache.regionChanged(x * 3, z * 3, x, z, int32_t(i % 20) - 2);
    }
    cache.endRay(0);
    cache.flush();
    cache.release();
    return 0;
}
