// Reflected objects and value types to and from DbObject documents, and document merging.
//
// Writers and readers live for one call; nested ones are made for value, reference and array
// members. The reader bounds every payload read by the member's payload size, and its depth
// counter bounds the recursion through nested members.
#include "Engine/Core/Serialization/ReflectedDbObject.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Stream/Digest.h"
#include "Engine/Core/Text/GuidGenerator.h"
#include "External/Qv/qvstl/HashMap.h"

#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kNestedCapacity = 128;
constexpr uint32_t kMaxMergeDepth = 256;

// Field-name table of the reader: letters A-Z folded, first insertion wins.
using FieldTable =
    qvstl::hash_map<const char*, const FieldInfoData*, qvstl::NameHash, qvstl::NameEqual>;
// Member names of a merge: exact bytes.
using NameSet = qvstl::hash_set<const char*, qvstl::hash<const char*>, qvstl::TextEqual>;

template <class T> T loadAs(const void* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <class T> void storeAs(void* p, T value)
{
    std::memcpy(p, &value, sizeof(T));
}

DataContainer* const& referenceAt(const void* field)
{
    return *static_cast<DataContainer* const*>(field);
}

// Stores object into a reference slot holding one count (null allowed); the old object goes.
void storeReference(void* field, DataContainer* object)
{
    DataContainer*& slot = *static_cast<DataContainer**>(field);
    DataContainer* old = slot;
    if (object)
        object->addRef();
    slot = object;
    if (old && !isTaggedReference(old))
        old->release();
}

// The member's payload as text: a length varint and that many bytes followed by a zero byte, all
// inside the payload. False for payloads that do not hold one.
bool payloadText(const DbElement& element, const char*& text, uint32_t& length)
{
    const int64_t size = element.payloadSize();
    const uint8_t* payload = element.payload();
    if (size <= 0 || !payload)
        return false;
    uint64_t value = 0;
    uint32_t used = 0;
    for (;;)
    {
        if (used >= 5 || used >= uint64_t(size))
            return false;
        const uint8_t byte = payload[used];
        value |= uint64_t(byte & 0x7F) << (7 * used);
        ++used;
        if (!(byte & 0x80))
            break;
    }
    // The stored length counts the terminator.
    if (value == 0 || value > uint64_t(size) - used)
        return false;
    const char* start = reinterpret_cast<const char*>(payload + used);
    if (start[value - 1] != 0)
        return false;
    text = start;
    length = uint32_t(value - 1);
    return true;
}

// The first n payload bytes when the payload holds at least n.
const uint8_t* payloadBytes(const DbElement& element, uint32_t n)
{
    const int64_t size = element.payloadSize();
    return size >= int64_t(n) && element.payload() ? element.payload() : nullptr;
}

} // namespace

// ---- Writer
// --------------------------------------------------------------------------------------

void ReflectedObjectWriter::writeObject(const DataContainer* object,
                                        const DataContainer* defaultObject)
{
    if (!object)
        return;
    const ClassInfo* type = object->getType();
    if (m_embedReferences)
        m_builder.appendString("_type", type->getName());
    // The chain below the root, most basic class first.
    const ClassInfo* chain[256];
    uint32_t depth = 0;
    for (const ClassInfo* c = type; c && !c->isRoot() && depth < 256; c = c->getSuper())
        if (c->fieldCount() != 0 && c->fieldRecords())
            chain[depth++] = c;
    while (depth-- > 0)
    {
        const ClassInfo* level = chain[depth];
        const FieldInfoData* fields = level->fieldRecords();
        for (uint32_t i = 0; i < level->fieldCount(); ++i)
        {
            const FieldInfoData& field = fields[i];
            const void* value = reinterpret_cast<const char*>(object) + field.offset;
            const void* defaultValue =
                defaultObject ? reinterpret_cast<const char*>(defaultObject) + field.offset
                              : nullptr;
            if (defaultValue && TypeInfo::compareValues(field.type, value, defaultValue) == 0)
                continue;
            writeField(field.name, value, field.type, defaultValue);
        }
    }
}

