#include "Engine/Core/Attrib/Class.h"

#include "Engine/Core/Attrib/Collection.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/Memory.h"

#include <algorithm>
#include <cstring>

namespace km::Attrib
{

namespace
{
// Whether a definition's value lies inside a block of `bytes` (layout or static data): a vault's
// offsets must not reach past the block they index.
bool fitsIn(const Definition& d, uint32_t elementSize, uint32_t bytes)
{
    uint64_t need = (d.flags & kDefinitionArray)
                        ? uint64_t(elementSize >= 16 ? 16 : 8) + uint64_t(d.capacity) * elementSize
                        : uint64_t(d.size > elementSize ? d.size : elementSize);
    if ((d.flags & kDefinitionArray) && (d.offset & 3))
        return false; // array headers are read as 16-bit words
    return uint64_t(d.offset) + need <= bytes;
}
} // namespace

void* Class::operator new(size_t bytes)
{
    return allocate(bytes, "Attrib::Class");
}
void Class::operator delete(void* block, size_t bytes)
{
    release(block, bytes);
}

Class::Class(const ClassLoadData& data, VaultOwner* owner, uint8_t* staticData, uint32_t staticSize)
    : m_key(data.key), m_layoutSize(data.layoutSize),
      m_definitionCount(uint16_t(data.definitionCount)),
      m_definitions(m_definitionCount ? data.definitions.get() : nullptr), m_owner(owner),
      m_staticData(staticData),
      m_staticSize(staticData ? std::min(data.staticDataSize, staticSize) : 0)
{
    m_attributes.rotate = uint16_t(data.rotate & 0xff);
    if (data.tableSize)
        m_attributes.resize(data.tableSize);
    m_collections.reserve(data.collectionCount > kMaxTableSize ? kMaxTableSize
                                                               : data.collectionCount,
                          kCollectionProbeLimit);
    m_references.fetch_add(1);
    if (m_owner)
        m_owner->addReference();
    markLayoutDefinitions();
    for (uint32_t i = 0; i < m_definitionCount; ++i)
    {
        const Definition& d = m_definitions[i];
        if ((d.flags & kDefinitionInLayout) && !(m_inLayout && m_inLayout[i]))
        {
            warning("Attribute %08x%08x of class %08x%08x lies outside its layout.", 0u, d.key, 0u,
                    m_key);
            continue;
        }
        if ((d.flags & kDefinitionInLayout) && !(d.flags & kDefinitionUnlisted))
        {
            uint8_t flags = kSlotLayout;
            if (d.flags & kDefinitionArray)
                flags |= kSlotArray;
            if (d.flags & kDefinitionConstructs)
                flags |= kSlotConstruct;
            m_attributes.insert(d.key, d.offset, typeIndexOf(d.typeKey), flags);
        }
        else if ((d.flags & kDefinitionStatic) && m_staticData &&
                 uint64_t(d.offset) +
                         ((d.flags & kDefinitionArray) ? sizeof(AttributeArray) : d.size) <=
                     m_staticSize)
        {
            uint16_t typeIndex = typeIndexOf(d.typeKey);
            const TypeRecord& type = typeOf(typeIndex);
            uint8_t* value = m_staticData + d.offset;
            if (d.flags & kDefinitionArray)
            {
                auto* array = reinterpret_cast<AttributeArray*>(value);
                array->setTypeIndex(typeIndex);
                if (type.constructs() && array->elementSize == type.size() &&
                    uint64_t(d.offset) + 16 + uint64_t(array->count) * array->elementSize <=
                        m_staticSize)
                    for (uint32_t e = 0; e < array->count; ++e)
                        type.constructValue(array->element(e));
            }
            else
            {
                type.constructValue(value);
            }
        }
    }
    if (Database* db = currentDatabase())
        db->addClass(this);
}

void Class::markLayoutDefinitions()
{
    if (!m_definitionCount)
        return;
    m_inLayout = static_cast<uint8_t*>(allocate(m_definitionCount, "Attrib::Class"));
    struct Range
    {
        uint64_t begin, end;
        uint32_t index;
    };
    auto* ranges =
        static_cast<Range*>(allocate(sizeof(Range) * m_definitionCount, "Attrib::Class"));
    if (!m_inLayout || !ranges)
    {
        release(ranges, sizeof(Range) * m_definitionCount);
        if (m_inLayout)
            std::memset(m_inLayout, 0, m_definitionCount);
        return;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_definitionCount; ++i)
    {
        const Definition& d = m_definitions[i];
        m_inLayout[i] = 0;
        uint32_t elementSize = typeOf(typeIndexOf(d.typeKey)).size();
        if (!(d.flags & kDefinitionInLayout) || !fitsIn(d, elementSize, m_layoutSize))
            continue;
        uint64_t bytes =
            (d.flags & kDefinitionArray)
                ? uint64_t(elementSize >= 16 ? 16 : 8) + uint64_t(d.capacity) * elementSize
                : uint64_t(d.size > elementSize ? d.size : elementSize);
        ranges[n++] = {d.offset, d.offset + bytes, i};
    }
    // Values that share bytes would corrupt each other (an array's header above all): the first
    // by offset keeps its place.
    std::sort(ranges, ranges + n, [](const Range& a, const Range& b) { return a.begin < b.begin; });
    uint64_t end = 0;
    for (uint32_t j = 0; j < n; ++j)
    {
        if (ranges[j].begin < end && ranges[j].end > ranges[j].begin)
            continue;
        m_inLayout[ranges[j].index] = 1;
        if (ranges[j].end > end)
            end = ranges[j].end;
    }
    release(ranges, sizeof(Range) * m_definitionCount);
}

Class::~Class()
{
    for (uint32_t i = 0; i < m_definitionCount && m_staticData; ++i)
    {
        const Definition& d = m_definitions[i];
        if ((d.flags & kDefinitionStatic) && (d.flags & kDefinitionConstructs))
        {
            const TypeRecord& type = typeOf(typeIndexOf(d.typeKey));
            uint8_t* value = m_staticData + d.offset;
            if (d.flags & kDefinitionArray)
            {
                auto* array = reinterpret_cast<AttributeArray*>(value);
                for (uint32_t e = 0; e < array->count; ++e)
                    type.destroyValue(array->element(e));
            }
            else
            {
                type.destroyValue(value);
            }
        }
    }
    if (m_owner)
        m_owner->releaseReference();
    if (Database* db = currentDatabase())
        db->removeClass(this);
    // Collections still listed die with their class.
    while (m_collections.count)
    {
        Key key = m_collections.firstKey();
        auto* collection = static_cast<Collection*>(m_collections.get(key));
        m_collections.remove(key);
        delete collection;
    }
    m_collections.destroy();
    m_attributes.destroy();
    release(m_inLayout, m_definitionCount);
}

void Class::releaseReference()
{
    if (m_references.fetch_sub(1) == 1)
        if (Database* db = currentDatabase())
            db->deferClass(this);
}

const Definition* Class::findDefinition(Key key) const
{
    uint32_t lo = 0, hi = m_definitionCount;
    while (lo < hi)
    {
        uint32_t mid = (lo + hi) / 2;
        if (m_definitions[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_definitionCount && m_definitions[lo].key == key ? &m_definitions[lo] : nullptr;
}

Key Class::firstDefinitionKey() const
{
    return m_definitionCount ? m_definitions[0].key : 0;
}

Key Class::nextDefinitionKey(Key key) const
{
    const Definition* d = findDefinition(key);
    if (!d)
        return 0;
    uint32_t i = uint32_t(d - m_definitions) + 1;
    return i < m_definitionCount ? m_definitions[i].key : 0;
}

void Class::relocate(ptrdiff_t delta, const void* oldBegin, const void* oldEnd, VaultOwner* vault)
{
    auto* p = reinterpret_cast<const uint8_t*>(m_definitions);
    if (vault == m_owner && p > oldBegin && p < oldEnd)
        m_definitions = reinterpret_cast<const Definition*>(p + delta);
}

Collection* Class::getCollection(Key key) const
{
    return findCollection(key);
}

Collection* Class::getCollectionOrDefault(Key key) const
{
    Collection* c = getCollection(key);
    return c ? c : getCollection(kDefaultCollectionKey);
}

Collection* Class::findCollection(Key key) const
{
    touch();
    return static_cast<Collection*>(m_collections.get(key));
}

Collection* Class::findCollectionOrDefault(Key key) const
{
    Collection* c = findCollection(key);
    return c ? c : findCollection(kDefaultCollectionKey);
}

uint32_t Class::collectionCount() const
{
    return m_collections.count;
}
Key Class::firstCollectionKey() const
{
    return m_collections.firstKey();
}
Key Class::nextCollectionKey(Key key) const
{
    return m_collections.nextKey(key);
}

bool Class::reserveCollections(uint32_t n)
{
    return m_collections.reserve(m_collections.count + n, kCollectionProbeLimit);
}

bool Class::useCollectionBuffer(void* memory, size_t bytes)
{
    return m_collections.useBuffer(memory, bytes);
}

void Class::releasePrivate()
{
    delete this;
}

bool Class::addCollection(Collection* collection)
{
    touch();
    return m_collections.insertChecked(collection->key(), collection, kCollectionProbeLimit);
}

bool Class::removeCollection(Collection* collection)
{
    touch();
    if (m_collections.get(collection->key()) != collection)
        return false;
    m_collections.remove(collection->key());
    return true;
}

uint8_t* Class::createDefaultLayout() const
{
    if (m_layoutSize == 0)
        return nullptr;
    auto* layout = static_cast<uint8_t*>(allocate(m_layoutSize, "Attrib::layout"));
    if (!layout)
        return nullptr;
    std::memset(layout, 0, m_layoutSize);
    for (uint32_t i = 0; i < m_definitionCount; ++i)
    {
        const Definition& d = m_definitions[i];
        uint16_t typeIndex = typeIndexOf(d.typeKey);
        uint32_t size = typeOf(typeIndex).size();
        if ((d.flags & kDefinitionArray) && (d.flags & kDefinitionInLayout) && m_inLayout &&
            m_inLayout[i])
        {
            auto* array = reinterpret_cast<AttributeArray*>(layout + d.offset);
            array->capacity = d.capacity;
            array->count = 0;
            array->elementSize = uint16_t(size);
            array->typeWord = uint16_t(typeIndex | (size >= 16 ? kArrayAlignedBit : 0));
        }
    }
    return layout;
}

uint8_t* Class::createLayout(const uint8_t* source) const
{
    if (m_layoutSize == 0)
        return nullptr;
    if (!source)
        return createDefaultLayout();
    auto* layout = static_cast<uint8_t*>(allocate(m_layoutSize, "Attrib::layout"));
    if (!layout)
        return nullptr;
    std::memset(layout, 0, m_layoutSize);
    copyLayout(source, layout);
    return layout;
}

void Class::copyLayout(const uint8_t* source, uint8_t* destination) const
{
    if (!source || !destination)
        return;
    for (uint32_t i = m_attributes.firstUsed(); i < m_attributes.size; i = m_attributes.nextUsed(i))
    {
        const AttributeSlot& slot = m_attributes.slots[i];
        const TypeRecord& type = typeOf(slot.typeIndex);
        if (!(slot.flags & kSlotLayout))
            continue;
        const uint8_t* from = source + slot.data;
        uint8_t* to = destination + slot.data;
        if (slot.flags & kSlotArray)
        {
            auto* src = reinterpret_cast<AttributeArray*>(const_cast<uint8_t*>(from));
            auto* dst = reinterpret_cast<AttributeArray*>(to);
            if (!checkLayoutArray(slot, const_cast<uint8_t*>(source), 0))
                continue;
            if (src != dst)
                std::memcpy(dst, src, sizeof(AttributeArray));
            uint32_t n = src->count <= src->capacity ? src->count : src->capacity;
            for (uint32_t e = 0; e < n; ++e)
            {
                void* element = dst->element(e);
                if (type.constructs())
                    type.constructValue(element);
                else
                    std::memset(element, 0, dst->elementSize);
                dst->writeElement(e, src->element(e), type);
            }
        }
        else
        {
            if (type.constructs())
                type.constructValue(to);
            else
                std::memset(to, 0, type.size());
            type.copyValue(to, from);
        }
    }
}

bool Class::checkLayoutArray(const AttributeSlot& slot, uint8_t* layout, Key collectionKey) const
{
    const Definition* d = findDefinition(slot.key);
    auto* array = reinterpret_cast<AttributeArray*>(layout + slot.data);
    uint32_t size = typeOf(slot.typeIndex).size();
    if (d && array->elementSize == size && array->count <= array->capacity &&
        array->capacity <= d->capacity &&
        ((array->typeWord & kArrayAlignedBit) != 0) == (size >= 16))
        return true;
    warning("Array %08x%08x of collection %08x%08x does not match its class.", 0u, slot.key, 0u,
            collectionKey);
    array->init(uint16_t(size), 0, d ? d->capacity : 0, slot.typeIndex, size >= 16);
    return false;
}

void Class::freeLayout(uint8_t* layout) const
{
    release(layout, m_layoutSize);
}

} // namespace km::Attrib
