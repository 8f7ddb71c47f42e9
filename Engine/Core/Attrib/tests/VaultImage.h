// Builders of vault images for tests and the vault fuzz target: chunks in order, little-endian
// words, and a recording releaser that keeps every block it is told to free.
#pragma once

#include "Engine/Core/Attrib/ExportManager.h"
#include "Engine/Core/Attrib/Key.h"
#include "Engine/Core/Attrib/Types.h"
#include "Engine/Core/Attrib/Vault.h"
#include "Engine/Core/Attrib/VaultMemory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vaulttest
{

using namespace km::Attrib;

struct Bytes
{
    std::vector<uint8_t> data;
    Bytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& u16(uint16_t v)
    {
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
    Bytes& text(const std::string& s) { return raw(s.c_str(), s.size() + 1); }
    Bytes& pad(size_t to)
    {
        while (data.size() % to)
            data.push_back(0);
        return *this;
    }
    size_t size() const { return data.size(); }
};

struct Fixup
{
    uint32_t offset;
    uint16_t kind;
    uint16_t block;
    uint32_t value;
};

// A vault image assembled chunk by chunk.
struct ImageBuilder
{
    Bytes bytes;
    // Appends a chunk and answers the offset of its body (after the 8-byte header).
    size_t chunk(uint32_t id, const Bytes& body)
    {
        bytes.u32(id).u32(uint32_t(8 + body.size()));
        const size_t at = bytes.size();
        bytes.raw(body.data.data(), body.size());
        return at;
    }
    size_t chunk(uint32_t id, uint32_t size, const Bytes& body)
    {
        bytes.u32(id).u32(size);
        const size_t at = bytes.size();
        bytes.raw(body.data.data(), body.size());
        return at;
    }
    void end() { bytes.u32(fourCC("EndC")).u32(8); }

    static Bytes depN(const std::vector<std::pair<Key, std::string>>& deps)
    {
        Bytes b;
        b.u32(uint32_t(deps.size()));
        for (const auto& d : deps)
            b.u32(d.first);
        uint32_t offset = 0;
        for (const auto& d : deps)
        {
            b.u32(offset);
            offset += uint32_t(d.second.size() + 1);
        }
        for (const auto& d : deps)
            b.text(d.second);
        return b.pad(4);
    }
    static Bytes expN(const std::vector<ExportEntry>& entries)
    {
        Bytes b;
        b.u32(uint32_t(entries.size()));
        for (const auto& e : entries)
            b.u32(e.key).u32(e.kind).u32(e.size).u32(e.offset);
        return b;
    }
    static Bytes ptrN(const std::vector<Fixup>& fixups)
    {
        Bytes b;
        for (const auto& f : fixups)
            b.u32(f.offset).u16(f.kind).u16(f.block).u32(f.value);
        return b;
    }
};

// A copy of bytes in the vault region (as the provider places images), freed with the Block.
struct Block
{
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    explicit Block(const Bytes& b) : size(uint32_t(b.size()))
    {
        bytes = static_cast<uint8_t*>(vaultAllocator()->alloc(size ? size : 1, 16));
        std::memcpy(bytes, b.data.data(), b.size());
    }
    ~Block() { vaultAllocator()->free(bytes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* data() { return bytes; }
    int32_t word(size_t at)
    {
        int32_t v;
        std::memcpy(&v, data() + at, 4);
        return v;
    }
    const uint8_t* target(size_t at) { return word(at) ? data() + at + word(at) : nullptr; }
};

struct Released
{
    uint8_t type;
    Key key;
    void* address;
    uint32_t size;
};

struct RecordingReleaser final : BlockReleaser
{
    std::vector<Released> released;
    void releaseBlock(uint8_t type, Key key, void* address, uint32_t size) override
    {
        released.push_back({type, key, address, size});
    }
};

// A main vault exporting a database (one type, "int32"), class 0xC1A55 (one layout attribute,
// 4-byte layout) and two collections; the sub-vault holds the names, definitions and layouts, and
// optionally a "TofC" listing only the first collection.
struct DatabaseVault
{
    static constexpr Key kDatabase = 0xDA7Au, kClass = 0xC1A55u, kFirst = 0xF1u, kSecond = 0xF2u;
    ImageBuilder main;
    ImageBuilder sub;
    size_t layoutAt = 0, defsAt = 0;

    size_t staticAt = 0;

    // staticBytes: static data of the class (bytes 1, 2, 3, ...) placed in the sub-vault.
    explicit DatabaseVault(bool tableOfContents, Key classKind = classLoadDataKind(),
                           uint32_t staticBytes = 0)
    {
        Bytes subData;
        subData.text("int32").pad(8); // names at 8
        subData.u32(0x5EED).u32(km::Attrib::hash32("int32")).u16(0).u16(4).u16(0);
        subData.data.push_back(kDefinitionInLayout); // defs at 16
        subData.data.push_back(0);
        subData.u32(41).u32(42); // layouts at 32, 36
        for (uint32_t i = 0; i < staticBytes; ++i)
            subData.data.push_back(uint8_t(i + 1)); // static data at 40
        subData.pad(4);
        const size_t subBody = sub.chunk(fourCC("Data"), subData);
        staticAt = subBody + 32;
        defsAt = subBody + 8;
        layoutAt = subBody + 24;
        if (tableOfContents)
            sub.chunk(fourCC("TofC"), Bytes().u32(1).u32(0).u32(kClass).u32(kFirst));
        sub.end();

        Bytes data;
        data.u32(4).u32(64).u32(1).u32(0).u32(4);                      // database at 0 (20)
        data.u32(kClass).u32(2).u32(1).u32(0).u32(staticBytes).u32(0); // class at 20 (32)
        data.u16(4).u16(0).u16(0).u16(4);
        data.u32(kFirst).u32(kClass).u32(0).u32(0).u32(0).u32(0); // collection at 52
        data.u16(0).u16(0).u32(0);
        data.u32(kSecond).u32(kClass).u32(0).u32(0).u32(0).u32(0); // collection at 84
        data.u16(0).u16(0).u32(0);
        const uint32_t body = uint32_t(main.chunk(fourCC("Data"), data));
        main.chunk(fourCC("DepN"), ImageBuilder::depN({{0x1000, "main"}, {0x2000, "Sub"}}));
        main.chunk(fourCC("ExpN"),
                   ImageBuilder::expN({{kDatabase, databaseLoadDataKind(), 20, body},
                                       {kClass, classKind, 32, body + 20},
                                       {kFirst, collectionLoadDataKind(), 32, body + 52},
                                       {kSecond, collectionLoadDataKind(), 32, body + 84}}));
        std::vector<Fixup> fixups = {{0, 2, 0, 0},
                                     {body + 12, 3, 1, uint32_t(subBody)},
                                     {body + 20 + 12, 3, 1, uint32_t(defsAt)},
                                     {body + 52 + 28, 3, 1, uint32_t(layoutAt)},
                                     {body + 84 + 28, 3, 1, uint32_t(layoutAt + 4)}};
        if (staticBytes)
            fixups.push_back({body + 20 + 20, 3, 1, uint32_t(staticAt)});
        main.chunk(fourCC("PtrN"), ImageBuilder::ptrN(fixups));
        main.end();
    }
};

} // namespace vaulttest
