// The export manager and the three load-data handlers of the attribute database. Load data is
// checked before use: a record must be large enough for what it says it holds, and the blocks
// its address words designate must lie inside the vault's bound blocks.
#include "Engine/Core/Attrib/ExportManager.h"

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/Memory.h"
#include "Engine/Core/Attrib/TypeLibrary.h"
#include "Engine/Core/Attrib/Vault.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace km::Attrib
{

void* ExportManager::operator new(size_t bytes)
{
    return allocate(bytes, "Attrib::ExportManager");
}
void ExportManager::operator delete(void* block, size_t bytes)
{
    release(block, bytes);
}

ExportManager::ExportManager(uint32_t capacity) : m_capacity(capacity)
{
    if (capacity > kMaxExportPolicies)
        warning("Attrib::ExportManager does not support reserving or adding more than 254 "
                "policies (%d requested).",
                int(capacity));
    m_policies = static_cast<Policy*>(allocate(size_t(capacity) * sizeof(Policy)));
    if (!m_policies)
        m_capacity = 0;
}

ExportManager::~ExportManager()
{
    release(m_policies, size_t(m_capacity) * sizeof(Policy));
}

bool ExportManager::add(Key kind, ExportHandler* handler)
{
    if (m_count >= m_capacity || m_count >= kMaxExportPolicies)
    {
        warning("Attrib::ExportManager does not support reserving or adding more than 254 "
                "policies (%d requested).",
                int(m_count + 1));
        return false;
    }
    m_policies[m_count++] = Policy{kind, handler};
    m_sorted = false;
    return true;
}

void ExportManager::sort()
{
    std::sort(m_policies, m_policies + m_count,
              [](const Policy& a, const Policy& b) { return a.kind < b.kind; });
    m_sorted = true;
}

ExportHandler* ExportManager::findHandler(Key kind) const
{
    const int32_t i = indexOf(kind);
    return i >= 0 && m_policies[i].kind == kind ? m_policies[i].handler : nullptr;
}

ExportHandler* ExportManager::handlerAt(uint32_t index) const
{
    return index < m_count ? m_policies[index].handler : nullptr;
}

Key ExportManager::kindAt(uint32_t index) const
{
    return index < m_count ? m_policies[index].kind : 0;
}

int32_t ExportManager::indexOf(Key kind) const
{
    const Policy* begin = m_policies;
    const Policy* end = begin + m_count;
    const Policy* found =
        std::lower_bound(begin, end, kind, [](const Policy& p, Key k) { return p.kind < k; });
    return found == end ? -1 : int32_t(found - begin);
}

bool ExportManager::isInUse(Vault& vault) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_policies[i].handler->isInUse(vault))
            return true;
    return false;
}

void ExportManager::releaseCaches(Vault& vault)
{
    for (uint32_t i = 0; i < m_count; ++i)
        m_policies[i].handler->releaseCaches(vault);
}

void ExportManager::releaseAll(Vault& vault, bool flag)
{
    for (uint32_t i = 0; i < m_count; ++i)
        m_policies[i].handler->releaseAll(vault, flag);
}

void ExportManager::relocate(Vault& vault, ptrdiff_t delta, const void* oldAddress, uint32_t size)
{
    const void* oldEnd = static_cast<const uint8_t*>(oldAddress) + size;
    for (uint32_t i = 0; i < m_count; ++i)
        m_policies[i].handler->relocate(vault, delta, oldAddress, size, oldEnd);
}

Key databaseLoadDataKind()
{
    static const Key s_key = hash32("Attrib::DatabaseLoadData");
    return s_key;
}
Key classLoadDataKind()
{
    static const Key s_key = hash32("Attrib::ClassLoadData");
    return s_key;
}
Key collectionLoadDataKind()
{
    static const Key s_key = hash32("Attrib::CollectionLoadData");
    return s_key;
}

namespace
{

// Calls fn(class) for every class of the current database.
template <class Fn> void forEachClass(Fn fn)
{
    Database* db = currentDatabase();
    if (!db)
        return;
    for (Key key = db->firstClassKey(); key; key = db->nextClassKey(key))
        if (Class* cls = db->findClass(key))
            fn(*cls);
}

template <class Fn> void forEachCollection(Class& cls, Fn fn)
{
    for (Key key = cls.firstCollectionKey(); key; key = cls.nextCollectionKey(key))
        if (Collection* c = cls.getCollection(key))
            fn(*c);
}

// The collections a vault exported: its "TofC" pairs when the first dependency has them,
// otherwise every collection the vault owns.
template <class Fn> void forEachVaultCollection(Vault& vault, Fn fn)
{
    uint32_t size = 0;
    const uint8_t* toc = vault.findChunk(0, fourCC("TofC"), &size);
    uint32_t count = 0;
    if (toc && size >= 12)
    {
        std::memcpy(&count, toc + 8, 4);
        const uint32_t room = size >= 16 ? (size - 16) / 8 : 0;
        count = std::min(count, room);
    }
    if (count)
    {
        Database* db = currentDatabase();
        for (uint32_t i = 0; db && i < count; ++i)
        {
            Key keys[2];
            std::memcpy(keys, toc + 16 + 8 * size_t(i), 8);
            Class* cls = db->findClass(keys[0]);
            Collection* c = cls ? cls->getCollection(keys[1]) : nullptr;
            if (c)
                fn(*c);
        }
        return;
    }
    forEachClass(
        [&](Class& cls)
        {
            forEachCollection(cls,
                              [&](Collection& c)
                              {
                                  if (c.owner() == &vault)
                                      fn(c);
                              });
        });
}

class DatabaseHandler final : public ExportHandler
{
public:
    bool claimsBlock(const ExportEntry&) const override { return true; }

