// Operations on values of any kind (copy and compare by kind) and the value-type operations,
// which walk a value type's fields in declaration order and hand each field back to the
// per-kind dispatch.
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ObjectArchive.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cstring>

namespace km
{
namespace
{

const uint32_t s_share = CopyOption_ShareReferences;

const ArrayTypeInfo* asArray(const TypeInfo* type)
{
    return static_cast<const ArrayTypeInfo*>(type);
}

// Destination resized to the source's count, then element by element (class elements shared).
void copyArray(const ArrayTypeInfo* array, void* destination, const void* source)
{
    const TypeInfo* element = array->getElementType();
    if (!element || destination == source)
        return;
    void* src = const_cast<void*>(source);
    const uint32_t count = array->count(src);
    array->resize(destination, count);
    char* d = static_cast<char*>(array->data(destination));
    const char* s = static_cast<const char*>(array->data(src));
    const uint32_t stride = array->elementStride();
    for (uint32_t i = 0; i < count; ++i)
        TypeInfo::copyValue(element, d + i * stride, s + i * stride, &s_share);
}

int compareArrays(const ArrayTypeInfo* array, const void* a, const void* b)
{
    const TypeInfo* element = array->getElementType();
    if (!element)
        return 0;
    void* pa = const_cast<void*>(a);
    void* pb = const_cast<void*>(b);
    const uint32_t na = array->count(pa);
    const uint32_t nb = array->count(pb);
    if (na != nb)
        return na < nb ? -1 : 1;
    const char* da = static_cast<const char*>(array->data(pa));
    const char* db = static_cast<const char*>(array->data(pb));
    const uint32_t stride = array->elementStride();
    for (uint32_t i = 0; i < na; ++i)
        if (int r = TypeInfo::compareValues(element, da + i * stride, db + i * stride))
            return r;
    return 0;
}

} // namespace

void TypeInfo::copyValue(const TypeInfo* type, void* destination, const void* source,
                         const uint32_t* options)
{
    switch (type->getKind())
    {
    case TypeKind_ValueType:
        static_cast<const ValueTypeInfo*>(type)->copy(destination, source, options);
        return;
    case TypeKind_Class:
        ClassInfo::copy(static_cast<const ClassInfo*>(type), destination, source, options);
        return;
    case TypeKind_Array:
        copyArray(asArray(type), destination, source);
        return;
    case TypeKind_Enum:
        std::memcpy(destination, source, 4);
        return;
    default:
        if (type->getCategory() == TypeCategory_PrimitiveType)
            if (const PrimitiveOps* ops = static_cast<const PrimitiveTypeHandler*>(type)->ops())
                if (ops->copy)
                    ops->copy(destination, source);
        return;
    }
}

int TypeInfo::compareValues(const TypeInfo* type, const void* a, const void* b)
{
    switch (type->getKind())
    {
    case TypeKind_ValueType:
        return static_cast<const ValueTypeInfo*>(type)->compare(a, b);
    case TypeKind_Class:
    {
        // References compare by identity.
        const void* x = *static_cast<const void* const*>(a);
        const void* y = *static_cast<const void* const*>(b);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    case TypeKind_Array:
        return compareArrays(asArray(type), a, b);
    case TypeKind_Enum:
    {
        int32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    default:
        if (type->getCategory() == TypeCategory_PrimitiveType)
            if (const PrimitiveOps* ops = static_cast<const PrimitiveTypeHandler*>(type)->ops())
                if (ops->compare)
                    return ops->compare(a, b);
        return 0;
    }
}

// ---- Value types -------------------------------------------------------------------------------

void* ValueTypeInfo::findField(void* value, const char* name, TypeInfo** type) const
{
    if (!name)
        return nullptr;
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        if (equalsNoCase(fields[i].name, name))
        {
            if (type)
                *type = fields[i].type;
            return static_cast<char*>(value) + fields[i].offset;
        }
    }
    return nullptr;
}

bool ValueTypeInfo::setFieldFromText(void* value, const char* name, const char* text)
{
    TypeInfo* type = nullptr;
    void* field = findField(value, name, &type);
    if (!field)
        return false;
    setValueFromString(type, field, text, nullptr);
    return true;
}

void ValueTypeInfo::forEachFieldInfo(void (*visitor)(void*, const FieldInfo*), void* context,
                                     bool onlyData)
{
    uint32_t count = 0;
    const FieldInfo* const* fields = getFieldInfos(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!onlyData || isCompositeKind(fields[i]->type()->getKind()))
            visitor(context, fields[i]);
}

void ValueTypeInfo::copy(void* destination, const void* source, const uint32_t*) const
{
    if (destination == source)
        return;
    if (isPlainData())
    {
        std::memmove(destination, source, getSize());
        return;
    }
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
        copyValue(fields[i].type, static_cast<char*>(destination) + fields[i].offset,
                  static_cast<const char*>(source) + fields[i].offset, &s_share);
}

int ValueTypeInfo::compare(const void* a, const void* b) const
{
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
        if (int r = compareValues(fields[i].type, static_cast<const char*>(a) + fields[i].offset,
                                  static_cast<const char*>(b) + fields[i].offset))
            return r;
    return 0;
}

void ValueTypeInfo::visitReferences(DataContainer* owner, void* value,
                                    ObjectReferenceVisitor& visitor) const
{
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        char* field = static_cast<char*>(value) + fields[i].offset;
        switch (fields[i].type->getKind())
        {
        case TypeKind_Class:
            if (DataContainer* p = *reinterpret_cast<DataContainer**>(field))
                visitor.visit(owner, p);
            break;
        case TypeKind_ValueType:
            static_cast<const ValueTypeInfo*>(fields[i].type)->visitReferences(owner, field, visitor);
            break;
        case TypeKind_Array:
        {
            const ArrayTypeInfo* array = asArray(fields[i].type);
            const TypeInfo* element = array->getElementType();
            if (!element)
                break;
            const uint32_t count = array->count(field);
            char* data = static_cast<char*>(array->data(field));
            for (uint32_t k = 0; k < count; ++k)
            {
                char* e = data + k * array->elementStride();
                if (element->getKind() == TypeKind_Class)
                {
                    if (DataContainer* p = *reinterpret_cast<DataContainer**>(e))
                        visitor.visit(owner, p);
                }
                else if (element->getKind() == TypeKind_ValueType)
                    static_cast<const ValueTypeInfo*>(element)->visitReferences(owner, e, visitor);
            }
            break;
        }
        default:
            break;
        }
    }
}

void ValueTypeInfo::forEachReference(void* argument,
                                     void (*function)(void*, TypeInfo*, void*), void* value) const
{
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        char* field = static_cast<char*>(value) + fields[i].offset;
        switch (fields[i].type->getKind())
        {
        case TypeKind_Class:
            if (*reinterpret_cast<void**>(field))
                function(argument, fields[i].type, field);
            break;
        case TypeKind_ValueType:
            static_cast<const ValueTypeInfo*>(fields[i].type)->forEachReference(argument, function, field);
            break;
        case TypeKind_Array:
        {
            const ArrayTypeInfo* array = asArray(fields[i].type);
            TypeInfo* element = array->getElementType();
            if (!element)
                break;
            const uint32_t count = array->count(field);
            char* data = static_cast<char*>(array->data(field));
            for (uint32_t k = 0; k < count; ++k)
            {
                char* e = data + k * array->elementStride();
                if (element->getKind() == TypeKind_Class)
                {
                    if (*reinterpret_cast<void**>(e))
                        function(argument, element, e);
                }
                else if (element->getKind() == TypeKind_ValueType)
                    static_cast<const ValueTypeInfo*>(element)->forEachReference(argument, function, e);
            }
            break;
        }
        default:
            break;
        }
    }
}