void ReflectedObjectWriter::writeValueTypeFields(const void* value, const ValueTypeInfo* type,
                                                 const void* defaultValue)
{
    const FieldInfoData* fields = type->fieldRecords();
    for (uint32_t i = 0; fields && i < type->getFieldCount(); ++i)
    {
        const FieldInfoData& field = fields[i];
        const void* fieldValue = static_cast<const char*>(value) + field.offset;
        const void* fieldDefault =
            defaultValue ? static_cast<const char*>(defaultValue) + field.offset : nullptr;
        if (fieldDefault && TypeInfo::compareValues(field.type, fieldValue, fieldDefault) == 0)
            continue;
        writeField(field.name, fieldValue, field.type, fieldDefault);
    }
}

void ReflectedObjectWriter::writeField(const char* name, const void* field, const TypeInfo* type,
                                       const void* defaultField)
{
    switch (type->getKind())
    {
    case TypeKind_DbObject:
        m_builder.appendObject(name, *static_cast<const DbObjectRef*>(field));
        break;
    case TypeKind_ValueType:
    {
        DbObjectBuilder nested(m_builder.allocator(), kNestedCapacity);
        ReflectedObjectWriter(nested, m_embedReferences)
            .writeValueTypeFields(field, static_cast<const ValueTypeInfo*>(type), defaultField);
        m_builder.appendChild(name, nested);
        break;
    }
    case TypeKind_Class:
    {
        const DataContainer* object = referenceAt(field);
        if (!object || isTaggedReference(object))
            break;
        DbObjectBuilder nested(m_builder.allocator(), kNestedCapacity);
        if (m_embedReferences)
        {
            ReflectedObjectWriter(nested, true)
                .writeObject(object, object->getType()->getDefaultInstance());
        }
        else
        {
            // An object without an instance GUID cannot be referred to: nothing is written.
            const Guid* guid = object->getInstanceGuid();
            if (!guid)
                break;
            nested.appendGuid("oid", *guid);
        }
        m_builder.appendChild(name, nested);
        break;
    }
    case TypeKind_Array:
    {
        const ArrayTypeInfo* arrayType = static_cast<const ArrayTypeInfo*>(type);
        void* arrayField = const_cast<void*>(field);
        const uint32_t count = arrayType->count(arrayField);
        const TypeInfo* itemType = arrayType->getElementType();
        if (count == 0 || !itemType)
            break;
        const void* itemDefault = nullptr;
        if (itemType->getKind() == TypeKind_ValueType)
            itemDefault = static_cast<const ValueTypeInfo*>(itemType)->getDefaultValue();
        else if (itemType->getKind() == TypeKind_Class)
            itemDefault = static_cast<const ClassInfo*>(itemType)->getDefaultInstance();
        writeArrayItems(name, arrayType->data(arrayField), count, arrayType->elementStride(),
                        itemType, itemDefault);
        break;
    }
    case TypeKind_String:
        m_builder.appendString(name, static_cast<const String*>(field)->c_str());
        break;
    case TypeKind_CString:
        m_builder.appendString(name, static_cast<const CString*>(field)->c_str());
        break;
    case TypeKind_Enum:
    {
        String text;
        TypeInfo::toString(type, text, field, nullptr);
        m_builder.appendString(name, text.c_str());
        break;
    }
    case TypeKind_Boolean:
        m_builder.appendBool(name, loadAs<uint8_t>(field) != 0);
        break;
    case TypeKind_Int8:
        m_builder.appendInt(name, loadAs<int8_t>(field));
        break;
    case TypeKind_Uint8:
        m_builder.appendInt(name, loadAs<uint8_t>(field));
        break;
    case TypeKind_Int16:
        m_builder.appendInt(name, loadAs<int16_t>(field));
        break;
    case TypeKind_Uint16:
        m_builder.appendInt(name, loadAs<uint16_t>(field));
        break;
    case TypeKind_Int32:
        m_builder.appendInt(name, loadAs<int32_t>(field));
        break;
    case TypeKind_Uint32:
        m_builder.appendInt(name, int32_t(loadAs<uint32_t>(field)));
        break;
    case TypeKind_Int64:
        m_builder.appendDouble(name, double(loadAs<int64_t>(field)));
        break;
    case TypeKind_Uint64:
        m_builder.appendLong(name, int64_t(loadAs<uint64_t>(field)));
        break;
    case TypeKind_Float32:
        m_builder.appendFloat(name, loadAs<float>(field));
        break;
    case TypeKind_Float64:
        m_builder.appendDouble(name, loadAs<double>(field));
        break;
    case TypeKind_Guid:
        m_builder.appendGuid(name, loadAs<Guid>(field));
        break;
    case TypeKind_SHA1:
        m_builder.appendSha1(name, loadAs<Sha1Digest>(field));
        break;
    default: // FixedArray, file, void
        break;
    }
}

