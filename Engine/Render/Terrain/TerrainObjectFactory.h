// The terrain object factories: five slots, each holding a reference-counted factory that makes
// one kind of terrain object from a given allocator. Installing a factory releases the one the
// slot held and adds a reference to the new one. The terrain objects themselves are not built
// yet: NullTerrainObjectFactory makes an empty NullTerrainObject that only keeps the factory's
// server-mode flag.
#pragma once

#include <atomic>
#include <cstdint>

namespace km
{

class Allocator;

constexpr uint32_t kTerrainFactorySlotCount = 5;

class TerrainObject
{
public:
    virtual ~TerrainObject() = default;
    bool m_serverMode = false;
};

class NullTerrainObject final : public TerrainObject
{
};

class TerrainObjectFactory
{
public:
    explicit TerrainObjectFactory(bool serverMode) : m_serverMode(serverMode) {}
    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the factory when the last reference goes.
    void release();
    // The factory's object from allocator (alignment 16) with the server-mode flag, or null
    // when the allocation fails.
    virtual TerrainObject* create(Allocator& allocator) = 0;
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }
    bool serverMode() const { return m_serverMode; }

protected:
    virtual ~TerrainObjectFactory() = default;
    // Frees the factory (the objects of this module are made with new).
    virtual void destroy() { delete this; }

private:
    std::atomic<uint32_t> m_refCount{0};
    bool m_serverMode;
};

class NullTerrainObjectFactory final : public TerrainObjectFactory
{
public:
    using TerrainObjectFactory::TerrainObjectFactory;
    TerrainObject* create(Allocator& allocator) override;
};

// Destroys an object made by a factory and frees it on its allocator.
void destroyTerrainObject(Allocator& allocator, TerrainObject* object);

// Installs factory (may be null) in slot, releasing what the slot held; false for a slot out of
// range.
bool installTerrainFactory(uint32_t slot, TerrainObjectFactory* factory);
TerrainObjectFactory* terrainFactory(uint32_t slot);
// Releases every installed factory (at shutdown).
void clearTerrainFactories();

// Whether terrain runs for the server (false in the game client).
void setTerrainServerMode(bool serverMode);
bool terrainServerMode();

} // namespace km
