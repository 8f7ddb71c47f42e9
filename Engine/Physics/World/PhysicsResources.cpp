#include "Engine/Physics/World/PhysicsResources.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Services/BlobRelocation.h"
#include "Engine/Physics/Kit/HavokMemory.h"

#include <cstring>
#include <new>

namespace km
{

KM_REFLECTION_MODULE(PhysicsWorld)
KM_CLASS(HavokPhysicsData, HavokPhysicsData, PhysicsWorld)
KM_CLASS(RagdollResource, RagdollResource, PhysicsWorld)

namespace pf = Platform::Physics::Packfile;

namespace
{

// Larger sizes are refused outright: no resource comes near them, and the sums stay in range.
constexpr uint64_t kMaxResourceBytes = 0x40000000u;

uint32_t readWord(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The four metadata words of resource i of the batch.
void metadataWords(const ResourceBatch& batch, uint32_t i, uint32_t (&m)[4])
{
    std::memcpy(m, batch.metadata + uint64_t(i) * 16, 16);
}

uint64_t roundUp16(uint64_t v)
{
    return (v + 15) & ~uint64_t(15);
}

// The kit's thread memory held for a scope.
struct ThreadMemoryScope
{
    ThreadMemoryScope() { acquireHavokThreadMemory(); }
    ~ThreadMemoryScope() { releaseHavokThreadMemory(); }
};

} // namespace

Allocator* physicsResourceAllocator()
{
    return g_havokPhysicsAllocatorRecord.m_allocator;
}

// ---- HavokPhysicsData -------------------------------------------------------------------------

HavokPhysicsData::~HavokPhysicsData()
{
    if (m_packfileSize != 0)
    {
        ThreadMemoryScope memory;
        pf::unloadInPlace(m_packfileData, uint32_t(m_packfileSize));
        m_allocator->free(m_packfileData); // the engine block goes with it
        m_packfileData = reinterpret_cast<void*>(kDestroyedPackfileData);
        m_packfileSize = 0;
    }
}

int32_t HavokPhysicsData::addReference()
{
    return m_refCount.fetch_add(1) + 1;
}

int32_t HavokPhysicsData::releaseReference()
{
    const int32_t count = m_refCount.fetch_sub(1) - 1;
    if (count == 0)
    {
        Allocator* allocator = m_allocator;
        this->~HavokPhysicsData();
        allocator->free(this);
    }
    return count;
}

// ---- RagdollResource --------------------------------------------------------------------------

int32_t RagdollResource::addReference()
{
    return m_refCount.fetch_add(1) + 1;
}

int32_t RagdollResource::releaseReference()
{
    const int32_t count = m_refCount.fetch_sub(1) - 1;
    if (count == 0)
        destroy();
    return count;
}

void RagdollResource::destroy()
{
    Allocator* allocator = m_allocator;
    if (m_data)
    {
        ThreadMemoryScope memory;
        pf::unloadInPlace(m_data, uint32_t(m_dataSize));
        allocator->free(m_data);
        m_data = nullptr;
        m_dataSize = 0;
    }
    releaseHavokSystem();
    this->~RagdollResource();
    allocator->free(this);
}

// ---- PhysicsResourceProvider ------------------------------------------------------------------

void PhysicsResourceProvider::post(const ProviderRequest& request)
{
    if (request.outstanding)
        request.outstanding->fetch_sub(1);
}

// ---- HavokPhysicsDataLoader -------------------------------------------------------------------

const ResourceTypeRecord* HavokPhysicsDataLoader::typeTable(uint32_t* count)
{
    // Scattered reads, three read items per resource.
    static const ResourceTypeRecord s_types[1] = {
        {&HavokPhysicsData::s_typeInfo, nullptr, 1, 0, 3}};
    if (count)
        *count = 1;
    return s_types;
}

uint32_t HavokPhysicsDataLoader::fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                                               uint32_t room)
{
    Allocator* allocator = physicsResourceAllocator();
    uint32_t written = 0;
    // Three items per resource, as many resources as the room holds (the rest get none and so
    // no object).
    for (uint32_t i = 0; i < batch.count && written + 3 <= room; ++i)
    {
        uint32_t m[4];
        metadataWords(batch, i, m);
        const uint64_t a = m[0], p = m[1], s = m[2], f = m[3];
        const uint64_t p16 = roundUp16(p);
        void* d = nullptr;
        void* g = nullptr;
        if (a + p16 != 0 && a + p16 <= kMaxResourceBytes && f != 0 && f <= kMaxResourceBytes &&
            a + p + s + f <= 0xFFFFFFFFu)
        {
            d = allocator->alloc(uint32_t(a + p16), 16);
            g = allocator->alloc(uint32_t(roundUp16(f)), 16);
            if (!d || !g)
            {
                allocator->free(d);
                allocator->free(g);
                d = g = nullptr;
            }
        }
        // A resource without memory gets empty items: nothing is read and it is refused.
        const bool ok = d != nullptr;
        items[written++] = {i, 0, ok ? uint32_t(a) : 0,
                            ok ? static_cast<uint8_t*>(d) + p16 : nullptr};
        items[written++] = {i, uint32_t(a), ok ? uint32_t(p) : 0, d};
        items[written++] = {i, uint32_t(a + p + s), ok ? uint32_t(f) : 0, g};
    }
    return written;
}

namespace
{

// Checks the fix-up block and the engine block, relocates the block and loads the packfile.
// Null when anything is refused (the caller frees the buffers).
HavokPhysicsData* buildPhysicsData(const uint32_t* m, uint8_t* d, uint8_t* g)
{
    const uint32_t a = m[0], p = m[1], f = m[3];
    const uint64_t p16 = roundUp16(p);
    if (f < 8 || a < kEngineBlockMinBytes)
        return nullptr;
    const uint64_t l1 = readWord(g), l2 = readWord(g + 4);
    if (8 + l1 + l2 > f || (l1 + l2) % 4 != 0)
        return nullptr;
    const uint32_t* table = reinterpret_cast<const uint32_t*>(g + 8 + l1 + l2);
    const uint32_t tableBytes = uint32_t(f - 8 - l1 - l2);

    uint8_t* block = d + p16;
    if (!relocateBlob(block, a, table, tableBytes))
        return nullptr;
    const uint32_t entryCount = readWord(block + kEngineBlockEntryCountWord * 4);
    const auto* entries =
        static_cast<const uint8_t*>(relocatedTarget(block, kEngineBlockEntryArrayWord * 4));
    if (entryCount == 0 || !entries || (reinterpret_cast<uintptr_t>(entries) & 3) != 0)
        return nullptr;
    const uint64_t entriesAt = uint64_t(entries - block);
    if (entriesAt + uint64_t(entryCount) * 4 > a)
        return nullptr;

    pf::LoadedPackfile loaded = pf::loadInPlaceWithFixups(d, p, g + 8, uint32_t(l1 + l2));
    if (!loaded.valid())
        return nullptr;
    auto* container = static_cast<pf::PackContainer*>(loaded.findObject(pf::ObjectKind::Container));
    Allocator* allocator = physicsResourceAllocator();
    void* memory = container ? allocator->alloc(sizeof(HavokPhysicsData), 16) : nullptr;
    if (!memory)
    {
        pf::unloadInPlace(d, p);
        return nullptr;
    }
    auto* object = ::new (memory) HavokPhysicsData(allocator);
    object->m_engineBlock = block;
    object->m_engineBlockSize = a;
    object->m_packfileData = d;
    object->m_packfileSize = int32_t(p);
    object->m_root = container;
    object->m_entryTable = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(entries));
    object->m_entryCount = entryCount;
    object->m_flags |= (readWord(entries + (entryCount - 1) * 4) >> 25) & 1;
    return object;
}

} // namespace

