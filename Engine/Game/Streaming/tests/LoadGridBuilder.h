// Writes load-grid files byte for byte (84-byte header, then the data block) for the tests.
#pragma once

#include "Engine/Game/Streaming/LoadGridResource.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace km::test
{

struct GridArea
{
    float centreX = 0, centreZ = 0;
    std::vector<float> points; // x, z pairs
};

struct LoadGridBuilder
{
    uint32_t header[kLoadGridHeaderWords] = {};
    std::vector<LoadGridEntry> entries;
    std::vector<uint32_t> listStarts;
    std::vector<uint16_t> listItems;
    std::vector<uint16_t> blocks;
    std::vector<uint16_t> cells;
    std::string names;          // zero-terminated names back to back
    std::vector<uint8_t> areas; // area records back to back

    LoadGridBuilder()
    {
        header[LoadGridResource::Usable] = 1;
        setFloat(LoadGridResource::InverseCellSize, 1.0f);
    }
    void setFloat(uint32_t word, float f) { std::memcpy(&header[word], &f, 4); }

    uint32_t addName(const std::string& name)
    {
        const uint32_t at = uint32_t(names.size());
        names += name;
        names.push_back('\0');
        return at;
    }
    uint16_t addArea(const GridArea& area)
    {
        const uint16_t at = uint16_t(areas.size());
        auto put = [&](float f)
        {
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            areas.insert(areas.end(), b, b + 4);
        };
        put(area.centreX);
        put(area.centreZ);
        for (float f : area.points)
            put(f);
        return at;
    }
    // An entry with an optional area (empty points: no area).
    uint32_t addEntry(uint32_t kind, const std::string& name, uint8_t lod, const GridArea* area)
    {
        const uint32_t nameAt = addName(name);
        if (area)
            entries.push_back(LoadGridEntry::make(
                kind, nameAt, lod, uint8_t(area->points.size() / 2 + 1), addArea(*area)));
        else
            entries.push_back(LoadGridEntry::make(kind, nameAt, lod, 0, 0xFFFF));
        return uint32_t(entries.size() - 1);
    }
    // A cell list of (entry, streamed, complete) items; answers its list-start index.
    uint16_t addList(const std::vector<std::tuple<uint32_t, bool, bool>>& items)
    {
        listStarts.push_back(uint32_t(listItems.size()));
        for (size_t i = 0; i < items.size(); ++i)
        {
            auto [e, streamed, complete] = items[i];
            uint16_t v = uint16_t(e);
            if (streamed)
                v |= kLoadGridItemStreamed;
            if (complete)
                v |= kLoadGridItemComplete;
            if (i + 1 == items.size())
                v |= kLoadGridItemLast;
            listItems.push_back(v);
        }
        return uint16_t(listStarts.size() - 1);
    }

    std::vector<uint8_t> build()
    {
        std::vector<uint8_t> block;
        auto append = [&](const void* p, size_t n)
        {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            block.insert(block.end(), b, b + n);
        };
        append(entries.data(), entries.size() * 8);
        append(listStarts.data(), listStarts.size() * 4);
        append(listItems.data(), listItems.size() * 2);
        append(blocks.data(), blocks.size() * 2);
        append(cells.data(), cells.size() * 2);
        while (block.size() % 4)
            block.push_back(0);
        header[LoadGridResource::NameTableOffset] = uint32_t(block.size());
        append(names.data(), names.size());
        while (block.size() % 4)
            block.push_back(0);
        header[LoadGridResource::AreaTableOffset] = uint32_t(block.size());
        append(areas.data(), areas.size());
        header[LoadGridResource::BlockSize] = uint32_t(block.size());
        header[LoadGridResource::EntryCount] = uint32_t(entries.size());
        header[LoadGridResource::ListStartCount] = uint32_t(listStarts.size());
        header[LoadGridResource::ListItemCount] = uint32_t(listItems.size());
        header[LoadGridResource::BlockCount] = uint32_t(blocks.size());
        std::vector<uint8_t> file(kLoadGridHeaderSize);
        for (uint32_t i = 0; i < kLoadGridHeaderWords; ++i)
            for (uint32_t b = 0; b < 4; ++b)
                file[i * 4 + b] = uint8_t(header[i] >> (8 * b));
        file.insert(file.end(), block.begin(), block.end());
        return file;
    }
};

} // namespace km::test
