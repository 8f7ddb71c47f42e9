#include "Engine/Core/Attrib/Instance.h"

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/References.h"

namespace km::Attrib
{

Collection* findCollection(Key classKey, Key collectionKey)
{
    Database* db = currentDatabase();
    Class* cls = db ? db->findClass(classKey) : nullptr;
    return cls ? cls->getCollection(collectionKey) : nullptr;
}

void checkAttributeType(Key typeKey, const AttributeSlot* slot)
{
    if (typeKey && slot)
        warning("Incorrect type (%08x%08x) being used for attribute %08x%08x.", 0u, typeKey, 0u,
                slot->used() ? slot->key : 0u);
}

// ---- Attribute -----------------------------------------------------------------------------

Key Attribute::typeKey() const
{
    return m_slot ? typeOf(m_slot->typeIndex).key : 0;
}

uint32_t Attribute::elementSize() const
{
    return m_slot && m_in ? m_in->elementSize(*m_slot, *m_in) : 0;
}

uint32_t Attribute::count() const
{
    return m_slot && m_in ? m_in->elementCount(*m_slot, *m_in) : 0;
}

void* Attribute::element(uint32_t i) const
{
    if (!m_slot || !m_in)
        return nullptr;
    void* value = m_in->valueAddress(*m_slot, *m_in);
    if (m_slot->flags & kSlotArray)
        return value ? static_cast<AttributeArray*>(value)->element(i) : nullptr;
    return i == 0 ? value : nullptr;
}

bool Attribute::isInherited() const
{
    if (!m_slot || !m_instance)
        return true;
    return m_in != m_instance->collection() && !(m_slot->flags & kSlotLayout);
}

bool Attribute::isDynamic() const
{
    return m_in && m_in->owner() == nullptr;
}

// ---- Instance ------------------------------------------------------------------------------

Instance::Instance(Collection* collection, uint32_t userWord) : m_userWord(userWord)
{
    take(collection);
}

Instance::Instance(const Instance& other) : m_userWord(other.m_userWord)
{
    take(other.m_collection);
    m_flags = other.m_flags;
}

Instance& Instance::operator=(const Instance& other)
{
    if (this != &other)
    {
        setCollection(other.m_collection);
        m_userWord = other.m_userWord;
        m_flags = other.m_flags;
    }
    return *this;
}

Instance::~Instance()
{
    drop();
}

void Instance::take(Collection* collection)
{
    if (collection && !collection->tryAcquire())
        collection = nullptr; // already queued for deletion on another thread
    m_collection = collection;
    m_layout = collection ? collection->layout() : nullptr;
    m_flags = uint16_t((m_flags & ~kDynamic) | (collection && !collection->owner() ? kDynamic : 0));
}

void Instance::drop()
{
    Collection* old = m_collection;
    m_collection = nullptr;
    m_layout = nullptr;
    releaseCollection(old);
}

void Instance::setCollection(Collection* collection)
{
    if (collection == m_collection)
        return;
    unmodify();
    if (collection == m_collection)
        return;
    if (collection)
        collection->addReference(); // held across the drop, in case the old one is its only holder
    drop();
    take(collection);
    releaseCollection(collection);
}

void Instance::checkCollectionClass(Key actual, Key expected, Key collectionKey)
{
    if (actual != expected)
        warning("Collection %08x%08x of incorrect class (%08x%08x) being used to create instance "
                "of type "
                "%08x%08x",
                0u, collectionKey, 0u, actual, 0u, expected);
}

Key Instance::GenerateUniqueKey(Key classKey, const char* name)
{
    Database* db = currentDatabase();
    if (!db)
        return Attrib::generateUniqueKey(name, nullptr, nullptr);
    return db->coreFunctions().generateUniqueKey(classKey, name);
}

void* Instance::getAttribute(Key key, uint32_t index) const
{
    return m_collection ? m_collection->getAttribute(key, index) : nullptr;
}

Attribute Instance::findAttribute(Key key) const
{
    Attribute a;
    if (!m_collection)
        return a;
    Collection::Found f = m_collection->lookup(key);
    if (!f.slot)
        return a;
    a.m_instance = this;
    a.m_in = f.in;
    a.m_slot = f.slot;
    a.m_value = (f.slot->flags & kSlotArray) ? nullptr : f.in->valueAddress(*f.slot, *f.in);
    return a;
}

bool Instance::tryFindAttribute(Key key, Attribute& out) const
{
    out = findAttribute(key);
    return out.found();
}

bool Instance::hasAttribute(Key key) const
{
    return m_collection && m_collection->hasAttribute(key);
}

Key Instance::getClassKey() const
{
    return m_collection && m_collection->getClass() ? m_collection->getClass()->key() : 0;
}

Key Instance::getCollectionKey() const
{
    return m_collection ? m_collection->key() : 0;
}

Key Instance::getParentKey() const
{
    return m_collection && m_collection->parent() ? m_collection->parent()->key() : 0;
}

bool Instance::modify(Key classKey, Key newKey, uint32_t extra)
{
    if (isDynamic())
        return true;
    Database* db = currentDatabase();
    Class* cls = db ? db->findClass(classKey) : nullptr;
    if (!cls || cls->getCollection(newKey))
        return false;
    uint32_t present = m_collection ? m_collection->table().count : 0;
    Collection* made =
        db->coreFunctions().createCollection(cls, m_collection, newKey, extra + present);
    if (!made)
        return false;
    drop();
    m_collection = made; // the creation's reference is ours
    m_layout = made->layout();
    m_flags |= kDynamic;
    return true;
}

bool Instance::modify(Key newKey, uint32_t extra)
{
    return modify(getClassKey(), newKey, extra);
}

bool Instance::unmodify()
{
    if (!isDynamic() || !m_collection)
        return false;
    Collection* parent = m_collection->parent();
    Collection* dynamic = m_collection;
    m_collection = nullptr;
    if (parent)
        parent->addReference();
    m_collection = parent;
    m_layout = parent ? parent->layout() : nullptr;
    m_flags = uint16_t(m_flags & ~kDynamic);
    if (parent && !parent->owner())
        m_flags |= kDynamic;
    releaseCollection(dynamic);
    return true;
}

bool Instance::addAttribute(Key key, uint32_t count)
{
    return isDynamic() && m_collection && m_collection->addAttribute(key, count);
}

bool Instance::removeAttribute(Key key)
{
    return isDynamic() && m_collection && m_collection->removeAttribute(key);
}

bool Instance::setParent(Key key)
{
    if (!isDynamic() || !m_collection)
        return false;
    m_collection->setParent(key);
    return true;
}

bool Instance::reserve(uint32_t n)
{
    if (!isDynamic() || !m_collection)
        return false;
    uint32_t layoutCount =
        m_collection->getClass() ? m_collection->getClass()->attributeTable().count : 0;
    return m_collection->reserveAttributes(n + layoutCount + m_collection->table().count);
}

void Instance::copyAttributesFrom(const Collection& source, bool recursive)
{
    if (recursive && source.parent())
        copyAttributesFrom(*source.parent(), true);
    Collection& target = *m_collection;
    if (target.getClass() && source.layout() && target.layout() &&
        source.layout() != target.layout())
        target.getClass()->copyLayout(source.layout(), target.layout());
    if (target.table().size < source.table().size && target.table().count < source.table().size)
        target.table().resize(source.table().size);
    bool fromClass = false;
    for (Key k = source.firstKey(); k != 0; k = source.nextKey(k, fromClass))
    {
        Collection::Found f = source.lookup(k);
        if (!f.slot || (f.slot->flags & kSlotLayout))
            continue; // layout values came over with the layout
        if (target.table().find(k) < target.table().size)
            target.removeAttribute(k);
        if (target.addAttribute(k, source.elementCount(*f.slot, *f.in)))
            target.copyAttribute(k, source);
    }
}

bool Instance::flattenParents()
{
    if (!isDynamic() || !m_collection || !m_collection->parent())
        return false;
    Collection* parent = m_collection->parent();
    copyAttributesFrom(*parent, true);
    return true;
}

bool Instance::copyFrom(const Instance& other)
{
    if (!isDynamic() || !m_collection || !other.m_collection || other.m_collection == m_collection)
        return false;
    m_collection->clearAttributes();
    copyAttributesFrom(*other.m_collection, false);
    Collection* otherParent = other.m_collection->parent();
    m_collection->setParent(otherParent ? otherParent->key() : 0);
    return true;
}

} // namespace km::Attrib