void ReflectedObjectWriter::writeArrayItems(const char* name, const void* first, uint32_t count,
                                            uint32_t stride, const TypeInfo* itemType,
                                            const void* itemDefault)
{
    DbObjectBuilder nested(m_builder.allocator(), kNestedCapacity);
    ReflectedObjectWriter items(nested, m_embedReferences);
    for (uint32_t i = 0; i < count; ++i)
        items.writeField("", static_cast<const char*>(first) + size_t(i) * stride, itemType,
                         itemDefault);
    m_builder.appendChildArray(name, nested);
}

void writeReflectedObject(const DataContainer* object, DbObjectBuilder& builder)
{
    if (!object)
        return;
    ReflectedObjectWriter(builder, false)
        .writeObject(object, object->getType()->getDefaultInstance());
}

// ---- Reader
// --------------------------------------------------------------------------------------

ReflectedObjectReader::ReflectedObjectReader(const DbObjectRef& source, Allocator* allocator)
    : m_source(source), m_allocator(allocator), m_seed{}, m_depth(0)
{
    generateGuid(&m_seed);
}

ReflectedObjectReader::ReflectedObjectReader(const DbObjectRef& source, Allocator* allocator,
                                             const Guid& seed, uint32_t depth)
    : m_source(source), m_allocator(allocator), m_seed(seed), m_depth(depth)
{
}

void ReflectedObjectReader::readObject(DataContainer* object)
{
    if (!object || m_depth >= kMaxDepth)
        return;
    const ClassInfo* type = object->getType();
    if (!type->isKindOf(&DataContainer::s_typeInfo))
        return;
    FieldTable table;
    for (const ClassInfo* c = type; c && c != &DataContainer::s_typeInfo && !c->isRoot();
         c = c->getSuper())
    {
        const FieldInfoData* fields = c->fieldRecords();
        for (uint32_t i = 0; fields && i < c->fieldCount(); ++i)
            table.try_emplace(fields[i].name, &fields[i]); // the derived class's field stays
    }
    DbMemberRange members = m_source.members();
    DbElement member;
    while (members.next(member))
    {
        auto it = table.find(member.name());
        if (it == table.end())
            continue;
        readField(member, reinterpret_cast<char*>(object) + it->second->offset, it->second->type);
    }
}

void ReflectedObjectReader::readValueType(void* value, const ValueTypeInfo* type)
{
    if (!value || !type || m_depth >= kMaxDepth)
        return;
    const FieldInfoData* fields = type->fieldRecords();
    if (!fields)
        return;
    DbMemberRange members = m_source.members();
    DbElement member;
    while (members.next(member))
    {
        for (uint32_t i = 0; i < type->getFieldCount(); ++i)
        {
            if (qvstl::NameEqual()(fields[i].name, member.name()))
            {
                readField(member, static_cast<char*>(value) + fields[i].offset, fields[i].type);
                break;
            }
        }
    }
}

