#include "Engine/Core/Attrib/Collection.h"

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/Memory.h"

#include <cstring>

namespace km::Attrib
{

namespace
{
// Slot flags a vault may give an entry: never "owned", which would free vault memory later.
constexpr uint8_t kLoadableSlotFlags =
    kSlotArray | kSlotConstruct | kSlotLayout | kSlotStatic | kSlotInline;
} // namespace

void* Collection::operator new(size_t bytes)
{
    return allocate(bytes, "Attrib::Collection");
}
void Collection::operator delete(void* block, size_t bytes)
{
    release(block, bytes);
}

Collection::Collection(Class* cls, Collection* parent, Key key, uint32_t n)
    : m_parent(parent), m_key(key), m_class(cls ? cls : (parent ? parent->m_class : nullptr))
{
    if (n > 0)
        m_table.resize(n == 1 ? 1 : ((((n - 1) * 21) >> 4) + 3) & ~3u);
    attach(parent);
}

void Collection::attach(Collection* layoutSource)
{
    if (m_class)
    {
        m_class->touch();
        m_class->addCollection(this);
        m_class->addReference();
    }
    if (m_parent)
        m_parent->addReference();
    if (layoutSource)
    {
        layoutSource->releaseReferences();
        m_layout = m_class ? m_class->createLayout(layoutSource->m_layout) : nullptr;
    }
    else
    {
        m_layout = m_class ? m_class->createDefaultLayout() : nullptr;
    }
}

Collection* Collection::clone(Collection& source, Key key)
{
    auto* copy = new Collection(source.m_class, source.m_parent, key, 0);
    if (!copy)
        return nullptr;
    // The constructor built a default layout; a clone starts from the source's values instead.
    if (copy->m_layout && copy->m_class)
    {
        copy->m_class->freeLayout(copy->m_layout);
        source.releaseReferences();
        copy->m_layout = copy->m_class->createLayout(source.m_layout);
    }
    copy->m_table.rotate = source.m_table.rotate;
    for (uint32_t i = source.m_table.firstUsed(); i < source.m_table.size;
         i = source.m_table.nextUsed(i))
    {
        const AttributeSlot& slot = source.m_table.slots[i];
        if (copy->addAttribute(slot.key, source.elementCount(slot, source)))
            copy->copyAttribute(slot.key, source);
    }
    return copy;
}

Collection::Collection(const CollectionLoadData& data, VaultOwner* owner)
    : m_key(data.key), m_owner(owner)
{
    m_table.rotate = uint16_t(data.rotate & 0xff);
    if (data.tableSize)
        m_table.resize(data.tableSize);
    Database* db = currentDatabase();
    m_class = db ? db->findClass(data.classKey) : nullptr;
    m_layout = m_class && m_class->layoutSize() ? data.layout.get() : nullptr;
    if (m_owner)
        m_owner->addReference();
    if (m_class)
    {
        m_class->touch();
        m_class->addCollection(this);
        m_class->addReference();
    }
    if (data.parentKey)
    {
        Collection* parent = m_class ? m_class->getCollection(data.parentKey) : nullptr;
        if (!parent)
        {
            warning("Parent collection %08x%08x not found for collection %08x%08x (class %08x%08x)",
                    0u, data.parentKey, 0u, data.key, 0u, data.classKey);
        }
        else
        {
            if (parent->m_class != m_class)
                warning("Parent's class (%08x%08x) doesn't match child's class (%08x%08x).", 0u,
                        parent->m_class ? parent->m_class->key() : 0u, 0u, data.classKey);
            m_parent = parent;
            m_parent->addReference();
        }
    }
    const Key* typeKeys = data.typeKeys();
    const CollectionLoadEntry* entries = data.entries();
    for (uint32_t i = 0; i < data.entryCount; ++i)
    {
        const CollectionLoadEntry& e = entries[i];
        Key typeKey = e.typeKeyIndex < data.typeKeyCount ? typeKeys[e.typeKeyIndex] : 0;
        uint8_t flags = uint8_t(e.flags & kLoadableSlotFlags);
        const Definition* d = m_class ? m_class->findDefinition(e.key) : nullptr;
        // The slot must agree with the class: a defined attribute, the same array form, and a
        // layout or static offset that lies inside its block.
        bool sound = d && typeKey == d->typeKey &&
                     ((flags & kSlotArray) != 0) == ((d->flags & kDefinitionArray) != 0);
        uint32_t valueSize = d ? (d->size > typeOf(typeIndexOf(typeKey)).size()
                                      ? d->size
                                      : typeOf(typeIndexOf(typeKey)).size())
                               : 0;
        if (sound && (flags & kSlotLayout))
            sound =
                m_layout && !((flags & kSlotArray) && (e.data & 3)) &&
                uint64_t(e.data) + ((flags & kSlotArray) ? sizeof(AttributeArray) : valueSize) <=
                    m_class->layoutSize();
        if (sound && (flags & kSlotStatic))
            sound =
                m_class->staticData() != nullptr && !((flags & kSlotArray) && (e.data & 3)) &&
                uint64_t(e.data) + ((flags & kSlotArray) ? sizeof(AttributeArray) : valueSize) <=
                    m_class->staticSize();
        if (sound && (flags & kSlotInline))
            sound = !(flags & (kSlotArray | kSlotLayout | kSlotStatic)) && valueSize <= 4;
        if (!sound)
        {
            warning("Attribute %08x%08x of collection %08x%08x does not match its class.", 0u,
                    e.key, 0u, data.key);
            continue;
        }
        uintptr_t word = e.data;
        if (!(flags & (kSlotLayout | kSlotStatic | kSlotInline)))
            word = reinterpret_cast<uintptr_t>(
                reinterpret_cast<const RelPtr<uint8_t>*>(&e.data)->get());
        m_table.insert(e.key, word, typeIndexOf(typeKey), flags);
    }
    // Layout arrays from the image must stay inside the room their class gives them.
    if (m_layout)
    {
        const AttributeTable& layoutTable = m_class->attributeTable();
        for (uint32_t i = layoutTable.firstUsed(); i < layoutTable.size;
             i = layoutTable.nextUsed(i))
            if ((layoutTable.slots[i].flags & (kSlotLayout | kSlotArray)) ==
                (kSlotLayout | kSlotArray))
                m_class->checkLayoutArray(layoutTable.slots[i], m_layout, m_key);
    }
    bool fromClass = false;
    for (Key k = firstKey(); k != 0; k = nextKey(k, fromClass))
    {
        Found f = lookup(k);
        if (f.in != this)
            continue;
        const TypeRecord& type = typeOf(f.slot->typeIndex);
        void* value = valueAddress(*f.slot, *this);
        if (f.slot->flags & kSlotArray)
        {
            auto* array = static_cast<AttributeArray*>(value);
            array->setTypeIndex(f.slot->typeIndex);
            if ((f.slot->flags & kSlotConstruct) && type.constructs())
                for (uint32_t e = 0; e < array->count; ++e)
                    type.constructValue(array->element(e));
        }
        else if ((f.slot->flags & kSlotConstruct) && type.constructs())
        {
            type.constructValue(value);
        }
    }
}

Collection::~Collection()
{
    if (m_class)
    {
        m_class->touch();
        m_class->removeCollection(this);
        m_class->releaseReference();
    }
    if (m_parent)
        m_parent->releaseReference();
    clearAttributes();
    if (m_owner)
        m_owner->releaseReference();
    else if (m_class && m_layout)
        m_class->freeLayout(m_layout);
    m_table.destroy();
}

bool Collection::tryAcquire()
{
    if (onLoadingThread())
    {
        m_references.fetch_add(1);
        return true;
    }
    uint32_t count = m_references.load();
    while (count != 0)
        if (m_references.compare_exchange_weak(count, count + 1))
            return true;
    return false;
}

void Collection::releaseReference()
{
    if (m_references.fetch_sub(1) == 1)
        if (Database* db = currentDatabase())
            db->deferCollection(this);
}

void* Collection::valueAddress(const AttributeSlot& slot, const Collection& in) const
{
    if (slot.flags & kSlotInline)
        return const_cast<uintptr_t*>(&slot.data);
    if (slot.flags & kSlotLayout)
        return in.m_layout ? in.m_layout + slot.data : nullptr;
    if (slot.flags & kSlotStatic)
        return in.m_class && in.m_class->staticData() ? in.m_class->staticData() + slot.data
                                                      : nullptr;
    return reinterpret_cast<void*>(slot.data);
}

uint32_t Collection::elementCount(const AttributeSlot& slot, const Collection& in) const
{
    if (!slot.used())
        return 0;
    if (!(slot.flags & kSlotArray))
        return 1;
    auto* array = static_cast<AttributeArray*>(valueAddress(slot, in));
    return array ? array->count : 0;
}

uint32_t Collection::elementSize(const AttributeSlot& slot, const Collection& in) const
{
    if (slot.flags & kSlotArray)
    {
        auto* array = static_cast<AttributeArray*>(valueAddress(slot, in));
        return array ? array->elementSize : 0;
    }
    return typeOf(slot.typeIndex).size();
}

Collection::Found Collection::lookup(Key key) const
{
    for (const Collection* c = this; c; c = c->m_parent)
        if (AttributeSlot* slot = c->m_table.findSlot(key))
            return {slot, c};
    if (m_layout && m_class)
        if (AttributeSlot* slot = m_class->attributeTable().findSlot(key))
            return {slot, this};
    return {};
}

void* Collection::getAttribute(Key key, uint32_t index) const
{
    if (m_class)
        m_class->touch();
    Found f = lookup(key);
    if (!f.slot)
        return nullptr;
    void* value = valueAddress(*f.slot, *f.in);
    if (!(f.slot->flags & kSlotArray))
        return value;
    return value ? static_cast<AttributeArray*>(value)->element(index) : nullptr;
}

bool Collection::hasAttribute(Key key) const
{
    return m_table.find(key) < m_table.size ||
           (m_class && m_class->attributeTable().find(key) < m_class->attributeTable().size);
}

bool Collection::addAttribute(Key key, uint32_t n)
{
    if (!m_class)
        return false;
    m_class->touch();
    if (hasAttribute(key))
        return false;
    const Definition* d = m_class->findDefinition(key);
    if (!d)
        return false;
    uint8_t base = (d->flags & kDefinitionConstructs) ? kSlotConstruct : 0;
    uint16_t typeIndex = typeIndexOf(d->typeKey);
    const TypeRecord& type = typeOf(typeIndex);
    void* value = nullptr;
    bool inserted;
    if (d->flags & kDefinitionArray)
    {
        AttributeArray* array = createArray(type, typeIndex, n);
        if (!array)
            return false;
        inserted = m_table.insert(key, reinterpret_cast<uintptr_t>(array), typeIndex,
                                  uint8_t(base | 0x03));
        if (!inserted)
            destroyArray(array, type, true);
        return inserted; // elements were constructed by createArray when the type constructs
    }
    // The definition's size and the type's agree in sound data; the larger one keeps every copy
    // of the type inside the block.
    uint32_t s = d->size > type.size() ? d->size : type.size();
    if (s > 4)
    {
        value = allocate(s, "Attrib::attribute_data");
        if (!value)
            return false;
        inserted = m_table.insert(key, reinterpret_cast<uintptr_t>(value), typeIndex,
                                  uint8_t(base | kSlotOwned));
        if (!inserted)
        {
            release(value, s);
            return false;
        }
        std::memset(value, 0, s);
    }
    else
    {
        inserted = m_table.insert(key, 0, typeIndex, uint8_t(base | kSlotInline));
        if (!inserted)
            return false;
        value = &m_table.findSlot(key)->data;
    }
    if (base & kSlotConstruct)
    {
        if (type.constructs())
            type.constructValue(value);
        else
            std::memset(value, 0, s);
    }
    return true;
}

bool Collection::copyAttribute(Key key, const Collection& source)
{
    if (m_class)
        m_class->touch();
    Found from = source.lookup(key);
    Found to = lookup(key);
    if (!from.slot || !to.slot)
        return false;
    void* src = source.valueAddress(*from.slot, *from.in);
    void* dst = valueAddress(*to.slot, *to.in);
    if (!src || !dst)
        return false;
    const TypeRecord& type = typeOf(to.slot->typeIndex);
    if (!(to.slot->flags & kSlotArray))
    {
        if (to.slot->flags & kSlotConstruct)
            type.copyValue(dst, src);
        else if (dst != src)
        {
            uint32_t n = source.elementSize(*from.slot, *from.in);
            uint32_t room = (to.slot->flags & kSlotInline) ? uint32_t(sizeof(uintptr_t))
                                                           : elementSize(*to.slot, *to.in);
            std::memmove(dst, src, n < room ? n : room);
        }
        return true;
    }
    auto* s = static_cast<AttributeArray*>(src);
    auto* t = static_cast<AttributeArray*>(dst);
    if (!(from.slot->flags & kSlotArray) || s->elementSize != t->elementSize)
        return false; // elements of another shape cannot be written into this array
    uint32_t n = s->count;
    if ((to.slot->flags & kSlotOwned) && t->capacity < n)
    {
        AttributeArray* grown = createArray(type, to.slot->typeIndex, n);
        if (!grown)
            return false;
        for (uint32_t i = 0; i < t->count; ++i)
            grown->writeElement(i, t->element(i), type);
        destroyArray(t, type, true);
        to.slot->data = reinterpret_cast<uintptr_t>(grown);
        t = grown;
    }
    if (t->capacity < n)
        return false;
    t->setCount(n);
    for (uint32_t i = 0; i < n; ++i)
        t->writeElement(i, s->element(i), type);
    return true;
}

void Collection::freeOwnValue(const AttributeSlot& slot, void* value)
{
    const TypeRecord& type = typeOf(slot.typeIndex);
    if (slot.flags & kSlotArray)
    {
        destroyArray(static_cast<AttributeArray*>(value), type, (slot.flags & kSlotOwned) != 0);
        return;
    }
    if (value)
        type.destroyValue(value);
    if (slot.flags & kSlotOwned)
    {
        const Definition* d = m_class ? m_class->findDefinition(slot.key) : nullptr;
        release(value, d && d->size > type.size() ? d->size : type.size());
    }
}

bool Collection::removeAttribute(Key key)
{
    if (m_class)
        m_class->touch();
    Found f = lookup(key);
    if (!f.slot || f.in != this)
        return false;
    void* value = valueAddress(*f.slot, *this);
    const TypeRecord& type = typeOf(f.slot->typeIndex);
    if (!(f.slot->flags & kSlotLayout))
    {
        AttributeSlot copy = *f.slot;
        if (copy.flags & kSlotInline)
        {
            // The value lives in the slot: destroy it before the slot is reused.
            type.destroyValue(value);
            m_table.remove(uint32_t(f.slot - m_table.slots), true);
            return true;
        }
        m_table.remove(uint32_t(f.slot - m_table.slots), true);
        freeOwnValue(copy, value);
        return true;
    }
    if (m_parent)
    {
        Found p = m_parent->lookup(key);
        void* from = p.slot ? m_parent->valueAddress(*p.slot, *p.in) : nullptr;
        if (f.slot->flags & kSlotArray)
        {
            auto* t = static_cast<AttributeArray*>(value);
            auto* s = static_cast<AttributeArray*>(from);
            if (s && t->setCount(s->count))
                for (uint32_t i = 0; i < s->count; ++i)
                    t->writeElement(i, s->element(i), type);
        }
        else if (from)
        {
            type.copyValue(value, from);
        }
        return true;
    }
    if (f.slot->flags & kSlotArray)
        static_cast<AttributeArray*>(value)->setCount(0);
    else
        type.destroyValue(value);
    return true;
}

bool Collection::reserveAttributes(uint32_t n)
{
    return m_table.count >= n || m_table.resize(n);
}

void Collection::clearAttributes()
{
    for (uint32_t i = m_table.firstUsed(); i < m_table.size; i = m_table.nextUsed(i))
    {
        AttributeSlot copy = m_table.slots[i];
        void* value = valueAddress(copy, *this);
        if (copy.flags & kSlotInline)
        {
            typeOf(copy.typeIndex).destroyValue(value);
            m_table.remove(i, false);
            continue;
        }
        m_table.remove(i, false);
        freeOwnValue(copy, value);
    }
    if (!m_class || !m_layout)
        return;
    const AttributeTable& layoutTable = m_class->attributeTable();
    for (uint32_t i = layoutTable.firstUsed(); i < layoutTable.size; i = layoutTable.nextUsed(i))
    {
        const AttributeSlot& slot = layoutTable.slots[i];
        if (!(slot.flags & kSlotLayout))
            continue;
        const TypeRecord& type = typeOf(slot.typeIndex);
        if (!type.destroys())
            continue;
        void* value = m_layout + slot.data;
        if (slot.flags & kSlotArray)
        {
            auto* array = static_cast<AttributeArray*>(value);
            for (uint32_t e = 0; e < array->count; ++e)
                type.destroyValue(array->element(e));
        }
        else
        {
            type.destroyValue(value);
        }
    }
}

void Collection::releaseReferences()
{
    auto visit = [](const TypeRecord& type, void* value, bool array)
    {
        if (!value || !type.releasesReferences())
            return;
        if (array)
        {
            auto* a = static_cast<AttributeArray*>(value);
            for (uint32_t e = 0; e < a->count; ++e)
                type.handler->releaseReferences(a->element(e));
        }
        else
        {
            type.handler->releaseReferences(value);
        }
    };
    bool fromClass = false;
    for (Key k = firstKey(); k != 0; k = nextKey(k, fromClass))
    {
        Found f = lookup(k);
        if (f.in != this)
            continue;
        visit(typeOf(f.slot->typeIndex), valueAddress(*f.slot, *this),
              (f.slot->flags & kSlotArray) != 0);
    }
    if (!m_layout || !m_class)
        return;
    for (Key k = m_class->firstDefinitionKey(); k != 0; k = m_class->nextDefinitionKey(k))
    {
        const Definition* d = m_class->findDefinition(k);
        if ((d->flags & kDefinitionUnlisted) && !(d->flags & kDefinitionStatic) &&
            (d->flags & kDefinitionInLayout))
            visit(typeOf(typeIndexOf(d->typeKey)), m_layout + d->offset,
                  (d->flags & kDefinitionArray) != 0);
    }
}

Key Collection::firstKey() const
{
    uint32_t i = m_table.firstUsed();
    if (i < m_table.size)
        return m_table.slots[i].key;
    if (!m_class)
        return 0;
    const AttributeTable& t = m_class->attributeTable();
    uint32_t j = t.firstUsed();
    return j < t.size ? t.slots[j].key : 0;
}

Key Collection::nextKey(Key key, bool& fromClass) const
{
    const AttributeTable* t = m_class ? &m_class->attributeTable() : nullptr;
    if (!fromClass)
    {
        uint32_t i = m_table.find(key);
        if (i < m_table.size)
        {
            uint32_t n = m_table.nextUsed(i);
            if (n < m_table.size)
                return m_table.slots[n].key;
            fromClass = true;
            if (!t)
                return 0;
            uint32_t j = t->firstUsed();
            return j < t->size ? t->slots[j].key : 0;
        }
        fromClass = true;
    }
    if (!t)
        return 0;
    uint32_t i = t->find(key);
    if (i >= t->size)
        return 0;
    uint32_t n = t->nextUsed(i);
    return n < t->size ? t->slots[n].key : 0;
}

void Collection::setParent(Key key)
{
    Collection* next = m_class ? m_class->getCollection(key) : nullptr;
    for (Collection* c = next; c; c = c->m_parent)
        if (c == this)
            return; // a parent chain must not loop back
    if (next)
        next->addReference();
    if (m_parent)
        m_parent->releaseReference();
    m_parent = next;
}

void Collection::relocate(ptrdiff_t delta, const void* oldBegin, const void* oldEnd)
{
    auto inside = [&](const void* p, bool strict)
    { return strict ? (p > oldBegin && p < oldEnd) : (p >= oldBegin && p < oldEnd); };
    if (m_layout && inside(m_layout, true))
        m_layout += delta;
    for (uint32_t i = m_table.firstUsed(); i < m_table.size; i = m_table.nextUsed(i))
    {
        AttributeSlot& slot = m_table.slots[i];
        if (inside(reinterpret_cast<const void*>(slot.data), false))
            slot.data = uintptr_t(intptr_t(slot.data) + delta);
    }
}

} // namespace km::Attrib