void ValueTypeInfo::visitReferenceSlots(void* value, void* context,
                                        void (*method)(void*, DataContainer**)) const
{
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        char* field = static_cast<char*>(value) + fields[i].offset;
        switch (fields[i].type->getKind())
        {
        case TypeKind_Class:
            if (*reinterpret_cast<DataContainer**>(field))
                method(context, reinterpret_cast<DataContainer**>(field));
            break;
        case TypeKind_ValueType:
            static_cast<const ValueTypeInfo*>(fields[i].type)->visitReferenceSlots(field, context, method);
            break;
        case TypeKind_Array:
        {
            const ArrayTypeInfo* array = asArray(fields[i].type);
            const TypeInfo* element = array->getElementType();
            if (!element)
                break;
            const uint32_t count = array->count(field);
            char* data = static_cast<char*>(array->data(field));
            for (uint32_t k = 0; k < count; ++k)
            {
                char* e = data + k * array->elementStride();
                if (element->getKind() == TypeKind_Class)
                    method(context, reinterpret_cast<DataContainer**>(e));
                else if (element->getKind() == TypeKind_ValueType)
                    static_cast<const ValueTypeInfo*>(element)->visitReferenceSlots(e, context, method);
            }
            break;
        }
        default:
            break;
        }
    }
}

