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
#include "Engine/Core/Resource/ReadBatch.h"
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

class HavokPhysicsDataLoader : public BatchStreamLoader
{
public:
    const ResourceKind* getResourceKinds(uint32_t* count) override;
    uint32_t prepareReads(const ReadBatch& batch, ReadRequest* requests,
                          uint32_t capacity) override;
    void createResources(const ReadBatch& batch, const ReadRequest* requests, uint32_t requestCount,
                         void* extra, ResourceObject** results) override;
    ResourceObject* createEmpty(Allocator* allocator) override;
};

class RagdollResourceLoader : public BatchStreamLoader
{
public:
    const ResourceKind* getResourceKinds(uint32_t* count) override;
    uint32_t prepareReads(const ReadBatch& batch, ReadRequest* requests,
                          uint32_t capacity) override;
    void createResources(const ReadBatch& batch, const ReadRequest* requests, uint32_t requestCount,
                         void* extra, ResourceObject** results) override;
};

// The physics allocator: where physics data resources live.
Allocator* physicsResourceAllocator();

} // namespace km
