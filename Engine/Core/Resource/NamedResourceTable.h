// Loaded objects shared by name (the texture and mesh managers keep one per kind): entries of
// (lower-case name hash, object, use count) kept sorted by hash, under the table's lock. The
// table holds one reference on each object from add until its use count reaches 0.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Thread/Sync.h"

#include <cstdint>

namespace km
{

class ResourceObject;

class NamedResourceTable
{
public:
    NamedResourceTable() = default;
    ~NamedResourceTable() { releaseAll(); }
    NamedResourceTable(const NamedResourceTable&) = delete;
    NamedResourceTable& operator=(const NamedResourceTable&) = delete;

    // Enters the object under the name's hash with use count 1, taking a reference, and answers
    // it. When the hash is already there nothing changes (no reference is taken).
    ResourceObject* add(const char* name, ResourceObject* object);
    // The object with 1 added to its use count, or null.
    ResourceObject* acquire(uint32_t hash);
    ResourceObject* acquireByName(const char* name);
    // The object without counting, or null.
    ResourceObject* find(uint32_t hash);
    // Lowers the use count of every entry whose hash is in the sorted list; entries that reach 0
    // leave the table and their objects are released, after the lock is let go.
    void release(const uint32_t* sortedHashes, uint32_t count);
    // Releases every object and empties the table.
    void releaseAll();
    uint32_t size();

private:
    struct Entry
    {
        uint32_t hash;
        ResourceObject* object;
        uint32_t useCount;
    };
    Entry* findEntry(uint32_t hash);

    CriticalSection m_lock{"NamedResourceTable"};
    Array<Entry> m_entries;
};

} // namespace km