void ReflectedObjectReader::readField(const DbElement& element, void* field, const TypeInfo* type)
{
    if (element.isNone() || element.isEoo())
        return;
    switch (type->getKind())
    {
    case TypeKind_DbObject:
    {
        DbObjectRef& target = *static_cast<DbObjectRef*>(field);
        if (element.size() < 0)
            break;
        if (m_source.buffer())
            target = m_source.refTo(element); // holds a count on the source's buffer
        else // memory owned elsewhere: the field keeps a copy of its own
            target = DbObjectRef::borrowed(element.data())
                         .copyOwned(m_allocator ? m_allocator : &g_defaultAllocator);
        break;
    }
    case TypeKind_ValueType:
    {
        if (m_depth + 1 >= kMaxDepth)
            break;
        ReflectedObjectReader nested(m_source.refTo(element), m_allocator, m_seed, m_depth + 1);
        nested.readValueType(field, static_cast<const ValueTypeInfo*>(type));
        break;
    }
    case TypeKind_Class:
    {
        if (element.isNull())
        {
            storeReference(field, nullptr);
            break;
        }
        if (!element.isObject() || m_depth + 1 >= kMaxDepth)
            break;
        DbMemberRange members = element.members();
        DbElement first;
        if (!members.next(first) || !qvstl::NameEqual()(first.name(), "_type"))
            break;
        Guid seed;
        generateGuid(&seed);
        ReflectedObjectReader nested(m_source.refTo(element), m_allocator, seed, m_depth + 1);
        DataContainer* object = nested.createFromTypeName();
        if (!object)
            break; // no such class, or not creatable: the field keeps its value
        if (object->getType()->isKindOf(type))
            storeReference(field, object);
        else // an object of another class must not land in this field
        {
            object->addRef();
            object->release();
        }
        break;
    }
    case TypeKind_Array:
    {
        const ArrayTypeInfo* arrayType = static_cast<const ArrayTypeInfo*>(type);
        const TypeInfo* itemType = arrayType->getElementType();
        if (!itemType || m_depth + 1 >= kMaxDepth)
            break;
        uint32_t count = 0;
        {
            DbMemberRange members = element.members();
            DbElement item;
            while (members.next(item))
                ++count;
        }
        arrayType->resize(field, count);
        if (arrayType->count(field) != count)
            break;
        char* data = static_cast<char*>(arrayType->data(field));
        const uint32_t stride = arrayType->elementStride();
        ReflectedObjectReader items(m_source, m_allocator, m_seed, m_depth + 1);
        DbMemberRange members = element.members();
        DbElement item;
        for (uint32_t i = 0; i < count && members.next(item); ++i)
            items.readField(item, data + size_t(i) * stride, itemType);
        break;
    }
    case TypeKind_String:
    {
        const char* text = nullptr;
        uint32_t length = 0;
        if (payloadText(element, text, length))
            static_cast<String*>(field)->assign(text, length);
        break;
    }
    case TypeKind_CString:
    {
        const char* text = nullptr;
        uint32_t length = 0;
        if (payloadText(element, text, length))
            static_cast<CString*>(field)->assign(text, length);
        break;
    }
    case TypeKind_Enum:
    {
        const char* text = nullptr;
        uint32_t length = 0;
        if (payloadText(element, text, length))
            TypeInfo::setValueFromString(type, field, text, nullptr);
        break;
    }
    case TypeKind_Boolean:
        if (const uint8_t* bytes = payloadBytes(element, 1))
            storeAs<uint8_t>(field, bytes[0] != 0 ? 1 : 0);
        break;
    case TypeKind_Int8:
    case TypeKind_Uint8:
    case TypeKind_Int16:
    case TypeKind_Uint16:
    case TypeKind_Int32:
    case TypeKind_Uint32:
    {
        int32_t value = 0;
        if (!element.asInt32(value))
            break;
        const uint32_t kind = type->getKind();
        if (kind == TypeKind_Int8 || kind == TypeKind_Uint8)
            storeAs<uint8_t>(field, uint8_t(value));
        else if (kind == TypeKind_Int16 || kind == TypeKind_Uint16)
            storeAs<uint16_t>(field, uint16_t(value));
        else
            storeAs<int32_t>(field, value);
        break;
    }
    case TypeKind_Int64:
    case TypeKind_Uint64:
    {
        int64_t value = 0;
        if (element.asInt64(value))
            storeAs<int64_t>(field, value);
        break;
    }
    case TypeKind_Float32:
    case TypeKind_Float64:
    {
        const uint32_t code = element.typeCode();
        const bool number = code == DbObjectType_Int || code == DbObjectType_Long ||
                            code == DbObjectType_Varint || code == DbObjectType_Float ||
                            code == DbObjectType_Double;
        if (!number)
            break;
        const long double value = element.asNumber();
        if (type->getKind() == TypeKind_Float32)
            storeAs<float>(field, float(value));
        else
            storeAs<double>(field, double(value));
        break;
    }
    case TypeKind_Guid:
        if (const uint8_t* bytes = payloadBytes(element, sizeof(Guid)))
            std::memcpy(field, bytes, sizeof(Guid));
        break;
    case TypeKind_SHA1:
        if (const uint8_t* bytes = payloadBytes(element, sizeof(Sha1Digest)))
            std::memcpy(field, bytes, sizeof(Sha1Digest));
        break;
    default: // FixedArray, file, void
        break;
    }
}