void ValueTypeInfo::releaseReferences(void* value) const
{
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        char* field = static_cast<char*>(value) + fields[i].offset;
        switch (fields[i].type->getKind())
        {
        case TypeKind_Class:
        {
            DataContainer*& slot = *reinterpret_cast<DataContainer**>(field);
            if (slot && !isTaggedReference(slot))
                slot->release();
            slot = nullptr;
            break;
        }
        case TypeKind_Array:
            asArray(fields[i].type)->resize(field, 0);
            break;
        case TypeKind_ValueType:
            static_cast<const ValueTypeInfo*>(fields[i].type)->releaseReferences(field);
            break;
        default:
            break;
        }
    }
}

uint32_t ValueTypeInfo::extraSize(const void* value) const
{
    uint32_t total = 0;
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        const char* field = static_cast<const char*>(value) + fields[i].offset;
        switch (fields[i].type->getKind())
        {
        case TypeKind_Array:
        {
            const ArrayTypeInfo* array = asArray(fields[i].type);
            void* f = const_cast<char*>(field);
            const uint32_t count = array->count(f);
            if (count)
                total += 4 + count * array->elementStride();
            if (const TypeInfo* element = array->getElementType())
                if (element->getKind() == TypeKind_ValueType)
                    for (uint32_t k = 0; k < count; ++k)
                        total += static_cast<const ValueTypeInfo*>(element)->extraSize(
                            static_cast<char*>(array->data(f)) + k * array->elementStride());
            break;
        }
        case TypeKind_ValueType:
            total += static_cast<const ValueTypeInfo*>(fields[i].type)->extraSize(field);
            break;
        case TypeKind_String:
        case TypeKind_CString:
        case TypeKind_FileRef:
            total += uint32_t(std::strlen(*reinterpret_cast<const char* const*>(field))) + 1;
            break;
        default:
            break;
        }
    }
    return total;
}

void ValueTypeInfo::toText(void* textBuffer, const void* value, const TextFormatOptions* options) const
{
    TextBuffer& buffer = *static_cast<TextBuffer*>(textBuffer);
    const uint32_t flags = textFlags(options);
    const bool braces = (flags & (TextFlag_LuaTable | TextFlag_Json)) != 0;
    TextFormatOptions nested;
    nested.flags = flags | TextFlag_Nested;
    nested.extra = options ? options->extra : 0;
    buffer.appendChar(braces ? '{' : '(');
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        if (i)
            buffer.appendChar(',');
        if (flags & TextFlag_LuaTable)
            buffer.appendCString("['").appendCString(fields[i].name).appendCString("']=");
        else if (flags & TextFlag_Json)
            buffer.appendChar('"').appendCString(fields[i].name).appendCString("\":");
        appendValueText(fields[i].type, &buffer, static_cast<const char*>(value) + fields[i].offset,
                        &nested);
    }
    buffer.appendChar(braces ? '}' : ')');
}

bool ValueTypeInfo::parseText(void* value, const char* text, const TextFormatOptions* options) const
{
    if (!text || (text[0] != '(' && text[0] != '{'))
        return false;
    TextFormatOptions nested;
    nested.flags = textFlags(options) | TextFlag_Nested;
    nested.extra = options ? options->extra : 0;
    const FieldInfoData* fields = fieldRecords();
    ValueTextScanner scanner(text + 1);
    String token;
    if (text[0] == '(')
    {
        for (uint32_t i = 0; i < getFieldCount(); ++i)
        {
            token.clear();
            scanner.readToken(token);
            setValueFromString(fields[i].type, static_cast<char*>(value) + fields[i].offset,
                               token.c_str(), &nested);
            if (!scanner.expectChar(','))
                break;
        }
        return true;
    }
    String key;
    for (;;)
    {
        scanner.skipSpaces();
        if (scanner.atValueEnd())
            break;
        token.clear();
        const char* before = scanner.position();
        scanner.readKeyValue(token, key);
        TypeInfo* type = nullptr;
        if (void* field = findField(value, key.c_str(), &type))
        {
            const uint32_t kind = type->getKind();
            const char* t = token.c_str();
            String inner;
            if (kind != TypeKind_String && kind != TypeKind_CString && token.size() >= 2 &&
                t[0] == '"' && t[token.size() - 1] == '"')
            {
                inner.assignRange(t + 1, t + token.size() - 1);
                t = inner.c_str();
            }
            setValueFromString(type, field, t, &nested);
        }
        if (!scanner.expectChar(',') && scanner.position() == before)
            break;
    }
    return true;
}

