// Generated terrain data for the terrain tests: full-resolution pages, a tile directory over them
// and a material map, all owned by the fixture object.
#pragma once

#include "Engine/Render/Terrain/TerrainCollisionData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace terrain_test
{

// A grid of side x side full-resolution samples in pages of 64 rows, tiles of 64 x 64 samples at
// level 0 (directory shift 6), border 0 and span 64, and a quadtree of depth 1 whose coarse values
// are 7000 + their index.
struct GeneratedHeights
{
    explicit GeneratedHeights(int32_t side, float cacheFraction = 0.25f,
                              uint16_t (*height)(int32_t, int32_t) = &defaultHeight)
    {
        const int32_t tilesPerSide = side / 64;
        pages.resize(size_t(side / 64));
        for (int32_t p = 0; p < side / 64; ++p)
        {
            pages[size_t(p)].resize(size_t(64 * side));
            for (int32_t r = 0; r < 64; ++r)
                for (int32_t x = 0; x < side; ++x)
                    pages[size_t(p)][size_t(r * side + x)] = height(x, p * 64 + r);
            data.m_pages[p] = pages[size_t(p)].data();
        }
        quadtree.resize(64);
        for (size_t i = 0; i < quadtree.size(); ++i)
            quadtree[i] = uint16_t(7000 + i);
        tileSamples.resize(size_t(tilesPerSide * tilesPerSide));
        tiles.resize(size_t(tilesPerSide * tilesPerSide));
        for (int32_t r = 0; r < tilesPerSide; ++r)
        {
            for (int32_t c = 0; c < tilesPerSide; ++c)
            {
                const size_t index = size_t(r * tilesPerSide + c);
                std::vector<uint16_t>& samples = tileSamples[index];
                samples.resize(64 * 64);
                for (int32_t z = 0; z < 64; ++z)
                    for (int32_t x = 0; x < 64; ++x)
                        samples[size_t(z * 64 + x)] = height(c * 64 + x, r * 64 + z);
                km::TerrainTileRecord& tile = tiles[index];
                tile.m_xStart = int16_t(c * 64);
                tile.m_zStart = int16_t(r * 64);
                tile.m_column = uint8_t(c);
                tile.m_row = uint8_t(r);
                tile.m_level = 0;
                tile.m_samples = samples.data();
                tile.m_sampleCount = uint32_t(samples.size());
                tile.m_quadtree = quadtree.data();
                tile.m_quadtreeCount = uint32_t(quadtree.size());
            }
        }
        data.m_worldSize = float(side);
        data.m_heightScale = 0.5f;
        data.m_rowStride = 64;
        data.m_directory.m_shift = 6;
        data.m_directory.m_tilesPerRow = tilesPerSide;
        data.m_directory.m_tiles = tiles.data();
        data.m_directory.m_tileCount = uint32_t(tiles.size());
        data.m_samplesPerRow = side;
        data.m_rowsPerPage = 64;
        data.m_pageCount = side / 64;
        data.m_tileSize = 65;
        data.m_tileSpan = 64;
        data.m_tileBorder = 0;
        data.m_quadtreeDepth = 1;
        data.m_cacheFraction = cacheFraction;
    }
    static uint16_t defaultHeight(int32_t x, int32_t z) { return uint16_t((x * 3 + z * 5) % 1000); }

    km::TerrainHeightData data;
    std::vector<std::vector<uint16_t>> pages;
    std::vector<std::vector<uint16_t>> tileSamples;
    std::vector<km::TerrainTileRecord> tiles;
    std::vector<uint16_t> quadtree;
};

} // namespace terrain_test
