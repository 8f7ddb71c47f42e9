#include "Engine/Core/Attrib/Resource/AttribResource.h"

#include "Engine/Core/Attrib/ExportManager.h"
#include "Engine/Core/Attrib/Memory.h"
#include "Engine/Core/Attrib/VaultMemory.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Thread/Sync.h"

#include <cstring>
#include <new>

namespace km
{

KM_CLASS(AttribSysDataObject, AttribSysDataObject, AttribSys)

void AttribSysDataObject::release()
{
    if (m_references.fetch_sub(1) != 1)
        return;
    if (m_blocks)
    {
        m_blocks->freeUntaken();
        m_blocks->orphan();
    }
    Allocator* allocator = m_allocator;
    this->~AttribSysDataObject();
    allocator->free(this);
}

} // namespace km

namespace km::Attrib
{

// ---- Block list ---------------------------------------------------------------------------------

bool AttribBlockList::append(void* block)
{
    if (m_end == m_capacityEnd)
        return false;
    m_taken[m_end - m_begin] = false;
    *m_end++ = block;
    return true;
}

bool AttribBlockList::remove(void* block)
{
    for (void** p = m_begin; p != m_end; ++p)
        if (*p == block)
        {
            const size_t i = size_t(p - m_begin);
            const size_t after = size_t(m_end - p) - 1;
            std::memmove(p, p + 1, after * sizeof(void*));
            std::memmove(m_taken + i, m_taken + i + 1, after * sizeof(bool));
            --m_end;
            return true;
        }
    return false;
}

void AttribBlockList::releaseBlock(uint8_t, Key, void* address, uint32_t)
{
    if (!address || !remove(address))
        return;
    vaultAllocator()->free(address);
    if (m_orphaned && m_begin == m_end)
    {
        Allocator* allocator = m_allocator;
        this->~AttribBlockList();
        allocator->free(this);
    }
}

void AttribBlockList::markTaken(void* block)
{
    for (void** p = m_begin; p != m_end; ++p)
        if (*p == block)
            m_taken[p - m_begin] = true;
}

void AttribBlockList::freeUntaken()
{
    for (uint32_t i = 0; i < count();)
    {
        if (m_taken[i])
        {
            ++i;
            continue;
        }
        void* block = m_begin[i];
        remove(block);
        vaultAllocator()->free(block);
    }
}

void AttribBlockList::orphan()
{
    m_orphaned = true;
    if (m_begin == m_end)
    {
        Allocator* allocator = m_allocator;
        this->~AttribBlockList();
        allocator->free(this);
    }
}

// ---- Manager ------------------------------------------------------------------------------------

uint32_t vaultKey(const char* name)
{
    return fieldNameHash(name);
}

namespace
{
AttribManager* g_manager = nullptr;

CriticalSection& managerLock()
{
    static CriticalSection s_lock("AttribManager");
    return s_lock;
}
} // namespace

void* AttribManager::operator new(size_t bytes)
{
    return allocate(bytes, "AttribManager");
}
void AttribManager::operator delete(void* block, size_t bytes)
{
    release(block, bytes);
}

AttribManager* AttribManager::getOrCreate()
{
    CriticalSection& lock = managerLock();
    lock.lock();
    if (!g_manager)
        g_manager = new AttribManager();
    AttribManager* manager = g_manager;
    lock.unlock();
    return manager;
}

AttribManager* AttribManager::instance()
{
    CriticalSection& lock = managerLock();
    lock.lock();
    AttribManager* manager = g_manager;
    lock.unlock();
    return manager;
}

void AttribManager::destroy()
{
    CriticalSection& lock = managerLock();
    lock.lock();
    delete g_manager;
    g_manager = nullptr;
    lock.unlock();
}

Vault* AttribManager::findVault(Key key) const
{
    for (uint32_t i = 0; i < m_vaultCount; ++i)
        if (m_vaults[i].key == key)
            return m_vaults[i].vault;
    return nullptr;
}

Key AttribManager::loadMainVault(const char* name, void* image, uint32_t size, bool bindFirst,
                                 AttribBlockList* blocks)
{
    const Key key = vaultKey(name);
    if (m_vaultCount >= kMaxVaults || m_pendingCount >= kMaxPending || findVault(key))
    {
        warning("Attrib vault \"%s\" refused: no room, or a vault of that name is loaded.", name);
        return 0;
    }
    Vault* vault = Vault::create(exportManager(), image, size, 1, blocks, false);
    if (!vault)
        return 0;
    m_vaults[m_vaultCount++] = Node{key, vault};
    if (bindFirst)
    {
        std::memmove(m_pending + 1, m_pending, m_pendingCount * sizeof(Vault*));
        m_pending[0] = vault;
    }
    else
    {
        m_pending[m_pendingCount] = vault;
    }
    ++m_pendingCount;
    return key;
}

bool AttribManager::loadSubVault(Key mainKey, const char* name, void* image, uint32_t size)
{
    Vault* vault = findVault(mainKey);
    if (!vault)
        return false;
    for (uint32_t i = 0; i < vault->dependencyCount(); ++i)
    {
        // A dependency already bound keeps its image: taking a second would leave the first
        // with no owner.
        if (vault->dependencyKey(i) == 0 || !vault->dependencyBlock(i).empty())
            continue;
        if (std::strcmp(vault->dependencyName(i), name) == 0)
            return vault->bindDependency(i, image, size, 1);
    }
    return false;
}

void AttribManager::bindPending()
{
    for (uint32_t i = 0; i < m_pendingCount; ++i)
        m_pending[i]->bindExports();
    m_pendingCount = 0;
}

void AttribManager::unloadVault(Key key)
{
    for (uint32_t i = 0; i < m_vaultCount; ++i)
    {
        if (m_vaults[i].key != key)
            continue;
        Vault* vault = m_vaults[i].vault;
        // A vault still waiting for its bind leaves the pending list with it.
        for (uint32_t p = 0; p < m_pendingCount; ++p)
            if (m_pending[p] == vault)
            {
                std::memmove(m_pending + p, m_pending + p + 1,
                             (m_pendingCount - p - 1) * sizeof(Vault*));
                --m_pendingCount;
                break;
            }
        m_vaults[i] = m_vaults[--m_vaultCount];
        vault->unload(false, false);
        vault->releaseReference();
        return;
    }
}

// ---- Provider -----------------------------------------------------------------------------------

namespace
{

struct PayloadHeader
{
    uint32_t unused0;
    uint32_t vaultCount;
    uint32_t nameTableSize;
    uint32_t unused1;
};
static_assert(sizeof(PayloadHeader) == 16);

struct PayloadEntry
{
    uint32_t imageSize;
    uint32_t nameOffset;
    uint32_t unused;
    uint16_t mainVault;
    uint16_t bindFirst;
};
static_assert(sizeof(PayloadEntry) == 16);

// A block of the allocator freed when it leaves scope.
struct Scratch
{
    Allocator* allocator;
    void* block = nullptr;
    Scratch(Allocator* a, uint32_t bytes) : allocator(a)
    {
        if (bytes)
            block = a->alloc(bytes, 16);
    }
    ~Scratch()
    {
        if (block)
            allocator->free(block);
    }
};

} // namespace

AttribProvider::AttribProvider() : m_manager(AttribManager::getOrCreate()) {}

const ResourceKind* AttribProvider::getResourceKinds(uint32_t* count)
{
    static const ResourceKind s_kind{&AttribSysDataObject::s_typeInfo, nullptr, {0, 0, 0, 0}};
    if (count)
        *count = 1;
    return &s_kind;
}

ResourceObject* AttribProvider::createFromStream(Allocator* allocator, uint32_t, uint32_t, uint32_t,
                                                 Stream* stream, uint32_t)
{
    if (!allocator || !stream || stream->remaining() < sizeof(PayloadHeader))
        return nullptr;
    PayloadHeader header;
    if (stream->read(&header, sizeof(header)) != 0)
        return nullptr;
    // The fixed rooms are checked before anything is made, and so is the payload's length.
    const uint64_t tableBytes = uint64_t(header.vaultCount) * sizeof(PayloadEntry);
    if (header.vaultCount > kMaxImagesPerResource ||
        tableBytes + header.nameTableSize > stream->remaining())
        return nullptr;
    Scratch entries(allocator, uint32_t(tableBytes));
    Scratch names(allocator, header.nameTableSize + 1);
    if ((tableBytes && !entries.block) || !names.block)
        return nullptr;
    auto* table = static_cast<PayloadEntry*>(entries.block);
    auto* nameTable = static_cast<char*>(names.block);
    if ((tableBytes && stream->read(table, tableBytes) != 0) ||
        (header.nameTableSize && stream->read(nameTable, header.nameTableSize) != 0))
        return nullptr;
    nameTable[header.nameTableSize] = 0; // every name ends inside the table

    uint64_t imageBytes = 0;
    uint32_t mains = 0;
    for (uint32_t i = 0; i < header.vaultCount; ++i)
    {
        if (table[i].nameOffset >= header.nameTableSize)
            return nullptr;
        imageBytes += table[i].imageSize;
        mains += table[i].mainVault ? 1 : 0;
    }
    if (imageBytes > stream->remaining() || m_manager->vaultCount() + mains > kMaxVaults ||
        m_manager->pendingCount() + mains > kMaxPending)
        return nullptr;

    void* objectMemory = allocator->alloc(sizeof(AttribSysDataObject), 16);
    void* listMemory = allocator->alloc(sizeof(AttribBlockList), 16);
    if (!objectMemory || !listMemory)
    {
        allocator->free(objectMemory);
        allocator->free(listMemory);
        return nullptr;
    }
    auto* blocks = new (listMemory) AttribBlockList(allocator);
    auto* object = new (objectMemory) AttribSysDataObject(allocator, blocks);

    Key mainKey = 0;
    for (uint32_t i = 0; i < header.vaultCount; ++i)
    {
        const PayloadEntry& entry = table[i];
        const char* name = nameTable + entry.nameOffset;
        // Images live in the vault region, where every offset between two blocks fits.
        void* image = entry.imageSize ? vaultAllocator()->alloc(entry.imageSize, 16) : nullptr;
        if (!image)
        {
            stream->skip(entry.imageSize);
            if (entry.mainVault)
                mainKey = 0;
            continue;
        }
        if (stream->read(image, entry.imageSize) != 0)
        {
            vaultAllocator()->free(image);
            break;
        }
        blocks->append(image);
        bool taken;
        if (entry.mainVault)
        {
            mainKey = m_manager->loadMainVault(name, image, entry.imageSize, entry.bindFirst != 0,
                                               blocks);
            taken = mainKey != 0;
        }
        else
        {
            taken = m_manager->loadSubVault(mainKey, name, image, entry.imageSize);
        }
        if (taken)
            blocks->markTaken(image);
    }
    return object;
}

void AttribProvider::finishLoading(uint32_t, uint32_t, uint32_t)
{
    m_manager->bindPending();
}

} // namespace km::Attrib
