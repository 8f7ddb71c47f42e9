// Operations on values of any kind (copy and compare by kind) and the value-type operations,
// which walk a value type's fields in declaration order and hand each field back to the
// per-kind dispatch.
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ObjectArchive.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Text/TextUtil.h"

#include <algorithm>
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

DataContainer* loadReference(const void* slot)
{
    DataContainer* p;
    std::memcpy(&p, slot, sizeof(p));
    return p;
}

void takeReference(DataContainer* p)
{
    if (p && !isTaggedReference(p))
        p->addRef();
}

void dropReference(DataContainer* p)
{
    if (p && !isTaggedReference(p))
        p->release();
}

const PrimitiveOps* primitiveOps(const TypeInfo* type)
{
    if (type->getCategory() != TypeCategory_PrimitiveType)
        return nullptr;
    return static_cast<const PrimitiveTypeHandler*>(type)->ops();
}

template <class SlotFunction>
void forEachClassSlot(const ValueTypeInfo* valueType, void* value, const SlotFunction& slot);

// Calls slot(element type, address, true) for every element of an array of classes; descends
// into elements that are values.
template <class SlotFunction>
void forEachClassSlotInArray(const ArrayTypeInfo* array, void* field, const SlotFunction& slot)
{
    TypeInfo* element = array->getElementType();
    if (!element)
        return;
    const uint32_t count = array->count(field);
    char* data = static_cast<char*>(array->data(field));
    const uint32_t stride = array->elementStride();
    for (uint32_t i = 0; i < count; ++i)
    {
        char* e = data + size_t(i) * stride;
        if (element->getKind() == TypeKind_Class)
            slot(element, e, true);
        else if (element->getKind() == TypeKind_ValueType)
            forEachClassSlot(static_cast<const ValueTypeInfo*>(element), e, slot);
    }
}

// Calls slot(type, address, isElement) for every class-typed slot inside a value: its class
// fields, and the elements of its arrays of classes (isElement), descending into nested values,
// also those held in arrays. type is the slot's declared class type.
template <class SlotFunction>
void forEachClassSlot(const ValueTypeInfo* valueType, void* value, const SlotFunction& slot)
{
    const FieldInfoData* fields = valueType->fieldRecords();
    for (uint32_t i = 0; i < valueType->getFieldCount(); ++i)
    {
        char* field = static_cast<char*>(value) + fields[i].offset;
        switch (fields[i].type->getKind())
        {
        case TypeKind_Class:
            slot(fields[i].type, field, false);
            break;
        case TypeKind_ValueType:
            forEachClassSlot(static_cast<const ValueTypeInfo*>(fields[i].type), field, slot);
            break;
        case TypeKind_Array:
            forEachClassSlotInArray(asArray(fields[i].type), field, slot);
            break;
        default:
            break;
        }
    }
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
        ArrayTypeInfo::copyValue(asArray(type), destination, source);
        return;
    case TypeKind_Enum:
        std::memcpy(destination, source, 4);
        return;
    default:
        if (const PrimitiveOps* ops = primitiveOps(type))
            if (ops->copy)
                ops->copy(destination, source);
        return;
    }
}

int TypeInfo::compareValues(const TypeInfo* type, const void* a, const void* b)
{
    return compareValues(type, a, b, nullptr, 1);
}

int TypeInfo::compareValues(const TypeInfo* type, const void* a, const void* b,
                            const CompareFilter* filter, uint8_t options)
{
    switch (type->getKind())
    {
    case TypeKind_ValueType:
        return static_cast<const ValueTypeInfo*>(type)->compareFields(a, b);
    case TypeKind_Class:
        return ClassInfo::compareRecords(static_cast<const ClassInfo*>(type), a, b, filter,
                                         options);
    case TypeKind_Array:
        return ArrayTypeInfo::compareValues(asArray(type), a, b, filter, options);
    case TypeKind_Enum:
    {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return int32_t(x - y);
    }
    default:
        if (const PrimitiveOps* ops = primitiveOps(type))
            if (ops->compare)
                return ops->compare(a, b);
        return 0;
    }
}

