// Values that name collections: a collection key with a cached collection pointer, and the
// collection reference (class key, collection key, cached pointer) of reflected data. The cached
// pointer holds one reference on the collection.
#pragma once

#include "Engine/Core/Attrib/Key.h"

namespace km::Attrib
{

class Class;
class Collection;

// Drops one reference: a collection whose count reaches 0 is queued for the database's flush.
void releaseCollection(Collection* collection);

struct CollectionKeyValue
{
    Key key = 0;
    Collection* cached = nullptr;
};

// The collection a key value names within the class of classKey: the cached collection when there
// is one; otherwise the class's collection by the value's key, cached with one reference. A value
// that finds nothing (or a 0 key) stays uncached, so the next resolution looks again.
Collection* resolveCollectionKeyValue(CollectionKeyValue& value, Key classKey);

class CollectionReference
{
public:
    CollectionReference() = default;
    CollectionReference(Key classKey, Key collectionKey)
        : m_classKey(classKey), m_collectionKey(collectionKey)
    {
    }
    CollectionReference(const CollectionReference& other);
    CollectionReference& operator=(const CollectionReference& other);
    ~CollectionReference() { release(); }

    // Null for a 0 collection key; the cached collection; else the class's collection, cached.
    Collection* resolve();
    // Variants: a 0 collection key allowed (the class's "default" collection) ...
    Collection* getCollectionOrDefault();
    // ... giving null ...
    Collection* findCollection();
    // ... or allowed, with the class's find-or-default.
    Collection* findCollectionOrDefault();
    void setCollection(const Collection* collection);
    void release();

    Key classKey() const { return m_classKey; }
    Key collectionKey() const { return m_collectionKey; }
    Collection* cached() const { return m_cached; }

private:
    enum class Lookup
    {
        Get,
        GetOrDefault,
        Find,
        FindOrDefault
    };
    Collection* resolveWith(Lookup lookup, bool allowZeroKey);

    Key m_classKey = 0;
    Key m_collectionKey = 0;
    Collection* m_cached = nullptr;
};

} // namespace km::Attrib
