// The two physics resource kinds and their loaders.
//
// HavokPhysicsData: the shapes and constraints of one physics asset. Its data is an engine block
// (relocatable words plus an entry table), our packfile without its fix-up tables, a stretch that
// is skipped, and a fix-up block {u32 L1, u32 L2, local fix-ups (L1 bytes), global fix-ups (L2
// bytes), engine relocation table (u32 offsets into the engine block)}. The packfile and the
// engine block share one 16-aligned allocation (engine block after the packfile, at the next
// multiple of 16); the fix-up block is read into a second one that is freed once loaded.
//
// RagdollResource: a whole packfile (fix-ups appended) whose root holds physics data.
//
// Everything read is outside input and is validated before anything is built: a resource that
// fails is refused (null result, its memory freed) and the rest of the batch is still made.
#pragma once

#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Platform/Physics/Packfile/Packfile.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;

KM_DECLARE_REFLECTION_MODULE(PhysicsWorld)

// Engine block words the loader reads (32-bit word indices).
constexpr uint32_t kEngineBlockEntryCountWord = 10;
constexpr uint32_t kEngineBlockEntryArrayWord = 11;
constexpr uint32_t kEngineBlockMinBytes = 48;
// The value packfileData holds after destruction: a poison value, never a block.
constexpr uintptr_t kDestroyedPackfileData = 0xFFFFFFFFu;

class HavokPhysicsData : public ResourceObject
{
public:
    KM_REFLECTED_STATICS_(HavokPhysicsData, ClassInfo, ClassInfoData)
    virtual ClassInfo* getType() const { return &s_typeInfo; }

    explicit HavokPhysicsData(Allocator* allocator) : m_allocator(allocator) {}
    ~HavokPhysicsData() override;

    void addRef() override { addReference(); }
    void release() override { releaseReference(); }
    // Locked; each answers the new count. The release to 0 destroys and frees the object.
    int32_t addReference();
    int32_t releaseReference();

    const Platform::Physics::Packfile::PackContainer* container() const { return m_root; }

    std::atomic<int32_t> m_refCount{0};
    Allocator* m_allocator;        // owns packfileData (and the engine block in it)
    void* m_engineBlock = nullptr; // relocated; its first word is read by entity creation
    uint32_t m_engineBlockSize = 0;
    void* m_packfileData = nullptr;
    int32_t m_packfileSize = 0; // 0: nothing loaded
    Platform::Physics::Packfile::PackContainer* m_root = nullptr;
    uint32_t* m_entryTable = nullptr;
    uint32_t m_entryCount = 0;
    uint32_t m_flags = 0; // bit 0: bit 25 of the last entry
};

class RagdollResource : public ResourceObject
{
public:
    KM_REFLECTED_STATICS_(RagdollResource, ClassInfo, ClassInfoData)
    virtual ClassInfo* getType() const { return &s_typeInfo; }

    RagdollResource(Allocator* allocator, void* data, int32_t dataSize)
        : m_allocator(allocator), m_data(data), m_dataSize(dataSize)
    {
    }

    void addRef() override { addReference(); }
    void release() override { releaseReference(); }
    int32_t addReference();
    int32_t releaseReference();

    std::atomic<int32_t> m_refCount{0};
    // The first physics data of the packfile (inside m_data), or null.
    Platform::Physics::Packfile::PackPhysicsData* m_physicsData = nullptr;
    Allocator* m_allocator;
    void* m_data;
    int32_t m_dataSize;

private:
    ~RagdollResource() override = default;
    void destroy();
};

// The resource providers of the two kinds: the resource loader asks each for the read items of
// a batch (fillReadItems) and, once their data arrived, for the objects (finish). They take no
// part in the compartments' load passes.
class PhysicsResourceProvider : public ResourceProvider
{
public:
    PhysicsResourceProvider() : ResourceProvider(0) {}
    // Nothing to do for a pass: the provider is done with it at once.
    void post(const ProviderRequest& request) override;
};

class HavokPhysicsDataLoader : public PhysicsResourceProvider
{
public:
    const ResourceTypeRecord* typeTable(uint32_t* count) override;
    uint32_t fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                           uint32_t room) override;
    void finish(const ResourceBatch& batch, const ResourceReadItem* items, uint32_t itemCount,
                ResourceHandle* const* entries, ResourceObject** out) override;
    // An empty physics data object of the allocator.
    ResourceObject* createDefault(Allocator* allocator, const char* type) override;
};

class RagdollResourceLoader : public PhysicsResourceProvider
{
public:
    const ResourceTypeRecord* typeTable(uint32_t* count) override;
    uint32_t fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                           uint32_t room) override;
    void finish(const ResourceBatch& batch, const ResourceReadItem* items, uint32_t itemCount,
                ResourceHandle* const* entries, ResourceObject** out) override;
};

// The physics allocator: where physics data resources live.
Allocator* physicsResourceAllocator();

} // namespace km