void TypeInfo::writeValueToArchive(const TypeInfo* type, ObjectArchiveWriter& writer,
                                   const void* value, uint32_t count)
{
    switch (type->getKind())
    {
    case TypeKind_ValueType:
        static_cast<const ValueTypeInfo*>(type)->writeToArchive(writer, value, count);
        return;
    case TypeKind_Class:
        ClassInfo::writeFieldsToArchive(static_cast<const ClassInfo*>(type), writer,
                                        static_cast<const DataContainer*>(value));
        return;
    case TypeKind_Array:
    case TypeKind_FixedArray:
        return; // arrays are framed by the record walk
    case TypeKind_Enum:
        writer.writeUint32(static_cast<const uint32_t*>(value), 1);
        return;
    default:
        if (const PrimitiveOps* ops = primitiveOps(type))
            if (ops->writeToArchive)
                ops->writeToArchive(type, writer, value, count);
        return;
    }
}

void TypeInfo::readValueFromArchive(const TypeInfo* type, ObjectArchiveReader& reader, void* value,
                                    uint32_t count)
{
    switch (type->getKind())
    {
    case TypeKind_ValueType:
        static_cast<const ValueTypeInfo*>(type)->readFromArchive(reader, value, count);
        return;
    case TypeKind_Class:
        ClassInfo::readFieldsFromArchive(static_cast<const ClassInfo*>(type), reader,
                                         static_cast<DataContainer*>(value));
        return;
    case TypeKind_Array:
    case TypeKind_FixedArray:
        return;
    case TypeKind_Enum:
    {
        uint32_t v = 0;
        std::memcpy(&v, value, 4);
        reader.readUint32(&v, 1);
        std::memcpy(value, &v, 4);
        return;
    }
    default:
        if (const PrimitiveOps* ops = primitiveOps(type))
            if (ops->readFromArchive)
                ops->readFromArchive(type, reader, value, count);
        return;
    }
}

// ---- Arrays ------------------------------------------------------------------------------------

void ArrayTypeInfo::copyValue(const ArrayTypeInfo* type, void* destination, const void* source)
{
    const TypeInfo* element = type->getElementType();
    if (!element || destination == source)
        return;
    void* src = const_cast<void*>(source);
    const uint32_t count = type->count(src);
    type->resize(destination, count);
    if (type->count(destination) < count)
        return; // no memory: the destination stays a valid, shorter array
    char* d = static_cast<char*>(type->data(destination));
    const char* s = static_cast<const char*>(type->data(src));
    const uint32_t stride = type->elementStride();
    if (element->getKind() == TypeKind_Class)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            DataContainer* old = loadReference(d + size_t(i) * stride);
            DataContainer* fresh = loadReference(s + size_t(i) * stride);
            std::memcpy(d + size_t(i) * stride, &fresh, sizeof(fresh));
            takeReference(fresh);
            dropReference(old);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        TypeInfo::copyValue(element, d + size_t(i) * stride, s + size_t(i) * stride, &s_share);
}

int ArrayTypeInfo::compareValues(const ArrayTypeInfo* type, const void* a, const void* b,
                                 const CompareFilter*, uint8_t)
{
    const TypeInfo* element = type->getElementType();
    void* pa = const_cast<void*>(a);
    void* pb = const_cast<void*>(b);
    const uint32_t na = type->count(pa);
    const uint32_t nb = type->count(pb);
    if (na != nb)
        return int32_t(na - nb);
    if (!element || na == 0)
        return 0;
    const char* da = static_cast<const char*>(type->data(pa));
    const char* db = static_cast<const char*>(type->data(pb));
    const uint32_t stride = type->elementStride();
    for (uint32_t i = 0; i < na; ++i)
    {
        // Elements are handed over as (b's, a's); references compare by identity.
        if (int r = TypeInfo::compareValues(element, db + size_t(i) * stride,
                                            da + size_t(i) * stride, nullptr, 1))
            return r;
    }
    return 0;
}

void ArrayTypeInfo::writeToArchive(const ArrayTypeInfo* type, ObjectArchiveWriter& writer,
                                   const void* field)
{
    void* f = const_cast<void*>(field);
    const uint32_t count = type->count(f);
    writer.writeUint32(&count, 1);
    const TypeInfo* element = type->getElementType();
    if (!element || count == 0)
        return;
    const char* data = static_cast<const char*>(type->data(f));
    if (element->isPlainData())
    {
        TypeInfo::writeValueToArchive(element, writer, data, count);
        return;
    }
    const uint32_t stride = type->elementStride();
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* e = data + size_t(i) * stride;
        if (element->getKind() == TypeKind_Class)
            writer.writeReference(loadReference(e));
        else
            TypeInfo::writeValueToArchive(element, writer, e, 1);
    }
}

