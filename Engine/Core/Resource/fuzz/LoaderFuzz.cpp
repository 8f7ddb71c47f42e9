// Bundles come from files: whatever a bundle holds, the pipelines load it or fail its request,
// reading and writing nothing outside their buffers, and go on with the next request.
//
// Input: a bundle file, stored as "/bundles/win32/f" in a memory file system and loaded with the
// pipelines stepped inline; resources of "Texture" reach their provider as plain buffers,
// resources of "Sound" (no scattered reading) the compartment side through the retro thread,
// streamed partitions the compartment side in pieces.
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Resource/ResourceLoader.h"
#include "Engine/Core/Stream/Stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

using namespace km;

class DrainingTarget final : public CompartmentLoad
{
public:
    void takeExtraWords(const uint32_t*, uint32_t) override {}
    void announceBundle(const char*) override {}
    void acceptHeader(const BundleView&) override {}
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
    static VirtualFileSystem* vfs = []
    {
        auto* v = new VirtualFileSystem(&g_defaultAllocator);
        v->mount(bundles, "/bundles");
        return v;
    }();
    static DrainingTarget target;
    static AnyProvider provider;
    static ResourceManager* manager = []
    {
        auto* m = new ResourceManager(nullptr, "fuzz");
        m->registerNamedResources(&provider);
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
    return 0;
}
