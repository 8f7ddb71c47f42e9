// Objects shared by name.
#include "Engine/Core/Resource/NamedResourceTable.h"

#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Text/TextUtil.h"

#include <algorithm>

namespace km
{

NamedResourceTable::Entry* NamedResourceTable::findEntry(uint32_t hash)
{
    Entry* at = std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                                 [](const Entry& e, uint32_t h) { return e.hash < h; });
    return at != m_entries.end() && at->hash == hash ? at : nullptr;
}

ResourceObject* NamedResourceTable::add(const char* name, ResourceObject* object)
{
    if (!name || !object)
        return object;
    const uint32_t hash = hashStringNoCase(name);
    m_lock.lock();
    Entry* at = std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                                 [](const Entry& e, uint32_t h) { return e.hash < h; });
    if (at == m_entries.end() || at->hash != hash)
    {
        object->addRef();
        m_entries.insertOne(at, Entry{hash, object, 1});
    }
    m_lock.unlock();
    return object;
}

ResourceObject* NamedResourceTable::acquire(uint32_t hash)
{
    m_lock.lock();
    Entry* entry = findEntry(hash);
    ResourceObject* object = nullptr;
    if (entry)
    {
        ++entry->useCount;
        object = entry->object;
    }
    m_lock.unlock();
    return object;
}

ResourceObject* NamedResourceTable::acquireByName(const char* name)
{
    return name ? acquire(hashStringNoCase(name)) : nullptr;
}

ResourceObject* NamedResourceTable::find(uint32_t hash)
{
    m_lock.lock();
    Entry* entry = findEntry(hash);
    ResourceObject* object = entry ? entry->object : nullptr;
    m_lock.unlock();
    return object;
}

void NamedResourceTable::release(const uint32_t* sortedHashes, uint32_t count)
{
    Array<ResourceObject*> released;
    m_lock.lock();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_entries.size(); ++i)
    {
        Entry entry = m_entries[i];
        if (std::binary_search(sortedHashes, sortedHashes + count, entry.hash) &&
            --entry.useCount == 0)
        {
            released.pushBack(entry.object);
            continue;
        }
        m_entries[kept++] = entry;
    }
    m_entries.resize(kept);
    if (kept == 0)
    {
        // An emptied table gives its storage back.
        Array<Entry> empty;
        m_entries = empty;
    }
    m_lock.unlock();
    for (ResourceObject* object : released)
        object->release();
}

void NamedResourceTable::releaseAll()
{
    m_lock.lock();
    Array<Entry> entries = m_entries;
    Array<Entry> empty;
    m_entries = empty;
    m_lock.unlock();
    for (const Entry& entry : entries)
        entry.object->release();
}

uint32_t NamedResourceTable::size()
{
    m_lock.lock();
    const uint32_t n = m_entries.size();
    m_lock.unlock();
    return n;
}

} // namespace km
