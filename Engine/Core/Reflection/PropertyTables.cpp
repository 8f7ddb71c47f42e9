// Property-connection tables, their lookups and the data bus types they are built from.
#include "Engine/Core/Reflection/PropertyTables.h"

#include "Engine/Core/Memory/Allocator.h"

#include <cstring>
#include <new>

namespace km
{

KM_ENUM(FieldAccessType, Core,
        KM_ENUM_VALUE(FieldAccessType_Source) KM_ENUM_VALUE(FieldAccessType_Target)
            KM_ENUM_VALUE(FieldAccessType_SourceAndTarget))
KM_VALUE_TYPE(DataField, Core,
              KM_FIELD(m_value, "Value") KM_FIELD(m_valueRef, "ValueRef") KM_FIELD(m_id, "Id")
                  KM_FIELD(m_accessType, "AccessType"))
KM_CLASS(DynamicDataContainer, DataContainer, Core, KM_FIELD(m_fields, "Fields"))
KM_VALUE_TYPE(PropertyConnection, Core,
              KM_FIELD(m_source, "Source") KM_FIELD(m_target, "Target")
                  KM_FIELD(m_sourceFieldId, "SourceFieldId")
                      KM_FIELD(m_targetFieldId, "TargetFieldId"))
KM_VALUE_TYPE(LinkConnection, Core,
              KM_FIELD(m_source, "Source") KM_FIELD(m_target, "Target")
                  KM_FIELD(m_sourceFieldId, "SourceFieldId")
                      KM_FIELD(m_targetFieldId, "TargetFieldId"))
KM_CLASS(Asset, DataContainer, Core, KM_FIELD(m_name, "Name"))
KM_CLASS(DataBusData, Asset, Core,
         KM_FIELD(m_propertyConnections, "PropertyConnections")
             KM_FIELD(m_linkConnections, "LinkConnections"))

const DataField* DynamicDataContainer::findField(int32_t id) const
{
    for (uint32_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].m_id == id)
            return &m_fields[i];
    return nullptr;
}

// ---- Vectors -----------------------------------------------------------------------------------

template <class T> bool TableVector<T>::reserve(uint32_t n)
{
    if (n <= m_capacity)
        return true;
    T* grown = static_cast<T*>(m_allocator->alloc(uint32_t(uint64_t(n) * sizeof(T)), alignof(T)));
    if (!grown)
        return false;
    if (m_size)
        std::memcpy(static_cast<void*>(grown), m_data, m_size * sizeof(T));
    if (m_data)
        m_allocator->free(m_data);
    m_data = grown;
    m_capacity = n;
    return true;
}

template <class T> bool TableVector<T>::insert(uint32_t position, const T& value)
{
    if (m_size == m_capacity && !reserve(m_capacity ? m_capacity * 2 : 1))
        return false;
    std::memmove(static_cast<void*>(m_data + position + 1), m_data + position,
                 (m_size - position) * sizeof(T));
    m_data[position] = value;
    ++m_size;
    return true;
}

template <class T> bool TableVector<T>::assign(const TableVector& other)
{
    m_size = 0;
    if (!reserve(other.m_size))
        return false;
    if (other.m_size)
        std::memcpy(static_cast<void*>(m_data), other.m_data, other.m_size * sizeof(T));
    m_size = other.m_size;
    return true;
}