void ArrayTypeInfo::readFromArchive(const ArrayTypeInfo* type, ObjectArchiveReader& reader,
                                    void* field)
{
    int32_t stored = 0;
    reader.readInt32(&stored, 1);
    // A negative count from the stream is no count at all; a count the rest of the stream cannot
    // hold (one byte or more per element) is cut to what it can before the array is sized.
    uint32_t count = stored > 0 ? uint32_t(stored) : 0;
    const uint64_t left = reader.bytesLeft();
    if (count > left)
        count = uint32_t(left);
    type->resize(field, count);
    const TypeInfo* element = type->getElementType();
    const uint32_t have = type->count(field);
    if (!element || have == 0)
        return;
    char* data = static_cast<char*>(type->data(field));
    if (element->isPlainData())
    {
        TypeInfo::readValueFromArchive(element, reader, data, have);
        return;
    }
    const uint32_t stride = type->elementStride();
    for (uint32_t i = 0; i < have; ++i)
    {
        char* e = data + size_t(i) * stride;
        if (element->getKind() == TypeKind_Class)
        {
            DataContainer* object = reader.readReference();
            DataContainer* old = loadReference(e);
            takeReference(object);
            std::memcpy(e, &object, sizeof(object));
            dropReference(old);
        }
        else
            TypeInfo::readValueFromArchive(element, reader, e, 1);
    }
}

void ArrayTypeInfo::visitReferences(const ArrayTypeInfo* type, void* field, DataContainer* owner,
                                    ObjectReferenceVisitor& visitor)
{
    forEachClassSlotInArray(type, field,
                            [&](TypeInfo*, char* slot, bool)
                            {
                                if (DataContainer* p = loadReference(slot))
                                    visitor.visit(owner, p);
                            });
}

void ArrayTypeInfo::visitReferenceSlots(const ArrayTypeInfo* type, void* field, void* context,
                                        void (*callback)(void*, DataContainer**))
{
    // Every element slot, null included.
    forEachClassSlotInArray(type, field,
                            [&](TypeInfo*, char* slot, bool)
                            { callback(context, reinterpret_cast<DataContainer**>(slot)); });
}

uint32_t ArrayTypeInfo::dataSize(const ArrayTypeInfo* type, void* field)
{
    const TypeInfo* element = type->getElementType();
    const uint32_t count = type->count(field);
    if (!element)
        return 0;
    const uint32_t stride = type->elementStride();
    uint32_t total = count * stride;
    const char* data = static_cast<const char*>(type->data(field));
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* e = data + size_t(i) * stride;
        switch (element->getKind())
        {
        case TypeKind_String:
        case TypeKind_CString:
        {
            const char* text;
            std::memcpy(&text, e, sizeof(text));
            total += uint32_t(std::strlen(text)) + 1;
            break;
        }
        case TypeKind_ValueType:
            total += static_cast<const ValueTypeInfo*>(element)->extraSize(e);
            break;
        default:
            break;
        }
    }
    return total;
}

void ArrayTypeInfo::forEachElement(const ArrayTypeInfo* type, void* field,
                                   void (*visitor)(void*, uint32_t, void*, TypeInfo*),
                                   void* context)
{
    TypeInfo* element = type->getElementType();
    const uint32_t count = type->count(field);
    char* data = static_cast<char*>(type->data(field));
    const uint32_t stride = type->elementStride();
    for (uint32_t i = 0; i < count; ++i)
        visitor(context, i, data + size_t(i) * stride, element);
}

void ArrayTypeInfo::eraseForText(const ArrayTypeInfo* type, void* field, uint32_t index,
                                 const char* text)
{
    if (!text || (text[0] != '[' && text[0] != '{'))
        return;
    const uint32_t count = type->count(field);
    if (index >= count)
        return;
    uint32_t k = countListElements(text + 1);
    if (k > count - index)
        k = count - index;
    if (k == 0)
        return;
    char* data = static_cast<char*>(type->data(field));
    const uint32_t stride = type->elementStride();
    // Rotate the k elements to the end, then cut them off (the handler releases or destroys them).
    std::rotate(data + size_t(index) * stride, data + size_t(index + k) * stride,
                data + size_t(count) * stride);
    type->resize(field, count - k);
}

