// Resource compartments read manifests and chunk data from bundles. The input is given to
// setManifest whole, and as a chunk delivery: its first bytes describe up to eight queued reads
// (offset and size, little-endian 32-bit words, all of one chunk) and a bias, the rest is the
// chunk's stream. Neither may read or write outside the input, the manifest copy or the
// destinations.
//
// Input: byte 0 the read count (low 3 bits + 1), byte 1 chooses one record or several, then
// 4 bytes of bias and 8 bytes per read, then the stream.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace km;

namespace
{

class NoProviders final : public ResourceProviderRegistry
{
public:
    Allocator* levelAllocator() override { return &g_defaultAllocator; }
    Allocator* defaultAllocator() override { return &g_defaultAllocator; }
    uint32_t providersOfClass(const void*, ResourceProvider* const**) override { return 0; }
    uint32_t allProviders(ResourceProvider* const**) override { return 0; }
    ResourceProvider* providerOfType(const char*) override { return nullptr; }
    CriticalSection& globalLock() override { return m_lock; }

private:
    CriticalSection m_lock;
};

uint32_t word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NoProviders* registry = new NoProviders;
    static DatabaseManager* manager = new DatabaseManager(nullptr, nullptr, nullptr, 1, false);
    ResourceCompartment compartment(3, ResourceCompartment::kNoParent, manager, registry);

    // The whole input as a manifest, and again with a wanted-hash filter.
    if (size > 0 && size < (1u << 24))
    {
        // Exactly the input's bytes, so any read past them is caught.
        std::vector<uint8_t> copy(data, data + size);
        if (compartment.setManifest(copy.data(), uint32_t(copy.size())))
            for (const ManifestEntry& entry : compartment.manifestEntries())
                DbElement(entry.meta).size();
        const uint32_t wanted[] = {0, 1, 0x12345678u};
        compartment.setWantedHashes(wanted, 3);
        compartment.setManifest(copy.data(), uint32_t(copy.size()));
        compartment.clearWantedHashes();
    }

    // A chunk delivery.
    if (size < 6)
        return 0;
    const uint32_t reads = (data[0] & 7u) + 1;
    const bool several = (data[1] & 1) != 0;
    const uint32_t bias = word(data + 2);
    size_t at = 6;
    std::vector<std::vector<uint8_t>> destinations;
    ChunkId id{};
    id.bytes[0] = 1;
    for (uint32_t i = 0; i < (several ? reads : 1) && at + 8 <= size; ++i, at += 8)
    {
        // Destinations of the record's own size, bounded for the fuzzer's memory.
        const uint32_t readSize = word(data + at + 4) & 0xFFFF;
        destinations.emplace_back(readSize);
        uint32_t handle = 0;
        compartment.addChunkRead(&handle, id, destinations.back().data(), word(data + at),
                                 readSize);
    }
    std::vector<uint8_t> stream(data + at, data + size);
    MemoryInBuffer in(stream.data(), stream.size(), "chunk");
    compartment.deliverChunk(id, in, bias);
    return 0;
}