template <class T> void TableVector<T>::clear()
{
    if (m_data)
        m_allocator->free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

template class TableVector<PropertyLinkEntry>;
template class TableVector<PropertyValueEntry>;
template class TableVector<PropertyLinkConnectionEntry>;

namespace
{

// Key order: object address unsigned, then field id signed.
bool keyLess(const void* a, int32_t fa, const void* b, int32_t fb)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x != y ? x < y : fa < fb;
}

template <class V, class Key>
uint32_t lowerBound(const V& vector, const void* object, int32_t fieldId, Key key)
{
    uint32_t lo = 0, hi = vector.size();
    while (lo < hi)
    {
        const uint32_t mid = (lo + hi) / 2;
        const auto [o, f] = key(vector[mid]);
        if (keyLess(o, f, object, fieldId))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

auto linkKey = [](const PropertyLinkEntry& e)
{ return std::pair<const void*, int32_t>(e.target, e.targetFieldId); };
auto valueKey = [](const PropertyValueEntry& e)
{ return std::pair<const void*, int32_t>(e.object, e.fieldId); };
auto connectionKey = [](const PropertyLinkConnectionEntry& e)
{ return std::pair<const void*, int32_t>(e.source, e.sourceFieldId); };

bool isCStringKind(const TypeInfo* type)
{
    const uint32_t kind = type->getKind();
    return kind == TypeKind_CString || kind == TypeKind_FileRef;
}

// Values the table stores are copied by size, except CString cells; kinds that own memory
// (String, arrays, non-plain value types, documents) are not stored, since a byte copy would
// share their memory.
bool isStorable(const TypeInfo* type)
{
    if (!type || type->getSize() == 0)
        return false;
    switch (type->getKind())
    {
    case TypeKind_String:
    case TypeKind_Array:
    case TypeKind_FixedArray:
    case TypeKind_DbObject:
    case TypeKind_Void:
        return false;
    case TypeKind_ValueType:
        return type->isPlainData();
    default:
        return true;
    }
}

void copyInto(const TypeInfo* type, void* storage, const void* value, uint32_t size)
{
    if (isCStringKind(type))
        *static_cast<CString*>(storage) = *static_cast<const CString*>(value);
    else
        std::memcpy(storage, value, size);
}

bool isDynamic(const DataContainer* object)
{
    return object && !isTaggedReference(object) &&
           object->getType()->isKindOf(&DynamicDataContainer::s_typeInfo);
}

constexpr uint32_t kMaxResolveDepth = 64;

} // namespace

// ---- Records -----------------------------------------------------------------------------------

void PropertyValueRecord::setAndNotify(const void* value, uint32_t size)
{
    list.valueWord |= kPresent;
    if (void* storage = list.storage())
    {
        if (type && isCStringKind(type))
            *static_cast<CString*>(storage) = *static_cast<const CString*>(value);
        else
            std::memcpy(storage, value, size);
    }
    list.notify();
}

PropertyValueRecord* PropertyConnectionTable::newRecord(bool dynamicSource)
{
    (void)dynamicSource;
    void* memory = m_allocator->alloc(sizeof(PropertyValueRecord), 16);
    if (!memory)
        return nullptr;
    std::memset(memory, 0, sizeof(PropertyValueRecord));
    return ::new (memory) PropertyValueRecord();
}

void PropertyConnectionTable::freeRecord(PropertyValueRecord* record)
{
    const uintptr_t word = record->list.valueWord;
    if ((word & PropertyValueRecord::kOwnedStorage) && record->storage())
    {
        if (record->type && isCStringKind(record->type))
            static_cast<CString*>(record->storage())->~CString();
        m_allocator->free(record->storage());
    }
    if (record->list.listenerWord & ListenerList::kArrayBit)
        m_allocator->free(
            reinterpret_cast<void*>(record->list.listenerWord & ~ListenerList::kArrayBit));
    m_allocator->free(record);
}

void* PropertyConnectionTable::createStorage(const TypeInfo* type, const void* initialValue)
{
    if (!isStorable(type))
        return nullptr;
    const uint32_t size = type->getSize();
    const uint32_t alignment = type->getAlignment() ? type->getAlignment() : 4;
    void* storage = m_allocator->alloc(size, alignment);
    if (!storage)
        return nullptr;
    if (isCStringKind(type))
    {
        ::new (storage) CString();
        if (initialValue)
            *static_cast<CString*>(storage) = *static_cast<const CString*>(initialValue);
    }
    else if (initialValue)
        std::memcpy(storage, initialValue, size);
    else
        std::memset(storage, 0, size);
    return storage;
}

// ---- Table -------------------------------------------------------------------------------------

PropertyConnectionTable::PropertyConnectionTable(Allocator* allocator)
    : m_links(allocator), m_allocator(allocator), m_values(allocator), m_linkConnections(allocator)
{
}

PropertyConnectionTable::~PropertyConnectionTable()
{
    for (const PropertyValueEntry& entry : m_values)
        if ((entry.recordWord & PropertyValueEntry::kOwnedRecord) && entry.record())
            freeRecord(entry.record());
}

const PropertyLinkEntry* PropertyConnectionTable::findLink(const DataContainer* object,
                                                           int32_t fieldId) const
{
    const uint32_t i = lowerBound(m_links, object, fieldId, linkKey);
    if (i < m_links.size() && m_links[i].target == object && m_links[i].targetFieldId == fieldId)
        return &m_links[i];
    return nullptr;
}

PropertyValueEntry* PropertyConnectionTable::findValue(const DataContainer* object, int32_t fieldId)
{
    const uint32_t i = lowerBound(m_values, object, fieldId, valueKey);
    if (i < m_values.size() && m_values[i].object == object && m_values[i].fieldId == fieldId)
        return &m_values[i];
    return nullptr;
}

bool PropertyConnectionTable::insertLink(const PropertyLinkEntry& entry)
{
    const uint32_t i = lowerBound(m_links, entry.target, entry.targetFieldId, linkKey);
    if (i < m_links.size() && m_links[i].target == entry.target &&
        m_links[i].targetFieldId == entry.targetFieldId)
    {
        m_links[i] = entry; // one link per key: the later connection wins
        return true;
    }
    return m_links.insert(i, entry);
}

PropertyValueEntry* PropertyConnectionTable::insertValue(DataContainer* object, int32_t fieldId,
                                                         uintptr_t word)
{
    const uint32_t i = lowerBound(m_values, object, fieldId, valueKey);
    if (i < m_values.size() && m_values[i].object == object && m_values[i].fieldId == fieldId)
        return &m_values[i];
    if (!m_values.insert(i, PropertyValueEntry{object, fieldId, word}))
        return nullptr;
    return &m_values[i];
}

uintptr_t PropertyConnectionTable::resolveKey(DataContainer* object, int32_t fieldId,
                                              uint32_t depth)
{
    if (PropertyValueEntry* existing = findValue(object, fieldId); existing && existing->recordWord)
        return existing->recordWord;
    uintptr_t word = 0;
    const PropertyLinkEntry* link = depth < kMaxResolveDepth ? findLink(object, fieldId) : nullptr;
    if (link && !(link->source == object && link->sourceFieldId == fieldId))
    {
        const PropertyLinkEntry copy = *link;
        word = resolveKey(copy.source, copy.sourceFieldId, depth + 1) &
               ~PropertyValueEntry::kOwnedRecord;
    }
    else if (m_parent && isDynamic(object))
    {
        if (const PropertyLinkEntry* parentLink = m_parent->findLink(m_parentKeyObject, fieldId))
            if (PropertyValueEntry* shared =
                    m_parent->findValue(parentLink->source, parentLink->sourceFieldId))
                word = shared->recordWord & ~PropertyValueEntry::kOwnedRecord;
    }
    // A link cycle may have given this key its record during the recursion: keep that one.
    if (PropertyValueEntry* existing = findValue(object, fieldId); existing && existing->recordWord)
        return existing->recordWord;
    if (!word)
    {
        PropertyValueRecord* record = newRecord(isDynamic(object));
        if (!record)
            return 0;
        word = reinterpret_cast<uintptr_t>(record) | PropertyValueEntry::kOwnedRecord |
               (isDynamic(object) ? PropertyValueEntry::kDynamicSource : 0);
    }
    PropertyValueEntry* entry = insertValue(object, fieldId, 0);
    if (!entry)
    {
        if (word & PropertyValueEntry::kOwnedRecord)
            freeRecord(reinterpret_cast<PropertyValueRecord*>(word & ~uintptr_t(3)));
        return 0;
    }
    entry->recordWord = word;
    return word;
}

void PropertyConnectionTable::build(const DataBusData* blueprint, PropertyConnectionTable* parent,
                                    DataContainer* parentKeyObject,
                                    const DynamicDataContainer* interfaceDescriptor,
                                    DataContainer* outerObject)
{
    m_parent = parent;
    m_parentKeyObject = parentKeyObject;
    if (!blueprint)
        return;

    // Source keys to resolve, and value entries shared from the parent.
    TableVector<PropertyValueEntry> sources(m_allocator);
    TableVector<PropertyValueEntry> queued(m_allocator);
    auto remember = [&](TableVector<PropertyValueEntry>& set, DataContainer* o, int32_t f,
                        uintptr_t word, bool keepFirst)
    {
        const uint32_t i = lowerBound(set, o, f, valueKey);
        if (i < set.size() && set[i].object == o && set[i].fieldId == f)
        {
            if (!keepFirst)
                set[i].recordWord = word;
            return;
        }
        set.insert(i, PropertyValueEntry{o, f, word});
    };

    const Array<PropertyConnection>& connections = blueprint->m_propertyConnections;
    m_links.reserve(m_links.size() + connections.size());
    for (uint32_t i = 0; i < connections.size(); ++i)
    {
        const PropertyConnection& c = connections[i];
        DataContainer* target = c.m_target.get();
        if (target != interfaceDescriptor)
        {
            insertLink(
                PropertyLinkEntry{target, c.m_targetFieldId, c.m_source.get(), c.m_sourceFieldId});
            remember(sources, c.m_source.get(), c.m_sourceFieldId, 0, true);
        }
        else if (parent)
        {
            if (PropertyValueEntry* p = parent->findValue(parentKeyObject, c.m_targetFieldId))
                remember(queued, c.m_source.get(), c.m_sourceFieldId,
                         p->recordWord & ~PropertyValueEntry::kOwnedRecord, false);
        }
    }

    if (parent && outerObject)
    {
        auto listedAs = [&](int32_t id, FieldAccessType access)
        {
            const DataField* f = interfaceDescriptor ? interfaceDescriptor->findField(id) : nullptr;
            return f && f->m_accessType == access;
        };
        const uint32_t first = lowerBound(parent->m_links, parentKeyObject, INT32_MIN, linkKey);
        for (uint32_t i = first;
             i < parent->m_links.size() && parent->m_links[i].target == parentKeyObject; ++i)
        {
            const PropertyLinkEntry link = parent->m_links[i];
            if (listedAs(link.targetFieldId, FieldAccessType_Target))
                continue;
            insertLink(PropertyLinkEntry{outerObject, link.targetFieldId, link.source,
                                         link.sourceFieldId});
            if (PropertyValueEntry* p = parent->findValue(link.source, link.sourceFieldId))
                remember(queued, link.source, link.sourceFieldId,
                         p->recordWord & ~PropertyValueEntry::kOwnedRecord, false);
        }
        const uint32_t firstValue =
            lowerBound(parent->m_values, parentKeyObject, INT32_MIN, valueKey);
        for (uint32_t i = firstValue;
             i < parent->m_values.size() && parent->m_values[i].object == parentKeyObject; ++i)
        {
            const PropertyValueEntry value = parent->m_values[i];
            if (listedAs(value.fieldId, FieldAccessType_Source))
                continue;
            remember(queued, outerObject, value.fieldId,
                     value.recordWord & ~PropertyValueEntry::kOwnedRecord, false);
        }
    }

    for (const PropertyValueEntry& q : queued)
        insertValue(q.object, q.fieldId, q.recordWord);
    for (const PropertyValueEntry& s : sources)
        insertValue(s.object, s.fieldId, 0);
    // Resolving inserts entries, so walk by key rather than by position.
    for (uint32_t i = 0; i < m_values.size(); ++i)
        if (!m_values[i].recordWord)
        {
            const PropertyValueEntry e = m_values[i];
            resolveKey(e.object, e.fieldId, 0);
        }

    const Array<LinkConnection>& linkConnections = blueprint->m_linkConnections;
    m_linkConnections.reserve(m_linkConnections.size() + linkConnections.size());
    for (uint32_t i = 0; i < linkConnections.size(); ++i)
    {
        const LinkConnection& c = linkConnections[i];
        if (!c.m_source)
            continue;
        // After its equals: the upper bound of the key.
        uint32_t at =
            lowerBound(m_linkConnections, c.m_source.get(), c.m_sourceFieldId, connectionKey);
        while (at < m_linkConnections.size() && m_linkConnections[at].source == c.m_source.get() &&
               m_linkConnections[at].sourceFieldId == c.m_sourceFieldId)
            ++at;
        m_linkConnections.insert(at,
                                 PropertyLinkConnectionEntry{c.m_source.get(), c.m_sourceFieldId,
                                                             c.m_target.get(), c.m_targetFieldId});
    }
}

PropertyConnectionTable* PropertyConnectionTable::clone(const PropertyConnectionTable& source,
                                                        Allocator* allocator,
                                                        PropertyConnectionTable* parent)
{
    void* memory =
        allocator->alloc(sizeof(PropertyConnectionTable), alignof(PropertyConnectionTable));
    if (!memory)
        return nullptr;
    auto* copy = ::new (memory) PropertyConnectionTable(allocator);
    copy->m_parent = parent;
    copy->m_parentKeyObject = source.m_parentKeyObject;
    bool ok = copy->m_links.assign(source.m_links) && copy->m_values.assign(source.m_values) &&
              copy->m_linkConnections.assign(source.m_linkConnections);
    for (uint32_t i = 0; ok && i < copy->m_values.size(); ++i)
    {
        PropertyValueRecord* record = copy->newRecord(false);
        if (!record)
        {
            // The rest must not be freed as the copy's own.
            for (uint32_t j = i; j < copy->m_values.size(); ++j)
                copy->m_values[j].recordWord = 0;
            ok = false;
            break;
        }
        copy->m_values[i].recordWord =
            reinterpret_cast<uintptr_t>(record) | PropertyValueEntry::kOwnedRecord |
            (copy->m_values[i].recordWord & PropertyValueEntry::kDynamicSource);
    }
    if (!ok)
    {
        for (uint32_t j = 0; j < copy->m_values.size(); ++j)
            if (!(copy->m_values[j].recordWord & PropertyValueEntry::kOwnedRecord))
                copy->m_values[j].recordWord = 0;
        destroy(copy);
        return nullptr;
    }
    return copy;
}

void PropertyConnectionTable::destroy(PropertyConnectionTable* table)
{
    if (!table)
        return;
    Allocator* allocator = table->m_allocator;
    table->~PropertyConnectionTable();
    allocator->free(table);
}

PropertyValueRecord* PropertyConnectionTable::setValue(DataContainer* object, int32_t fieldId,
                                                       const void* value, const TypeInfo* type,
                                                       bool notify, bool create)
{
    PropertyValueEntry* entry = findValue(object, fieldId);
    if (!entry || !entry->recordWord)
    {
        if (!create || !resolveKey(object, fieldId, 0))
            return nullptr;
        entry = findValue(object, fieldId);
    }
    PropertyValueRecord* record = entry->record();
    if (!record || !type)
        return record;
    const bool hadValue = record->present();
    if (void* storage = record->storage())
        copyInto(record->type ? record->type : type, storage, value, type->getSize());
    else
    {
        void* fresh = createStorage(type, value);
        if (!fresh)
            return record;
        record->type = type;
        record->list.valueWord = reinterpret_cast<uintptr_t>(fresh) |
                                 PropertyValueRecord::kOwnedStorage |
                                 (record->list.valueWord & PropertyValueRecord::kPresent);
    }
    if (!record->type)
        record->type = type;
    if (notify)
    {
        record->list.valueWord |= PropertyValueRecord::kPresent;
        record->list.notify();
    }
    else if (!hadValue)
        record->list.valueWord &= ~PropertyValueRecord::kPresent;
    return record;
}

PropertyValueRecord* PropertyConnectionTable::setValuePointer(DataContainer* object,
                                                              int32_t fieldId, void* pointer,
                                                              bool force)
{
    PropertyValueEntry* entry = findValue(object, fieldId);
    PropertyValueRecord* record = entry ? entry->record() : nullptr;
    if (!record)
        return nullptr;
    if (record->list.valueWord == 0 || force)
    {
        if ((record->list.valueWord & PropertyValueRecord::kOwnedStorage) && record->storage())
        {
            if (record->type && isCStringKind(record->type))
                static_cast<CString*>(record->storage())->~CString();
            m_allocator->free(record->storage());
        }
        // Not owned; present (a null pointer is the word 2).
        record->list.valueWord =
            reinterpret_cast<uintptr_t>(pointer) | PropertyValueRecord::kPresent;
        record->list.notify();
    }
    return record;
}

const FieldInfo* PropertyConnectionTable::findObjectField(DataContainer* object, int32_t fieldId)
{
    if (!object || isTaggedReference(object))
        return nullptr;
    uint32_t count = 0;
    const FieldInfo* const* fields = object->getType()->getAllFields(count);
    for (uint32_t i = 0; fields && i < count; ++i)
        if (int32_t(fieldNameHash(fields[i]->name())) == fieldId)
            return fields[i];
    return nullptr;
}

bool PropertyConnectionTable::bindObjectField(PropertyValueRecord* record, DataContainer* object,
                                              int32_t fieldId)
{
    const FieldInfo* field = findObjectField(object, fieldId);
    if (!field)
        return false;
    record->list.valueWord =
        reinterpret_cast<uintptr_t>(reinterpret_cast<char*>(object) + field->offset()) |
        PropertyValueRecord::kPresent;
    record->type = field->type();
    return true;
}

void PropertyConnectionTable::captureFields(DataContainer* object, DataContainer* instance)
{
    if (!instance)
        return;
    uint32_t count = 0;
    const FieldInfo* const* fields = instance->getType()->getAllFields(count);
    const uint32_t first = lowerBound(m_values, object, INT32_MIN, valueKey);
    for (uint32_t i = first; i < m_values.size() && m_values[i].object == object; ++i)
    {
        PropertyValueRecord* record = m_values[i].record();
        if (!record)
            continue;
        for (uint32_t f = 0; fields && f < count; ++f)
            if (int32_t(fieldNameHash(fields[f]->name())) == m_values[i].fieldId)
            {
                const void* value = reinterpret_cast<char*>(instance) + fields[f]->offset();
                const TypeInfo* type = fields[f]->type();
                if (void* storage = record->storage())
                    copyInto(record->type ? record->type : type, storage, value, type->getSize());
                else if (void* fresh = createStorage(type, value))
                {
                    record->type = type;
                    record->list.valueWord =
                        reinterpret_cast<uintptr_t>(fresh) | PropertyValueRecord::kOwnedStorage;
                }
                else
                    break;
                record->list.valueWord |= PropertyValueRecord::kPresent;
                break;
            }
    }
}

bool PropertyConnectionTable::attachListener(PropertyValueRecord* record,
                                             PropertyListener* listener, uintptr_t data)
{
    ListenerList& list = record->list;
    if (list.listenerWord == 0)
    {
        list.listenerWord = reinterpret_cast<uintptr_t>(listener);
        list.third = data;
        return true;
    }
    const bool array = (list.listenerWord & ListenerList::kArrayBit) != 0;
    const uint32_t n = array ? uint32_t(list.third) : 1;
    auto* pairs = static_cast<ListenerPair*>(
        m_allocator->alloc(uint32_t((n + 1) * sizeof(ListenerPair)), alignof(ListenerPair)));
    if (!pairs)
        return false;
    if (array)
    {
        auto* old = reinterpret_cast<ListenerPair*>(list.listenerWord & ~ListenerList::kArrayBit);
        std::memcpy(pairs, old, n * sizeof(ListenerPair));
        m_allocator->free(old);
    }
    else
        pairs[0] = ListenerPair{reinterpret_cast<PropertyListener*>(list.listenerWord), list.third};
    pairs[n] = ListenerPair{listener, data};
    list.listenerWord = reinterpret_cast<uintptr_t>(pairs) | ListenerList::kArrayBit;
    list.third = n + 1;
    return true;
}

void PropertyConnectionTable::detachListener(PropertyValueRecord* record,
                                             PropertyListener* listener, uintptr_t data)
{
    ListenerList& list = record->list;
    if (!(list.listenerWord & ListenerList::kArrayBit))
    {
        if (list.listenerWord == reinterpret_cast<uintptr_t>(listener) && list.third == data)
            list.listenerWord = list.third = 0;
        return;
    }
    auto* pairs = reinterpret_cast<ListenerPair*>(list.listenerWord & ~ListenerList::kArrayBit);
    const uint32_t n = uint32_t(list.third);
    uint32_t at = 0;
    while (at < n && !(pairs[at].listener == listener && pairs[at].userData == data))
        ++at;
    if (at == n)
        return;
    if (n == 2)
    {
        const ListenerPair kept = pairs[1 - at];
        m_allocator->free(pairs);
        list.listenerWord = reinterpret_cast<uintptr_t>(kept.listener);
        list.third = kept.userData;
        return;
    }
    auto* smaller = static_cast<ListenerPair*>(
        m_allocator->alloc(uint32_t((n - 1) * sizeof(ListenerPair)), alignof(ListenerPair)));
    if (!smaller)
    {
        // Keep the block; close the gap.
        std::memmove(pairs + at, pairs + at + 1, (n - at - 1) * sizeof(ListenerPair));
        list.third = n - 1;
        return;
    }
    std::memcpy(smaller, pairs, at * sizeof(ListenerPair));
    std::memcpy(smaller + at, pairs + at + 1, (n - at - 1) * sizeof(ListenerPair));
    m_allocator->free(pairs);
    list.listenerWord = reinterpret_cast<uintptr_t>(smaller) | ListenerList::kArrayBit;
    list.third = n - 1;
}

uint32_t PropertyConnectionTable::forEachTargetRecord(DataContainer* object, bool attach,
                                                      PropertyListener* listener, uintptr_t data,
                                                      bool dataIsFieldId)
{
    uint32_t count = 0;
    const uint32_t first = lowerBound(m_links, object, INT32_MIN, linkKey);
    for (uint32_t i = first; i < m_links.size() && m_links[i].target == object; ++i)
    {
        PropertyValueEntry* entry = findValue(m_links[i].source, m_links[i].sourceFieldId);
        PropertyValueRecord* record = entry ? entry->record() : nullptr;
        if (!record)
            continue;
        const uintptr_t word = dataIsFieldId ? uintptr_t(uint32_t(m_links[i].targetFieldId)) : data;
        if (attach)
            count += attachListener(record, listener, word) ? 1 : 0;
        else
            detachListener(record, listener, word);
    }
    return count;
}

void PropertyConnectionTable::addListener(DataContainer* object, PropertyListener* listener,
                                          uintptr_t data)
{
    forEachTargetRecord(object, true, listener, data, false);
}

void PropertyConnectionTable::removeListener(DataContainer* object, PropertyListener* listener,
                                             uintptr_t data)
{
    forEachTargetRecord(object, false, listener, data, false);
}

uint32_t PropertyConnectionTable::addTargetListener(DataContainer* object,
                                                    PropertyListener* listener)
{
    return forEachTargetRecord(object, true, listener, 0, true);
}

void PropertyConnectionTable::removeTargetListener(DataContainer* object,
                                                   PropertyListener* listener)
{
    forEachTargetRecord(object, false, listener, 0, true);
}

// ---- Lookups -----------------------------------------------------------------------------------

bool FieldValueLookup::contains(DataContainer* object, int32_t fieldId) const
{
    object = substituted(object);
    const PropertyLinkEntry* link = table ? table->findLink(object, fieldId) : nullptr;
    if (!link)
        return true;
    PropertyValueEntry* entry = table->findValue(link->source, link->sourceFieldId);
    return entry && (entry->recordWord & PropertyValueEntry::kDynamicSource);
}

bool FieldValueLookup::resolve(DataContainer* object, int32_t fieldId, ResolvedLink& out) const
{
    object = substituted(object);
    PropertyConnectionTable* t = table;
    for (uint32_t depth = 0; t && depth < kMaxResolveDepth; ++depth)
    {
        const PropertyLinkEntry* link = t->findLink(object, fieldId);
        if (!link)
            return false;
        DataContainer* source = link->source;
        const int32_t sourceId = link->sourceFieldId;
        PropertyValueEntry* entry = t->findValue(source, sourceId);
        PropertyValueRecord* record = entry ? entry->record() : nullptr;
        if (!record)
            return false;
        const uintptr_t bits = entry->recordWord & 3;
        if (record->list.valueWord == 0 && (bits & PropertyValueEntry::kDynamicSource) &&
            !(bits & PropertyValueEntry::kOwnedRecord))
        {
            // Forwarded to the enclosing instance.
            object = t->m_parentKeyObject;
            fieldId = sourceId;
            t = t->m_parent;
            continue;
        }
        out = ResolvedLink{t, source, sourceId, record, bits};
        return true;
    }
    return false;
}

const void* FieldValueLookup::get(DataContainer* object, int32_t fieldId, const void* defaultValue,
                                  const TypeInfo* type) const
{
    ResolvedLink resolved;
    if (!resolve(object, fieldId, resolved))
        return defaultValue;
    PropertyConnectionTable* t = resolved.table;
    DataContainer* source = resolved.source;
    const int32_t sourceId = resolved.sourceId;
    PropertyValueRecord* record = resolved.record;
    if (record->list.valueWord != 0)
    {
        void* storage = record->storage();
        if (!storage)
            return defaultValue;
        if (!record->present())
        {
            if (defaultValue && type)
                copyInto(record->type ? record->type : type, storage, defaultValue,
                         type->getSize());
            record->list.valueWord |= PropertyValueRecord::kPresent;
        }
        return storage;
    }
    if ((resolved.bits & PropertyValueEntry::kDynamicSource) && isDynamic(source) && type)
        if (const DataField* field =
                static_cast<DynamicDataContainer*>(source)->findField(sourceId))
            if (void* storage = t->createStorage(type, nullptr))
            {
                if (!TypeInfo::setValueFromString(type, storage, field->m_value.c_str(), nullptr) &&
                    defaultValue)
                    copyInto(type, storage, defaultValue, type->getSize());
                record->type = type;
                record->list.valueWord = reinterpret_cast<uintptr_t>(storage) |
                                         PropertyValueRecord::kOwnedStorage |
                                         PropertyValueRecord::kPresent;
                return storage;
            }
    if (PropertyConnectionTable::bindObjectField(record, source, sourceId))
        return record->storage();
    void* storage = t->createStorage(type, defaultValue);
    if (!storage)
        return defaultValue;
    record->type = type;
    record->list.valueWord = reinterpret_cast<uintptr_t>(storage) |
                             PropertyValueRecord::kOwnedStorage | PropertyValueRecord::kPresent;
    return storage;
}

void* FieldValueLookup::getAddress(DataContainer* object, int32_t fieldId, void* defaultValue) const
{
    ResolvedLink resolved;
    if (!resolve(object, fieldId, resolved))
        return defaultValue;
    PropertyValueRecord* record = resolved.record;
    if (record->list.valueWord != 0)
        return record->storage();
    void* address = defaultValue;
    bool found = false;
    constexpr uintptr_t kDynamicOwned =
        PropertyValueEntry::kDynamicSource | PropertyValueEntry::kOwnedRecord;
    if ((resolved.bits & kDynamicOwned) == kDynamicOwned && isDynamic(resolved.source))
        if (const DataField* field =
                static_cast<DynamicDataContainer*>(resolved.source)->findField(resolved.sourceId))
        {
            address = field->m_valueRef.get();
            found = true;
        }
    if (!found &&
        PropertyConnectionTable::bindObjectField(record, resolved.source, resolved.sourceId))
        return record->storage();
    record->list.valueWord = reinterpret_cast<uintptr_t>(address) | PropertyValueRecord::kPresent;
    return address;
}

DataContainer* FieldValueLookup::getReference(DataContainer* object, int32_t fieldId,
                                              DataContainer* defaultObject) const
{
    auto untagged = [](DataContainer* o) { return o && !isTaggedReference(o) ? o : nullptr; };
    ResolvedLink resolved;
    if (!resolve(object, fieldId, resolved))
        return untagged(defaultObject);
    // A reference field of the source object, read through the field (its holder may change it).
    const FieldInfo* sourceField =
        PropertyConnectionTable::findObjectField(resolved.source, resolved.sourceId);
    const bool referenceField =
        sourceField && sourceField->type() && sourceField->type()->getKind() == TypeKind_Class;
    void* sourceFieldAddress =
        sourceField ? reinterpret_cast<char*>(resolved.source) + sourceField->offset() : nullptr;
    const PropertyValueRecord* record = resolved.record;
    if (record->list.valueWord != 0)
    {
        // A written reference (the word is the object itself, 2 for null), a binding to the
        // source's field made by an earlier read, or a value cell of another type.
        void* stored = record->storage();
        if (record->list.valueWord & PropertyValueRecord::kOwnedStorage)
            return nullptr; // a stored value, not a reference
        if (stored && stored == sourceFieldAddress)
            return referenceField ? untagged(*static_cast<DataContainer**>(stored)) : nullptr;
        return untagged(static_cast<DataContainer*>(stored));
    }
    constexpr uintptr_t kDynamicOwned =
        PropertyValueEntry::kDynamicSource | PropertyValueEntry::kOwnedRecord;
    if ((resolved.bits & kDynamicOwned) == kDynamicOwned && isDynamic(resolved.source))
        if (const DataField* field =
                static_cast<DynamicDataContainer*>(resolved.source)->findField(resolved.sourceId))
            return untagged(field->m_valueRef.get());
    if (sourceField)
        return referenceField ? untagged(*static_cast<DataContainer**>(sourceFieldAddress))
                              : nullptr;
    return untagged(defaultObject);
}

// ---- Chains ------------------------------------------------------------------------------------

PropertyTableChain::~PropertyTableChain()
{
    releaseOwned();
}

void PropertyTableChain::releaseOwned()
{
    // Leaf first: children go before the tables they share records with.
    while (m_ownedCount)
        PropertyConnectionTable::destroy(m_owned[--m_ownedCount]);
}

bool PropertyTableChain::copyFrom(const PropertyTableChain& source, Allocator* allocator)
{
    releaseOwned();
    m_leaf = nullptr;
    const PropertyConnectionTable* tables[64];
    uint32_t n = 0;
    for (const PropertyConnectionTable* t = source.m_leaf; t; t = t->parent())
    {
        if (n == 64)
            return false;
        tables[n++] = t;
    }
    PropertyConnectionTable* parent = nullptr;
    while (n)
    {
        PropertyConnectionTable* copy =
            PropertyConnectionTable::clone(*tables[--n], allocator, parent);
        if (!copy)
        {
            releaseOwned();
            return false;
        }
        m_owned[m_ownedCount++] = copy;
        parent = copy;
    }
    m_leaf = parent;
    return true;
}

// ---- Property-connection state ----------------------------------------------------------------

bool PropertyConnectionState::init(Allocator* allocator, const DataBusData* busData,
                                   PropertyConnectionState* parent, DataContainer* interfaceObject,
                                   const DynamicDataContainer* descriptor,
                                   DataContainer* creationArgument)
{
    release();
    void* memory =
        allocator->alloc(sizeof(PropertyConnectionTable), alignof(PropertyConnectionTable));
    if (!memory)
        return false;
    m_table = new (memory) PropertyConnectionTable(allocator);
    m_creationArgument = creationArgument;
    m_table->build(busData, parent ? parent->m_table : nullptr, interfaceObject, descriptor,
                   creationArgument);
    return true;
}

void PropertyConnectionState::release()
{
    if (!m_table)
        return;
    Allocator* allocator = m_table->allocator();
    m_table->~PropertyConnectionTable();
    allocator->free(m_table);
    m_table = nullptr;
    m_creationArgument = nullptr;
}

uint8_t PropertyConnectionState::connectTarget(DataContainer* data, PropertyListener* peer)
{
    if (!m_table || !data || !peer)
        return 0;
    return m_table->addTargetListener(data, peer) != 0 ? 1 : 0;
}

void PropertyConnectionState::disconnectTarget(DataContainer* data, PropertyListener* peer)
{
    if (m_table && data && peer)
        m_table->removeTargetListener(data, peer);
}

PropertyConnectionState& PropertyConnectionState::sharedEmpty()
{
    static PropertyConnectionState s_empty;
    return s_empty;
}

} // namespace km