void HavokPhysicsDataLoader::finish(const ResourceBatch& batch, const ResourceReadItem* items,
                                    uint32_t itemCount, ResourceHandle* const* entries,
                                    ResourceObject** results)
{
    (void)entries;
    for (uint32_t i = 0; i < batch.count; ++i)
        results[i] = nullptr;
    Allocator* allocator = physicsResourceAllocator();
    ThreadMemoryScope memory; // held across the whole batch
    for (uint32_t k = 0; k + 3 <= itemCount; k += 3)
    {
        const ResourceReadItem& engine = items[k];
        const ResourceReadItem& pack = items[k + 1];
        const ResourceReadItem& fix = items[k + 2];
        const uint32_t index = engine.entry;
        // Only the items fillReadItems wrote are taken; anything else is left alone.
        if (index >= batch.count || pack.entry != index || fix.entry != index ||
            results[index] != nullptr)
            continue;
        uint32_t m[4];
        metadataWords(batch, index, m);
        auto* d = static_cast<uint8_t*>(pack.destination);
        auto* g = static_cast<uint8_t*>(fix.destination);
        if (!d || !g || engine.destination != d + roundUp16(m[1]))
            continue;
        HavokPhysicsData* object = buildPhysicsData(m, d, g);
        allocator->free(g);
        if (!object)
            allocator->free(d);
        results[index] = object;
    }
}