    void create(Vault& vault, Key kind, Key key, const void* loadData, uint32_t size) override
    {
        const auto* data = static_cast<const DatabaseLoadData*>(loadData);
        // The default-data block grows to the record's size and is kept until exit: no value
        // of a vault can be larger than a 24-bit block.
        if (size < offsetof(DatabaseLoadData, typeSizes) || data->defaultDataSize > kMaxBlockSize ||
            (size - offsetof(DatabaseLoadData, typeSizes)) / 4 < data->typeCount ||
            (data->typeCount && !vault.holdsNames(data->typeNames.get(), data->typeCount)))
        {
            warning("Attrib database record %08x%08x is malformed.", 0u, key);
            return;
        }
        // One database is current at a time; a second would replace it and leave it unowned.
        if (currentDatabase())
        {
            warning("Attrib database record %08x%08x ignored: a database is loaded.", 0u, key);
            return;
        }
        const int32_t index = vault.exports().indexOf(kind);
        auto* db = new Database(*data);
        if (!db)
            return;
        if (!vault.recordExport(key, db, uint8_t(index), 0))
        {
            delete db;
            return;
        }
        vault.addReference();
    }
    bool isInUse(Vault&) const override { return false; }
    bool hasContent(Vault& vault, Key, Key key) const override
    {
        auto* db = static_cast<Database*>(vault.exportedObject(key));
        return db && db->classCount() > 0;
    }
    void releaseCaches(Vault&) override {}
    void beforeUnload(Vault&, Key, Key) override {}
    void releaseAll(Vault&, bool) override {}
    void release(Vault& vault, Key, Key key, bool) override
    {
        if (Database* db = currentDatabase())
            db->flush();
        if (!vault.exportedObject(key))
            return;
        vault.clearExport(key);
        setDestroyPending();
        vault.releaseReference();
    }
    void relocate(Vault&, ptrdiff_t, const void*, uint32_t, const void*) override {}
};

class ClassHandler final : public ExportHandler
{
public:
    bool claimsBlock(const ExportEntry&) const override { return false; }

    void create(Vault& vault, Key, Key, const void* loadData, uint32_t size) override
    {
        Database* db = currentDatabase();
        const auto* data = static_cast<const ClassLoadData*>(loadData);
        // Key 0 names nothing: such a class could not be found, walked or released.
        if (!db || size < sizeof(ClassLoadData))
            return;
        if (data->key == 0)
        {
            warning("Attrib class record with key 0 ignored.");
            return;
        }
        if (db->findClass(data->key))
            return;
        const uint32_t definitions = data->definitionCount & 0xffff;
        const Definition* table = data->definitions.get();
        if (definitions && (!vault.holds(table, size_t(definitions) * sizeof(Definition)) ||
                            reinterpret_cast<uintptr_t>(table) % alignof(Definition)))
        {
            warning("Attrib class %08x%08x: definitions lie outside the vault.", 0u, data->key);
            return;
        }
        uint8_t* staticData = nullptr;
        uint32_t staticSize = 0;
        const uint8_t* source = data->staticData.get();
        if (source && data->staticDataSize)
        {
            if (!vault.holds(source, data->staticDataSize))
            {
                warning("Attrib class %08x%08x: static data lies outside the vault.", 0u,
                        data->key);
                return;
            }
            if (DefaultDataBlock* block = findDefaultDataBlock(data->key))
            {
                staticSize = std::min(data->staticDataSize, block->size);
                std::memcpy(block->block, source, staticSize);
                staticData = block->block;
            }
        }
        new Class(*data, &vault, staticData, staticSize);
    }
    bool isInUse(Vault& vault) const override
    {
        bool used = false;
        forEachClass(
            [&](Class& cls)
            {
                if (cls.owner() == &vault && cls.referenceCount() > 1)
                    used = true;
            });
        return used;
    }
    bool hasContent(Vault&, Key, Key) const override { return false; }
    void releaseCaches(Vault&) override
    {
        Database* db = currentDatabase();
        forEachClass(
            [&](Class& cls)
            {
                if (!findDefaultDataBlock(cls.key()) || !cls.staticData())
                    return;
                for (Key k = cls.firstDefinitionKey(); k; k = cls.nextDefinitionKey(k))
                {
                    const Definition* d = cls.findDefinition(k);
                    if (!d || !(d->flags & kDefinitionStatic))
                        continue;
                    const TypeRecord& type = db->typeByKey(d->typeKey);
                    if (!type.releasesReferences() || uint32_t(d->offset) + 8 > cls.staticSize())
                        continue;
                    uint8_t* value = cls.staticData() + d->offset;
                    if (d->flags & kDefinitionArray)
                    {
                        auto* array = reinterpret_cast<AttributeArray*>(value);
                        for (uint32_t i = 0; i < array->count; ++i)
                        {
                            const size_t end =
                                size_t(d->offset) + 16 + size_t(i + 1) * array->elementSize;
                            if (end > cls.staticSize())
                                break;
                            type.handler->releaseReferences(array->element(i));
                        }
                    }
                    else
                    {
                        type.handler->releaseReferences(value);
                    }
                }
            });
    }
    void beforeUnload(Vault&, Key, Key) override {}
    void releaseAll(Vault& vault, bool) override
    {
        forEachClass(
            [&](Class& cls)
            {
                if (cls.owner() == &vault)
                    cls.releaseReference();
            });
    }
    void release(Vault&, Key, Key, bool) override {}
    void relocate(Vault& vault, ptrdiff_t delta, const void* oldAddress, uint32_t,
                  const void* oldEnd) override
    {
        forEachClass([&](Class& cls) { cls.relocate(delta, oldAddress, oldEnd, &vault); });
    }
};

class CollectionHandler final : public ExportHandler
{
public:
    bool claimsBlock(const ExportEntry&) const override { return false; }

