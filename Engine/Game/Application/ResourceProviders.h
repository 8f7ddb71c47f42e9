// The game's resource providers and their registration with the resource manager at start-up,
// in a fixed order: physics data and ragdolls, raw file data, the attribute database, the load
// grids of spatial streaming. Terrain, decals and debug resources, the animation toolkit and the
// UI's player view have no providers yet. After the providers the five terrain object factories
// are installed (client mode: terrain server mode off).
//
// RawFileData is a file's bytes held as one resource: the loader reads each resource into a
// buffer of the request's allocator (size rounded up to 16, alignment 16) and the object then
// owns that buffer.
#pragma once

#include "Engine/Core/Partition/ResourceCompartment.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;
class StreamLoaderBase;
namespace Attrib
{
class AttribProvider;
}
class HavokPhysicsDataLoader;
class LoadGridLoader;
class RagdollResourceLoader;

class RawFileData final : public ResourceObject
{
public:
    // A new object (alignment 16) from allocator holding buffer and size with a reference count
    // of 0, or null when the allocation fails.
    static RawFileData* create(Allocator& allocator, void* buffer, uint32_t size);
    void addRef() override;
    // Frees the buffer and the object on their allocator at the last reference.
    void release() override;

    const void* data() const { return m_buffer; }
    uint32_t size() const { return m_size; }
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    RawFileData(Allocator& allocator, void* buffer, uint32_t size)
        : m_allocator(&allocator), m_buffer(buffer), m_size(size)
    {
    }
    std::atomic<uint32_t> m_refCount{0};
    Allocator* m_allocator;
    void* m_buffer;
    uint32_t m_size;
};

class RawFileDataProvider final : public ResourceProvider
{
public:
    RawFileDataProvider() : ResourceProvider(0) {}
    void post(const ProviderRequest& request) override;
    // The one type "RawFileData".
    const ResourceTypeRecord* typeTable(uint32_t* count) override;
    // One item per resource (index, 0, size, a buffer of the size rounded up to 16); a resource
    // whose buffer cannot be had is skipped. Answers the item count (at most room).
    uint32_t fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                           uint32_t room) override;
    // One RawFileData per read item in order (null for a skipped one or a failed allocation).
    void finish(const ResourceBatch& batch, const ResourceReadItem* items, uint32_t itemCount,
                ResourceHandle* const* entries, ResourceObject** out) override;
};

// Where the providers go; the production registrar is the resource manager.
class ResourceProviderRegistrar
{
public:
    virtual void registerProvider(ResourceProvider& provider) = 0;
    virtual void registerLoader(StreamLoaderBase& loader) = 0;

protected:
    ~ResourceProviderRegistrar() = default;
};

// Registers with ResourceManager::instance() (nothing when there is none).
class ResourceManagerRegistrar final : public ResourceProviderRegistrar
{
public:
    void registerProvider(ResourceProvider& provider) override;
    void registerLoader(StreamLoaderBase& loader) override;
};

// The providers the application owns for its lifetime.
class GameResourceProviders
{
public:
    GameResourceProviders();
    ~GameResourceProviders();
    GameResourceProviders(const GameResourceProviders&) = delete;
    GameResourceProviders& operator=(const GameResourceProviders&) = delete;

    // Registers the providers in order, sets the terrain's server mode off and installs the five
    // terrain object factories.
    void registerAll(ResourceProviderRegistrar& registrar);
    // Releases the installed terrain factories.
    void releaseTerrainFactories();

    HavokPhysicsDataLoader& physicsData() { return *m_physicsData; }
    RagdollResourceLoader& ragdolls() { return *m_ragdolls; }
    RawFileDataProvider& rawFileData() { return *m_rawFileData; }
    Attrib::AttribProvider& attributes() { return *m_attributes; }
    LoadGridLoader& loadGrids() { return *m_loadGrids; }

private:
    HavokPhysicsDataLoader* m_physicsData;
    RagdollResourceLoader* m_ragdolls;
    RawFileDataProvider* m_rawFileData;
    Attrib::AttribProvider* m_attributes;
    LoadGridLoader* m_loadGrids;
};

} // namespace km