ResourceObject* HavokPhysicsDataLoader::createDefault(Allocator* allocator, const char* type)
{
    (void)type;
    void* memory = allocator->alloc(sizeof(HavokPhysicsData), 16);
    return memory ? ::new (memory) HavokPhysicsData(allocator) : nullptr;
}

// ---- RagdollResourceLoader --------------------------------------------------------------------

const ResourceTypeRecord* RagdollResourceLoader::typeTable(uint32_t* count)
{
    // Scattered reads; a read item count of 0 is read as 1 by the resource loader.
    static const ResourceTypeRecord s_types[1] = {{&RagdollResource::s_typeInfo, nullptr, 1, 0, 0}};
    if (count)
        *count = 1;
    return s_types;
}

uint32_t RagdollResourceLoader::fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                                              uint32_t room)
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < batch.count && written < room; ++i)
    {
        uint32_t m[4];
        metadataWords(batch, i, m);
        const uint32_t size = m[0];
        void* buffer =
            size != 0 && size <= kMaxResourceBytes ? batch.allocator->alloc(size, 16) : nullptr;
        items[written++] = {i, 0, buffer ? size : 0, buffer};
    }
    return written;
}

void RagdollResourceLoader::finish(const ResourceBatch& batch, const ResourceReadItem* items,
                                   uint32_t itemCount, ResourceHandle* const* entries,
                                   ResourceObject** results)
{
    (void)entries;
    for (uint32_t i = 0; i < batch.count; ++i)
        results[i] = nullptr;
    for (uint32_t k = 0; k < itemCount; ++k)
    {
        const ResourceReadItem& r = items[k];
        if (r.entry >= batch.count || results[r.entry] != nullptr || !r.destination)
            continue;
        // Refused data is freed; so is data whose object cannot be had.
        void* memory = batch.allocator->alloc(sizeof(RagdollResource), 16);
        if (!memory)
        {
            batch.allocator->free(r.destination);
            continue;
        }
        acquireHavokSystem(1); // each live ragdoll resource is one user of the kit
        pf::LoadedPackfile loaded;
        {
            ThreadMemoryScope thread;
            loaded = pf::loadInPlace(r.destination, r.size);
        }
        if (!loaded.valid())
        {
            releaseHavokSystem();
            batch.allocator->free(memory);
            batch.allocator->free(r.destination);
            continue;
        }
        auto* object =
            ::new (memory) RagdollResource(batch.allocator, r.destination, int32_t(r.size));
        object->m_physicsData =
            static_cast<pf::PackPhysicsData*>(loaded.findObject(pf::ObjectKind::PhysicsData));
        results[r.entry] = object;
    }
}

} // namespace km