DataContainer* ReflectedObjectReader::createFromTypeName()
{
    const DbElement typeMember = m_source.find("_type");
    const char* text = nullptr;
    uint32_t length = 0;
    if (typeMember.typeCode() != DbObjectType_String || !payloadText(typeMember, text, length))
        text = "";
    TypeInfo* type = TypeInfo::findByName(text);
    if (!type || type->getKind() != TypeKind_Class)
        return nullptr;
    const ClassInfo* classType = static_cast<const ClassInfo*>(type);
    if (!classType->isCreatable() || !classType->isKindOf(&DataContainer::s_typeInfo))
        return nullptr;
    DataContainer* object = classType->createInstance(true, true, nullptr, m_allocator);
    if (!object)
        return nullptr;
    RawMd5Buffer md5;
    md5.writeBytes(&m_seed, sizeof(Guid));
    uint8_t digest[kMd5Size];
    md5.digest(digest);
    std::memcpy(&m_seed, digest, sizeof(Guid));
    object->setInstanceGuid(m_seed);
    readObject(object);
    return object;
}

void readFromDbObject(DataContainer* object, const DbObjectRef& source)
{
    ReflectedObjectReader(source, nullptr).readObject(object);
}

void readValueTypeFromDbObject(void* value, const ValueTypeInfo* type, const DbObjectRef& source)
{
    ReflectedObjectReader(source, nullptr).readValueType(value, type);
}

// ---- Merging
// -------------------------------------------------------------------------------------

namespace
{

DbObjectRef mergeAt(const DbObjectRef& primary, const DbObjectRef& secondary, uint32_t depth)
{
    DbObjectBuilder builder(nullptr, 64);
    NameSet found;
    DbMemberRange members = primary.members();
    DbElement member;
    while (members.next(member))
    {
        const DbElement other = secondary.find(member.name());
        if (other.isNone() || other.isEoo())
        {
            builder.appendElement(member);
            continue;
        }
        found.insert(member.name());
        if (member.isObject() && other.isObject() && depth < kMaxMergeDepth)
            builder.appendObject(member.name(),
                                 mergeAt(primary.refTo(member), secondary.refTo(other), depth + 1));
        else
            builder.appendElement(member);
    }
    members = secondary.members();
    while (members.next(member))
        if (!found.contains(member.name()))
            builder.appendElement(member);
    return builder.finish();
}

} // namespace

DbObjectRef mergeDbObjects(const DbObjectRef& primary, const DbObjectRef& secondary)
{
    return mergeAt(primary, secondary, 0);
}

DbObjectRef mergeDbObjectList(const DbObjectRef* list, uint32_t count)
{
    DbObjectRef result;
    for (uint32_t i = 0; list && i < count; ++i)
        result = mergeDbObjects(result, list[i]);
    return result;
}

void appendMissingMembers(DbObjectBuilder& builder, const DbObjectRef& first,
                          const DbObjectRef& second)
{
    DbMemberRange members = second.members();
    DbElement member;
    while (members.next(member))
    {
        const DbElement own = first.find(member.name());
        if (own.isNone() || own.isEoo())
            builder.appendElement(member);
    }
}

} // namespace km