bool ArrayTypeInfo::assignBinaryData(const ArrayTypeInfo* type, void* field, const void* data,
                                     size_t bytes)
{
    const TypeInfo* element = type->getElementType();
    if (!element || !element->isPlainData() || element->getSize() == 0)
        return false;
    const uint32_t size = element->getSize();
    const size_t whole = bytes / size;
    if (whole > 0xFFFFFFFFu)
        return false;
    type->resize(field, uint32_t(whole));
    const uint32_t have = type->count(field);
    if (have && data)
        std::memcpy(type->data(field), data, size_t(have) * size);
    return have == whole;
}

// ---- Records -----------------------------------------------------------------------------------

void ClassInfo::writeFieldsToArchive(const ClassInfo* type, ObjectArchiveWriter& writer,
                                     const DataContainer* object)
{
    if (!type->isRoot())
        writeFieldsToArchive(type->getSuper(), writer, object);
    const FieldInfoData* fields = type->fieldRecords();
    const char* base = reinterpret_cast<const char*>(object);
    for (uint32_t i = 0; i < type->fieldCount(); ++i)
    {
        const char* field = base + fields[i].offset;
        const TypeInfo* fieldType = fields[i].type;
        if (fieldType->getKind() == TypeKind_Array)
            ArrayTypeInfo::writeToArchive(asArray(fieldType), writer, field);
        else if (fieldType->getKind() == TypeKind_Class)
            writer.writeReference(loadReference(field));
        else
            TypeInfo::writeValueToArchive(fieldType, writer, field, 1);
    }
}

void ClassInfo::readFieldsFromArchive(const ClassInfo* type, ObjectArchiveReader& reader,
                                      DataContainer* object)
{
    if (!type->isRoot())
        readFieldsFromArchive(type->getSuper(), reader, object);
    const FieldInfoData* fields = type->fieldRecords();
    char* base = reinterpret_cast<char*>(object);
    for (uint32_t i = 0; i < type->fieldCount(); ++i)
    {
        char* field = base + fields[i].offset;
        const TypeInfo* fieldType = fields[i].type;
        switch (fieldType->getKind())
        {
        case TypeKind_Class:
        {
            // The new reference is taken before the slot's old one is given up.
            DataContainer* referenced = reader.readReference();
            DataContainer* old = loadReference(field);
            takeReference(referenced);
            std::memcpy(field, &referenced, sizeof(referenced));
            dropReference(old);
            break;
        }
        case TypeKind_Array:
            ArrayTypeInfo::readFromArchive(asArray(fieldType), reader, field);
            break;
        default:
            TypeInfo::readValueFromArchive(fieldType, reader, field, 1);
            break;
        }
    }
}

int ClassInfo::compareRecords(const ClassInfo* type, const void* a, const void* b,
                              const CompareFilter* filter, uint8_t options)
{
    if (a == b)
        return 0;
    if (options)
    {
        const uintptr_t x = reinterpret_cast<uintptr_t>(loadReference(a));
        const uintptr_t y = reinterpret_cast<uintptr_t>(loadReference(b));
        return x == y ? 0 : (x < y ? -1 : 1);
    }
    if (!a || !b)
        return a ? 1 : -1;
    const char* pa = static_cast<const char*>(a);
    const char* pb = static_cast<const char*>(b);
    for (const ClassInfo* level = type;; level = level->getSuper())
    {
        const FieldInfoData* fields = level->fieldRecords();
        for (uint32_t i = 0; i < level->fieldCount(); ++i)
        {
            if (filter && filter->predicate && !filter->predicate->accept(level, &fields[i]))
                continue;
            const TypeInfo* fieldType = fields[i].type;
            const char* fa = pa + fields[i].offset;
            const char* fb = pb + fields[i].offset;
            if (filter && filter->deep && fieldType->getKind() == TypeKind_Class)
            {
                DataContainer* x = loadReference(fa);
                DataContainer* y = loadReference(fb);
                if (x && y && x != y && !isTaggedReference(x) && !isTaggedReference(y))
                {
                    // One level deep: references inside the referenced objects by identity.
                    const CompareFilter nested{0, 1, nullptr};
                    if (int r = compareRecords(x->getType(), x, y, &nested, options))
                        return r;
                }
                continue;
            }
            if (int r = TypeInfo::compareValues(fieldType, fa, fb, filter, 1))
                return r;
        }
        if (level->isRoot())
            return 0;
    }
}

