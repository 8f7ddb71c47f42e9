// Writers of content-store fixtures: catalogs, documents (layout tables, tables of contents,
// manifests) and a native data folder mounted at "/native_data" of a fresh virtual file system.
#pragma once

#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/Guid.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km::testing
{

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes bytesOf(const DbObjectRef& document)
{
    const uint8_t* data = document.data();
    return Bytes(data, data + document.size());
}

// A recognisable 20-byte digest for item n.
inline Sha1Digest digestOf(uint32_t n)
{
    Sha1Digest digest{};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&digest);
    for (uint32_t i = 0; i < 20; ++i)
        bytes[i] = uint8_t((n * 2654435761u) >> (i % 4 * 8)) ^ uint8_t(i * 7);
    bytes[0] = uint8_t(n >> 8);
    bytes[1] = uint8_t(n);
    return digest;
}

struct CatalogEntry
{
    Sha1Digest sha1;
    uint32_t offset;
    uint32_t size;
    uint8_t archive;
};

inline void putLe32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A "cas.cat": 16 header bytes, then 32-byte records.
inline Bytes catalogBytes(const std::vector<CatalogEntry>& entries)
{
    Bytes out(16, 0xCA);
    for (const CatalogEntry& entry : entries)
    {
        const uint8_t* digest = reinterpret_cast<const uint8_t*>(&entry.sha1);
        out.insert(out.end(), digest, digest + 20);
        putLe32(out, entry.offset);
        putLe32(out, entry.size);
        out.push_back(entry.archive);
        out.insert(out.end(), {0xEE, 0xEE, 0xEE});
    }
    return out;
}

inline Guid guidOf(uint32_t n)
{
    Guid id{};
    id.data1 = 0x10000000u + n;
    id.data2 = uint16_t(n);
    id.data3 = 0xBEEF;
    for (int i = 0; i < 8; ++i)
        id.data4[i] = uint8_t(n + i);
    return id;
}

inline std::string guidText(const Guid& id)
{
    char text[40];
    Guid::toString(id, text);
    return text;
}

// Builds a list of objects, each filled by a function.
using Fill = std::function<void(DbObjectBuilder&)>;
inline void appendList(DbObjectBuilder& parent, const char* name, const std::vector<Fill>& fills)
{
    DbObjectBuilder list;
    for (const Fill& fill : fills)
    {
        DbObjectBuilder element;
        fill(element);
        list.appendChild(nullptr, element);
    }
    parent.appendChildArray(name, list);
}

struct LayoutEntry
{
    std::string name;
    bool delta;
    bool same;
};

inline Bytes layoutBytes(const std::vector<LayoutEntry>& entries, int32_t base = 0,
                         int32_t head = 0)
{
    DbObjectBuilder root;
    root.appendInt("base", base);
    root.appendInt("head", head);
    std::vector<Fill> fills;
    for (const LayoutEntry& entry : entries)
    {
        fills.push_back(
            [entry](DbObjectBuilder& b)
            {
                b.appendString("name", entry.name.c_str());
                b.appendBool("delta", entry.delta);
                b.appendBool("same", entry.same);
            });
    }
    appendList(root, "superBundles", fills);
    return bytesOf(root.finish());
}

struct TocBundle
{
    std::string id;
    uint64_t offset;
    uint64_t size;
    bool delta = false;
    bool base = false;
};

struct TocChunk
{
    Guid id;
    uint64_t offset = 0;
    uint64_t size = 0;
    Sha1Digest sha1{};
};

inline Bytes tocBytes(bool cas, const std::vector<TocBundle>& bundles,
                      const std::vector<TocChunk>& chunks)
{
    DbObjectBuilder root;
    root.appendBool("cas", cas);
    std::vector<Fill> fills;
    for (const TocBundle& bundle : bundles)
    {
        fills.push_back(
            [bundle](DbObjectBuilder& b)
            {
                b.appendBool("base", bundle.base);
                b.appendString("id", bundle.id.c_str());
                b.appendLong("offset", int64_t(bundle.offset));
                b.appendLong("size", int64_t(bundle.size));
                b.appendBool("delta", bundle.delta);
            });
    }
    appendList(root, "bundles", fills);
    fills.clear();
    for (const TocChunk& chunk : chunks)
    {
        fills.push_back(
            [chunk, cas](DbObjectBuilder& b)
            {
                b.appendGuid("id", chunk.id);
                if (cas)
                {
                    b.appendSha1("sha1", chunk.sha1);
                    return;
                }
                b.appendLong("offset", int64_t(chunk.offset));
                b.appendLong("size", int64_t(chunk.size));
            });
    }
    appendList(root, "chunks", fills);
    return bytesOf(root.finish());
}

// A temporary host folder mounted at "/native_data" of its own virtual file system.
class NativeData
{
public:
    NativeData() : m_vfs(&g_defaultAllocator), m_root(makeRoot()), m_native(m_root.string().c_str())
    {
        m_vfs.mount(&m_native, "/native_data");
    }
    ~NativeData()
    {
        m_vfs.unmount("/native_data");
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    VirtualFileSystem& vfs() { return m_vfs; }
    std::string path(const std::string& relative) const { return (m_root / relative).string(); }

    void write(const std::string& relative, const Bytes& bytes) const
    {
        const fs::path full = m_root / relative;
        fs::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    static fs::path makeRoot()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::path root = fs::temp_directory_path() /
                        ("km_content_" + std::to_string(Platform::currentProcessId()) + "_" +
                         info->test_suite_name() + "_" + info->name());
        fs::remove_all(root);
        fs::create_directories(root);
        return root;
    }

    VirtualFileSystem m_vfs;
    fs::path m_root;
    NativeFileSystem m_native;
};

// Reads a whole stream (and deletes it); empty when null.
inline Bytes readAll(Stream* stream)
{
    Bytes out;
    if (!stream)
        return out;
    out.resize(size_t(stream->remaining()));
    if (!out.empty() && stream->read(out.data(), out.size()) != 0)
        out.clear();
    delete stream;
    return out;
}

inline Bytes slice(const Bytes& bytes, size_t offset, size_t size)
{
    return Bytes(bytes.begin() + ptrdiff_t(offset), bytes.begin() + ptrdiff_t(offset + size));
}

inline Bytes patternBytes(size_t size, uint8_t seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(seed + i * 31 + (i >> 8));
    return out;
}

} // namespace km::testing
