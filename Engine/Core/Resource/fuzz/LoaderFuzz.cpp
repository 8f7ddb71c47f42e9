// Bundles come from files: whatever a bundle holds, the pipelines load it or fail its request,
// reading and writing nothing outside their buffers, and go on with the next request.
//
// Input: a bundle file, stored as "/bundles/win32/f" in a memory file system and loaded with the
// pipelines stepped inline; resources of "Texture" reach their provider as plain buffers,
// resources of "Sound" (no scattered reading) the compartment side through the retro thread,
// streamed partitions the compartment side in pieces. Each of the bundle's first four chunks is
// read in eight spaced blocks while the bundle loads; then the same bytes are read as a raw and
// as a compressed chunk file, by range.
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Resource/ResourceLoader.h"
#include "Engine/Core/Stream/Stream.h"

#include "Engine/Core/Resource/BundleFormat.h"
#include "Engine/Core/Text/Guid.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace km;

ResourceManager* g_manager = nullptr;
// Where chunk reads land: each read has its own 256 bytes.
alignas(16) uint8_t g_destination[6][256];

class DrainingTarget final : public CompartmentLoad
{
public:
    void takeExtraWords(const uint32_t*, uint32_t) override {}
    void announceBundle(const char*) override {}
    void acceptHeader(const BundleView& view) override
    {
        for (uint32_t i = 0; i < view.chunkCount && i < 4; ++i)
        {
            const BundleChunkRecord& chunk = view.chunks[i];
            const uint32_t from =
                isCompressedChunk(chunk.id) ? chunk.logicalOffset : chunk.rangeStart;
            ReadRange range{g_destination[i], from + (chunk.rangeEnd - chunk.rangeStart) / 3, 16, 8,
                            32};
            uint32_t handle = 0;
            g_manager->requestReadRanges(&handle, chunk.id, 1, &range, 0, 2, nullptr, nullptr);
        }
    }
    bool loadPartition(const char*, Stream& stream, const uint8_t*, bool) override
    {
        drain(stream);
        return true;
    }
    void loadResource(ResourceProvider*, const char*, uint32_t, const uint8_t* meta, Stream& stream,
                      uint32_t, const uint8_t*) override
    {
        sink ^= meta[15];
        drain(stream);
    }
    bool beginStreamedPartition(const char*, uint32_t, const uint8_t*) override { return true; }
    bool feedStreamedPartition(const void* data, uint32_t size) override
    {
        if (size)
            sink ^= static_cast<const uint8_t*>(data)[size - 1];
        return true;
    }
    void endStreamedPartition(bool) override {}
    void setChunkMetadata(const void* data, uint32_t size) override
    {
        if (size)
            sink ^= static_cast<const uint8_t*>(data)[size - 1];
    }
    void startSync(uint32_t) override {}
    bool pollSync(uint32_t) override { return true; }
    void finishSync(uint32_t) override {}
    void bundleEnd() override {}
    void loadEnd() override {}

    void drain(Stream& stream)
    {
        uint8_t block[4096];
        while (uint64_t n = stream.remaining())
        {
            n = n < sizeof block ? n : sizeof block;
            if (stream.read(block, n) != 0)
                break;
            sink ^= block[n - 1];
        }
    }
    uint8_t sink = 0;
};

class AnyProvider final : public ResourceProvider
{
public:
    AnyProvider() : ResourceProvider(0) {}
    void post(const ProviderRequest&) override {}
    const ResourceTypeRecord* typeTable(uint32_t* count) override
    {
        *count = 2;
        return records;
    }
    uint32_t fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                           uint32_t room) override
    {
        return fillPlainBuffers(batch, items, room);
    }
    void finish(const ResourceBatch& batch, const ResourceReadItem* items, uint32_t count,
                ResourceHandle* const*, ResourceObject**) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* bytes = static_cast<const uint8_t*>(items[i].destination);
            if (items[i].size)
                sink ^= bytes[items[i].size - 1];
            batch.allocator->free(items[i].destination);
        }
    }
    ResourceTypeRecord records[2] = {{nullptr, "Texture", 1, 0, 1}, {nullptr, "Sound", 0, 0, 1}};
    uint8_t sink = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemoryFileSystem* bundles = new MemoryFileSystem(&g_defaultAllocator);
    static MemoryFileSystem* chunks = new MemoryFileSystem(&g_defaultAllocator);
    static VirtualFileSystem* vfs = []
    {
        auto* v = new VirtualFileSystem(&g_defaultAllocator);
        v->mount(bundles, "/bundles");
        v->mount(chunks, "/chunks");
        return v;
    }();
    static DrainingTarget target;
    static AnyProvider provider;
    static ResourceManager* manager = []
    {
        auto* m = new ResourceManager(nullptr, "fuzz");
        m->registerNamedResources(&provider);
        g_manager = m;
        return m;
    }();
    static ResourceLoader* loader = new ResourceLoader(
        manager, vfs, [](int32_t, void*) -> CompartmentLoad* { return &target; }, nullptr);
    (void)loader;
    {
        Stream* file = vfs->open(kBcfWriteFile, "/bundles/win32/f");
        if (!file)
            return 0;
        file->write(data, size);
        delete file;
    }
    const char* names[] = {"f"};
    uint32_t handle = 0;
    manager->requestLoad(&handle, 3, names, 1, nullptr, 0, false);
    manager->waitLoad(handle);

    // The same bytes as chunk files: raw (read from the range's first byte) and compressed.
    const uint32_t offset = size > 64 ? uint32_t(data[size - 1]) * 4 : 0;
    for (uint8_t kind = 0; kind < 2; ++kind)
    {
        ChunkId id{};
        id.bytes[0] = 0x5A;
        id.bytes[15] = kind;
        Guid guid;
        std::memcpy(&guid, id.bytes, sizeof guid);
        char text[64];
        Guid::toString(guid, text);
        const std::string path = std::string("/chunks/") + text;
        Stream* file = vfs->open(kBcfWriteFile, path.c_str());
        if (!file)
            return 0;
        file->write(data, size);
        delete file;
        ReadRange range{g_destination[4 + kind], offset, 16, 8, 32};
        uint32_t read = 0;
        manager->requestReadRanges(&read, id, 1, &range, 0, 0, nullptr, nullptr);
        manager->waitUntilLoaded(read);
    }
    return 0;
}
