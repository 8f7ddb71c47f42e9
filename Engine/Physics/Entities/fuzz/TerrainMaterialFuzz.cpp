// The terrain material lookup over maps built from arbitrary bytes: the header picks the map's
// geometry (shift, blocks per row, largest cell, cell size) and each block's first cell, cell
// shift, row count and row offsets; the remaining bytes are the run-length rows. Every answer
// must be a palette record or the default.
#include "Engine/Physics/Entities/TerrainPhysicsEntity.h"
#include "Engine/Render/Terrain/TerrainCollisionData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 32 || size > 4096)
        return 0;
    static char s_records[17];
    TerrainCollisionData map;
    for (int i = 0; i < 16; ++i)
        map.m_palette[i] = (data[0] >> (i % 8)) & 1
                               ? reinterpret_cast<const MaterialContainerPair*>(&s_records[i])
                               : nullptr;
    map.m_defaultMaterial = reinterpret_cast<const MaterialContainerPair*>(&s_records[16]);
    map.m_baseX = float(int8_t(data[1]));
    map.m_baseZ = float(int8_t(data[2]));
    map.m_cellsPerMetre = float(data[3]) / 16.0f;
    map.m_largestCell = int8_t(data[4]) * 4;
    map.m_blockShift = int8_t(data[5]) % 40;
    map.m_blocksPerRow = int8_t(data[6]) % 6;
    const uint32_t blockCount = data[7] % 9;
    std::vector<uint8_t> rows(data + 32, data + size);
    std::vector<TerrainMaterialBlock> blocks(blockCount);
    std::vector<const TerrainMaterialBlock*> table(blockCount + 1, nullptr);
    std::vector<uint16_t> offsets(64);
    for (size_t i = 0; i < offsets.size(); ++i)
        offsets[i] = uint16_t(data[8 + i % 24] * (1 + i % 3));
    for (uint32_t b = 0; b < blockCount; ++b)
    {
        TerrainMaterialBlock& block = blocks[b];
        block.m_firstX = int8_t(data[8 + b]);
        block.m_firstZ = int8_t(data[16 + b]);
        block.m_shift = data[24 + b];
        block.m_rowCount = data[24 + b] % 65;
        block.m_rowOffsets = offsets.data();
        block.m_rowData = rows.data();
        block.m_rowDataSize = uint32_t(rows.size());
        table[b] = (data[0] & (1u << (b % 8))) || b == 0 ? &block : nullptr;
    }
    map.m_blocks = table.data();
    map.m_blockCount = blockCount;
    for (int i = 0; i < 64; ++i)
    {
        const float x = float(int16_t(data[i % 32] << 8 | data[(i * 7) % 32])) / 64.0f;
        const float z = float(int16_t(data[(i * 3) % 32] << 8 | data[(i * 5) % 32])) / 64.0f;
        const MaterialContainerPair* found = terrainMaterialAt(map, x, z);
        const auto* base = reinterpret_cast<const char*>(found);
        if (base < s_records || base > s_records + 16)
            __builtin_trap();
    }
    return 0;
}
