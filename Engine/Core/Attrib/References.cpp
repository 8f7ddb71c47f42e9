#include "Engine/Core/Attrib/References.h"

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"

namespace km::Attrib
{

void releaseCollection(Collection* collection)
{
    if (collection)
        collection->releaseReference();
}

Collection* resolveCollectionKeyValue(CollectionKeyValue& value, Key classKey)
{
    if (value.cached)
        return value.cached;
    if (value.key == 0)
        return nullptr;
    Database* db = currentDatabase();
    Class* cls = classKey && db ? db->findClass(classKey) : nullptr;
    Collection* found = cls ? cls->getCollection(value.key) : nullptr;
    if (found && found->tryAcquire())
        value.cached = found;
    return value.cached;
}

CollectionReference::CollectionReference(const CollectionReference& other)
    : m_classKey(other.m_classKey), m_collectionKey(other.m_collectionKey), m_cached(other.m_cached)
{
    if (m_cached)
        m_cached->addReference();
}

CollectionReference& CollectionReference::operator=(const CollectionReference& other)
{
    if (this == &other)
        return *this;
    if (other.m_cached)
        other.m_cached->addReference();
    release();
    m_classKey = other.m_classKey;
    m_collectionKey = other.m_collectionKey;
    m_cached = other.m_cached;
    return *this;
}

void CollectionReference::release()
{
    Collection* cached = m_cached;
    m_cached = nullptr;
    releaseCollection(cached);
}

void CollectionReference::setCollection(const Collection* collection)
{
    release();
    m_classKey = collection && collection->getClass() ? collection->getClass()->key() : 0;
    m_collectionKey = collection ? collection->key() : 0;
}

Collection* CollectionReference::resolveWith(Lookup lookup, bool allowZeroKey)
{
    if (m_collectionKey == 0 && !allowZeroKey)
        return nullptr;
    if (m_cached)
        return m_cached;
    Database* db = currentDatabase();
    Class* cls = m_classKey && db ? db->findClass(m_classKey) : nullptr;
    if (!cls)
        return nullptr;
    Collection* found = nullptr;
    switch (lookup)
    {
    case Lookup::Get:
        found = cls->getCollection(m_collectionKey);
        break;
    case Lookup::GetOrDefault:
        found = cls->getCollectionOrDefault(m_collectionKey);
        break;
    case Lookup::Find:
        found = cls->findCollection(m_collectionKey);
        break;
    case Lookup::FindOrDefault:
        found = cls->findCollectionOrDefault(m_collectionKey);
        break;
    }
    if (found && found->tryAcquire())
        m_cached = found;
    return m_cached;
}

Collection* CollectionReference::resolve()
{
    return resolveWith(Lookup::Get, false);
}
Collection* CollectionReference::getCollectionOrDefault()
{
    return resolveWith(Lookup::GetOrDefault, true);
}
Collection* CollectionReference::findCollection()
{
    return resolveWith(Lookup::Find, false);
}
Collection* CollectionReference::findCollectionOrDefault()
{
    return resolveWith(Lookup::FindOrDefault, true);
}

} // namespace km::Attrib