void ValueTypeInfo::writeArray(ObjectArchiveWriter& writer, const void* first, uint32_t count) const
{
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t n = 0; n < count; ++n)
    {
        const char* value = static_cast<const char*>(first) + size_t(n) * getSize();
        for (uint32_t i = 0; i < getFieldCount(); ++i)
        {
            const void* field = value + fields[i].offset;
            const TypeInfo* type = fields[i].type;
            switch (type->getKind())
            {
            case TypeKind_Class: writer.writeReference(*static_cast<DataContainer* const*>(field)); break;
            case TypeKind_Array: writer.writeArray(asArray(type), field); break;
            case TypeKind_ValueType: static_cast<const ValueTypeInfo*>(type)->writeArray(writer, field, 1); break;
            case TypeKind_CString:
            case TypeKind_FileRef: writer.writeText(static_cast<const CString*>(field), 1); break;
            case TypeKind_Guid: writer.writeFixedBytes(field, 16, 1); break;
            case TypeKind_SHA1: writer.writeFixedBytes(field, 20, 1); break;
            case TypeKind_String: writer.writeString(static_cast<const String*>(field), 1); break;
            case TypeKind_Float64: writer.writeDouble(static_cast<const double*>(field), 1); break;
            case TypeKind_Float32: writer.writeFloat(static_cast<const float*>(field), 1); break;
            case TypeKind_Int64: writer.writeInt64(static_cast<const int64_t*>(field), 1); break;
            case TypeKind_Uint64: writer.writeUint64(static_cast<const uint64_t*>(field), 1); break;
            case TypeKind_Enum:
            case TypeKind_Int32: writer.writeInt32(static_cast<const int32_t*>(field), 1); break;
            case TypeKind_Uint32: writer.writeUint32(static_cast<const uint32_t*>(field), 1); break;
            case TypeKind_Int16: writer.writeInt16(static_cast<const int16_t*>(field), 1); break;
            case TypeKind_Uint16: writer.writeUint16(static_cast<const uint16_t*>(field), 1); break;
            case TypeKind_Int8: writer.writeInt8(static_cast<const int8_t*>(field), 1); break;
            case TypeKind_Uint8: writer.writeUint8(static_cast<const uint8_t*>(field), 1); break;
            case TypeKind_Boolean: writer.writeBool(static_cast<const bool*>(field), 1); break;
            default: break;
            }
        }
    }
}

void ValueTypeInfo::readArray(ObjectArchiveReader& reader, void* first, uint32_t count) const
{
    const FieldInfoData* fields = fieldRecords();
    for (uint32_t n = 0; n < count; ++n)
    {
        char* value = static_cast<char*>(first) + size_t(n) * getSize();
        for (uint32_t i = 0; i < getFieldCount(); ++i)
        {
            void* field = value + fields[i].offset;
            const TypeInfo* type = fields[i].type;
            switch (type->getKind())
            {
            case TypeKind_Class:
            {
                DataContainer* object = reader.readReference();
                if (object)
                    object->addRef();
                DataContainer*& slot = *static_cast<DataContainer**>(field);
                if (slot && !isTaggedReference(slot))
                    slot->release();
                slot = object;
                break;
            }
            case TypeKind_Array: reader.readArray(asArray(type), field); break;
            case TypeKind_ValueType: static_cast<const ValueTypeInfo*>(type)->readArray(reader, field, 1); break;
            case TypeKind_Guid: reader.readFixedBytes(field, 16, 1); break;
            case TypeKind_SHA1: reader.readFixedBytes(field, 20, 1); break;
            case TypeKind_CString:
            case TypeKind_FileRef: reader.readText(static_cast<CString*>(field), 1); break;
            case TypeKind_String: reader.readString(static_cast<String*>(field), 1); break;
            case TypeKind_Float64: reader.readDouble(static_cast<double*>(field), 1); break;
            case TypeKind_Float32: reader.readFloat(static_cast<float*>(field), 1); break;
            case TypeKind_Int64: reader.readInt64(static_cast<int64_t*>(field), 1); break;
            case TypeKind_Uint64: reader.readUint64(static_cast<uint64_t*>(field), 1); break;
            case TypeKind_Enum:
            case TypeKind_Int32: reader.readInt32(static_cast<int32_t*>(field), 1); break;
            case TypeKind_Uint32: reader.readUint32(static_cast<uint32_t*>(field), 1); break;
            case TypeKind_Int16: reader.readInt16(static_cast<int16_t*>(field), 1); break;
            case TypeKind_Uint16: reader.readUint16(static_cast<uint16_t*>(field), 1); break;
            case TypeKind_Int8: reader.readInt8(static_cast<int8_t*>(field), 1); break;
            case TypeKind_Uint8: reader.readUint8(static_cast<uint8_t*>(field), 1); break;
            case TypeKind_Boolean: reader.readBool(static_cast<bool*>(field), 1); break;
            default: break;
            }
        }
    }
}

} // namespace km
