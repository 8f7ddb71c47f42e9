// The attribute provider: the resource loader of attribute vault resources. A resource's stream
// holds a 16-byte header (vault count, name-table size), one 16-byte entry per vault (image
// size, name offset, main-vault and bind-first flags), the name table and the images back to
// back. Each image is read into a block of the resource's block list; a main vault becomes a
// vault record of the process-wide AttribManager (keyed by the engine name hash of its name),
// and each sub-vault is bound to the dependency of the last main vault read before it whose name
// matches exactly. finishLoading binds the exports of the pending vaults.
//
// Everything here runs on the loading thread, except the manager's creation and destruction,
// which take the "AttribManager" lock. The fixed rooms (4 images per resource, 10 vaults known,
// 10 pending) are never written past: a payload that would exceed them is refused.
#pragma once

#include "Engine/Core/Attrib/Vault.h"
#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Resource/StreamLoader.h"

#include <atomic>
#include <cstdint>

namespace km
{
KM_DECLARE_REFLECTION_MODULE(AttribSys)
}

namespace km::Attrib
{

constexpr uint32_t kMaxImagesPerResource = 4;
constexpr uint32_t kMaxVaults = 10;
constexpr uint32_t kMaxPending = 10;

// The image blocks of one resource (from the vault region), freed when a vault lets one go. The
// list itself comes from the resource's allocator; once its resource is released it lives on
// until the vaults have let go of their blocks.
class AttribBlockList final : public BlockReleaser
{
public:
    explicit AttribBlockList(Allocator* allocator) : m_allocator(allocator) {}
    virtual ~AttribBlockList() = default;

    // False when the four places are taken.
    bool append(void* block);
    // Removes the first equal entry (the others keep their order) and frees the block; a null
    // or unlisted address is ignored.
    void releaseBlock(uint8_t type, Key key, void* address, uint32_t size) override;
    // Marks a listed block as held by a vault (it frees it through releaseBlock).
    void markTaken(void* block);
    // Frees and removes every listed block no vault took.
    void freeUntaken();
    uint32_t count() const { return uint32_t(m_end - m_begin); }
    void* at(uint32_t i) const { return m_begin[i]; }
    // The resource is gone: the list deletes itself once empty (at once when it is).
    void orphan();
    Allocator* allocator() const { return m_allocator; }

private:
    bool remove(void* block);
    Allocator* m_allocator;
    void** m_begin = m_room;
    void** m_end = m_room;
    void** m_capacityEnd = m_room + kMaxImagesPerResource;
    void* m_room[kMaxImagesPerResource] = {};
    bool m_taken[kMaxImagesPerResource] = {};
    bool m_orphaned = false;
};

} // namespace km::Attrib

namespace km
{

// The resource object of an attribute resource: its reference count, allocator and block list.
class AttribSysDataObject final : public ResourceObject
{
    KM_REFLECTED_ROOT_CLASS(AttribSysDataObject)
public:
    AttribSysDataObject(Allocator* allocator, Attrib::AttribBlockList* blocks)
        : m_allocator(allocator), m_blocks(blocks)
    {
    }
    void addRef() override { m_references.fetch_add(1); }
    // At 0 the object is deleted and its block list orphaned (blocks held by vaults stay).
    void release() override;
    uint32_t referenceCount() const { return m_references.load(); }
    Attrib::AttribBlockList* blocks() const { return m_blocks; }

private:
    std::atomic<uint32_t> m_references{0};
    Allocator* m_allocator;
    Attrib::AttribBlockList* m_blocks;
};

} // namespace km

namespace km::Attrib
{

// The engine name hash (5381, then h * 33 XOR each byte; case kept) of a main vault's name.
uint32_t vaultKey(const char* name);

class AttribManager
{
public:
    // Under the "AttribManager" lock: the manager, created when there is none.
    static AttribManager* getOrCreate();
    // The manager or null.
    static AttribManager* instance();
    // Under the lock: forgets the vaults (without unloading them) and deletes the manager; a
    // second call finds none.
    static void destroy();

    // The vault's key, or 0 when refused (no room, a key already known, or an image the vault
    // refuses). The image stays in the block list either way.
    Key loadMainVault(const char* name, void* image, uint32_t size, bool bindFirst,
                      AttribBlockList* blocks);
    // Whether a dependency of the main vault with that key took the image.
    bool loadSubVault(Key mainKey, const char* name, void* image, uint32_t size);
    // Binds the exports of every pending vault in order and empties the list.
    void bindPending();
    // Unloads the vault (without releasing its blocks), drops the manager's reference, forgets it.
    void unloadVault(Key key);

    Vault* findVault(Key key) const;
    uint32_t vaultCount() const { return m_vaultCount; }
    Key vaultKeyAt(uint32_t i) const { return i < m_vaultCount ? m_vaults[i].key : 0; }
    uint32_t pendingCount() const { return m_pendingCount; }
    Vault* pendingAt(uint32_t i) const { return i < m_pendingCount ? m_pending[i] : nullptr; }

    static void* operator new(size_t bytes);
    static void operator delete(void* block, size_t bytes);

private:
    AttribManager() = default;
    struct Node
    {
        Key key;
        Vault* vault;
    };
    Node m_vaults[kMaxVaults] = {};
    uint32_t m_vaultCount = 0;
    Vault* m_pending[kMaxPending] = {};
    uint32_t m_pendingCount = 0;
};

// The stream loader of attribute resources.
class AttribProvider final : public StreamLoaderBase
{
public:
    // Gets or creates the manager.
    AttribProvider();
    ~AttribProvider() override = default;

    // One kind: AttribSysDataObject, under its type's name.
    const ResourceKind* getResourceKinds(uint32_t* count) override;
    // Null for a stream shorter than the header, or a payload that is cut short or exceeds the
    // fixed rooms.
    ResourceObject* createFromStream(Allocator* allocator, uint32_t word0, uint32_t word1,
                                     uint32_t word2, Stream* stream, uint32_t word3) override;
    // Binds the pending vaults.
    void finishLoading(uint32_t word0, uint32_t word1, uint32_t word2) override;

    AttribManager* manager() const { return m_manager; }

private:
    AttribManager* m_manager;
};

} // namespace km::Attrib