bool ClassInfo::getFieldText(DataContainer* object, const char* name, String& destination) const
{
    TypeInfo* fieldType = nullptr;
    void* field = findFieldAddress(object, name, &fieldType);
    if (!field || !fieldType)
        return false;
    TypeInfo::toString(fieldType, destination, field, nullptr);
    return true;
}

void* ClassInfo::getFieldAddressByIndex(void* object, uint32_t index, TypeInfo** type) const
{
    uint32_t inherited = 0;
    for (const ClassInfo* level = this; !level->isRoot();)
    {
        level = level->getSuper();
        inherited += level->fieldCount();
    }
    if (index < inherited || index - inherited >= fieldCount())
        return nullptr;
    const FieldInfoData& field = fieldRecords()[index - inherited];
    if (type)
        *type = field.type;
    return static_cast<char*>(object) + field.offset;
}

void* DataContainer::findFieldAddress(const char* name, TypeInfo** type)
{
    return getType()->findFieldAddress(this, name, type);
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
    forEachClassSlot(this, value,
                     [&](TypeInfo*, char* slot, bool)
                     {
                         if (DataContainer* p = *reinterpret_cast<DataContainer**>(slot))
                             visitor.visit(owner, p);
                     });
}

void ValueTypeInfo::forEachReference(void* argument, void (*function)(void*, TypeInfo*, void*),
                                     void* value) const
{
    forEachClassSlot(this, value,
                     [&](TypeInfo* type, char* slot, bool)
                     {
                         if (*reinterpret_cast<void**>(slot))
                             function(argument, type, slot);
                     });
}