    void create(Vault& vault, Key, Key, const void* loadData, uint32_t size) override
    {
        Database* db = currentDatabase();
        const auto* data = static_cast<const CollectionLoadData*>(loadData);
        if (!db || size < sizeof(CollectionLoadData))
            return;
        if (data->key == 0)
        {
            warning("Attrib collection record with key 0 ignored.");
            return;
        }
        const uint64_t needed = sizeof(CollectionLoadData) + 4 * uint64_t(data->typeKeyCount) +
                                sizeof(CollectionLoadEntry) * uint64_t(data->entryCount);
        if (needed > size)
        {
            warning("Attrib collection %08x%08x: entries leave the record.", 0u, data->key);
            return;
        }
        Class* cls = db->findClass(data->classKey);
        if (!cls || cls->getCollection(data->key))
            return;
        const uint8_t* layout = data->layout.get();
        if (cls->layoutSize() &&
            (!vault.holds(layout, cls->layoutSize()) || reinterpret_cast<uintptr_t>(layout) % 4))
        {
            warning("Attrib collection %08x%08x: layout lies outside the vault.", 0u, data->key);
            return;
        }
        new Collection(*data, &vault);
    }
    bool isInUse(Vault& vault) const override
    {
        bool used = false;
        forEachVaultCollection(vault,
                               [&](Collection& c)
                               {
                                   if (c.referenceCount() > 1)
                                       used = true;
                               });
        return used;
    }
    bool hasContent(Vault&, Key, Key) const override { return false; }
    void releaseCaches(Vault& vault) override
    {
        forEachVaultCollection(vault, [](Collection& c) { c.releaseReferences(); });
    }
    void beforeUnload(Vault&, Key, Key) override {}
    void releaseAll(Vault& vault, bool flag) override
    {
        if (flag)
        {
            forEachVaultCollection(vault,
                                   [](Collection& c)
                                   {
                                       c.releaseReferences();
                                       c.releaseReference();
                                   });
            return;
        }
        forEachClass(
            [&](Class& cls)
            {
                forEachCollection(cls,
                                  [&](Collection& c)
                                  {
                                      c.releaseReferences();
                                      if (c.owner() == &vault)
                                          c.releaseReference();
                                  });
            });
    }
    void release(Vault&, Key, Key, bool) override {}
    void relocate(Vault& vault, ptrdiff_t delta, const void* oldAddress, uint32_t,
                  const void* oldEnd) override
    {
        forEachVaultCollection(vault,
                               [&](Collection& c) { c.relocate(delta, oldAddress, oldEnd); });
    }
};

struct Handlers
{
    DatabaseHandler database;
    ClassHandler cls;
    CollectionHandler collection;
};

ExportManager* g_manager = nullptr;
Handlers* g_handlers = nullptr;

} // namespace

ExportManager& exportManager()
{
    if (!g_manager)
    {
        g_manager = new ExportManager(16);
        void* memory = allocate(sizeof(Handlers), "Attrib::ExportHandlers");
        g_handlers = new (memory) Handlers();
        g_manager->add(databaseLoadDataKind(), &g_handlers->database);
        g_manager->add(classLoadDataKind(), &g_handlers->cls);
        g_manager->add(collectionLoadDataKind(), &g_handlers->collection);
        g_manager->sort();
    }
    return *g_manager;
}

void destroyExportManager()
{
    delete g_manager;
    g_manager = nullptr;
    if (g_handlers)
    {
        g_handlers->~Handlers();
        release(g_handlers, sizeof(Handlers));
        g_handlers = nullptr;
    }
}

} // namespace km::Attrib