void ValueTypeInfo::visitReferenceSlots(void* value, void* context,
                                        void (*method)(void*, DataContainer**)) const
{
    // Array elements are handed over null or not; fields only when set.
    forEachClassSlot(this, value,
                     [&](TypeInfo*, char* slot, bool isElement)
                     {
                         if (isElement || *reinterpret_cast<DataContainer**>(slot))
                             method(context, reinterpret_cast<DataContainer**>(slot));
                     });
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

void ValueTypeInfo::toText(void* textBuffer, const void* value,
                           const TextFormatOptions* options) const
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

namespace
{

// One named entry of a value text: "['Name']=value" (script table), "\"Name\":value" (JSON) or
// "Name=value". The name comes back without its quotes.
void readFieldNameAndValue(ValueTextScanner& scanner, String& name, String& value)
{
    name.clear();
    if (scanner.current() == '[')
    {
        scanner.readKeyValue(value, name);
        return;
    }
    if (scanner.current() == '"' || scanner.current() == '\'')
    {
        scanner.readQuoted(name);
        if (name.size() >= 2)
        {
            String inner(name.data() + 1, name.size() - 2);
            name.assignRange(inner.data(), inner.data() + inner.size());
        }
    }
    else
    {
        const char* first = scanner.position();
        while (!scanner.atValueEnd() && scanner.current() != '=' && scanner.current() != ':' &&
               scanner.current() != ' ' && scanner.current() != '\t')
            scanner.advance();
        name.appendRange(first, scanner.position());
    }
    scanner.skipSpaces();
    if (scanner.current() == ':' || scanner.current() == '=')
        scanner.advance();
    scanner.readToken(value);
}

} // namespace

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
    bool parsed = true;
    if (text[0] == '(')
    {
        for (uint32_t i = 0; i < getFieldCount(); ++i)
        {
            token.clear();
            scanner.readToken(token);
            parsed &=
                setValueFromString(fields[i].type, static_cast<char*>(value) + fields[i].offset,
                                   token.c_str(), &nested);
            if (!scanner.expectChar(','))
                break;
        }
        return parsed;
    }
    String key;
    for (;;)
    {
        scanner.skipSpaces();
        if (scanner.atValueEnd())
            break;
        token.clear();
        const char* before = scanner.position();
        readFieldNameAndValue(scanner, key, token);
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
            parsed &= setValueFromString(type, field, t, &nested);
        }
        if (!scanner.expectChar(',') && scanner.position() == before)
            break;
    }
    return parsed;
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
            case TypeKind_Class:
                writer.writeReference(*static_cast<DataContainer* const*>(field));
                break;
            case TypeKind_Array:
                ArrayTypeInfo::writeToArchive(asArray(type), writer, field);
                break;
            case TypeKind_ValueType:
                static_cast<const ValueTypeInfo*>(type)->writeArray(writer, field, 1);
                break;
            case TypeKind_CString:
            case TypeKind_FileRef:
                writer.writeText(static_cast<const CString*>(field), 1);
                break;
            case TypeKind_Guid:
                writer.writeFixedBytes(field, 16, 1);
                break;
            case TypeKind_SHA1:
                writer.writeFixedBytes(field, 20, 1);
                break;
            case TypeKind_String:
                writer.writeString(static_cast<const String*>(field), 1);
                break;
            case TypeKind_Float64:
                writer.writeDouble(static_cast<const double*>(field), 1);
                break;
            case TypeKind_Float32:
                writer.writeFloat(static_cast<const float*>(field), 1);
                break;
            case TypeKind_Int64:
                writer.writeInt64(static_cast<const int64_t*>(field), 1);
                break;
            case TypeKind_Uint64:
                writer.writeUint64(static_cast<const uint64_t*>(field), 1);
                break;
            case TypeKind_Enum:
                writer.writeUint32(static_cast<const uint32_t*>(field), 1);
                break;
            case TypeKind_Int32:
                writer.writeInt32(static_cast<const int32_t*>(field), 1);
                break;
            case TypeKind_Uint32:
                writer.writeUint32(static_cast<const uint32_t*>(field), 1);
                break;
            case TypeKind_Int16:
                writer.writeInt16(static_cast<const int16_t*>(field), 1);
                break;
            case TypeKind_Uint16:
                writer.writeUint16(static_cast<const uint16_t*>(field), 1);
                break;
            case TypeKind_Int8:
                writer.writeInt8(static_cast<const int8_t*>(field), 1);
                break;
            case TypeKind_Uint8:
                writer.writeUint8(static_cast<const uint8_t*>(field), 1);
                break;
            case TypeKind_Boolean:
                writer.writeBool(static_cast<const bool*>(field), 1);
                break;
            default:
                break;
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
                DataContainer* old = loadReference(field);
                takeReference(object);
                std::memcpy(field, &object, sizeof(object));
                dropReference(old);
                break;
            }
            case TypeKind_Array:
                ArrayTypeInfo::readFromArchive(asArray(type), reader, field);
                break;
            case TypeKind_ValueType:
                static_cast<const ValueTypeInfo*>(type)->readArray(reader, field, 1);
                break;
            case TypeKind_Guid:
                reader.readFixedBytes(field, 16, 1);
                break;
            case TypeKind_SHA1:
                reader.readFixedBytes(field, 20, 1);
                break;
            case TypeKind_CString:
            case TypeKind_FileRef:
                reader.readText(static_cast<CString*>(field), 1);
                break;
            case TypeKind_String:
                reader.readString(static_cast<String*>(field), 1);
                break;
            case TypeKind_Float64:
                reader.readDouble(static_cast<double*>(field), 1);
                break;
            case TypeKind_Float32:
                reader.readFloat(static_cast<float*>(field), 1);
                break;
            case TypeKind_Int64:
                reader.readInt64(static_cast<int64_t*>(field), 1);
                break;
            case TypeKind_Uint64:
                reader.readUint64(static_cast<uint64_t*>(field), 1);
                break;
            case TypeKind_Enum:
                reader.readUint32(static_cast<uint32_t*>(field), 1);
                break;
            case TypeKind_Int32:
                reader.readInt32(static_cast<int32_t*>(field), 1);
                break;
            case TypeKind_Uint32:
                reader.readUint32(static_cast<uint32_t*>(field), 1);
                break;
            case TypeKind_Int16:
                reader.readInt16(static_cast<int16_t*>(field), 1);
                break;
            case TypeKind_Uint16:
                reader.readUint16(static_cast<uint16_t*>(field), 1);
                break;
            case TypeKind_Int8:
                reader.readInt8(static_cast<int8_t*>(field), 1);
                break;
            case TypeKind_Uint8:
                reader.readUint8(static_cast<uint8_t*>(field), 1);
                break;
            case TypeKind_Boolean:
                reader.readBool(static_cast<bool*>(field), 1);
                break;
            default:
                break;
            }
        }
    }
}

} // namespace km
