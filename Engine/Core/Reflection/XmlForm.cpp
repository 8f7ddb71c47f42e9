// The XML form of reflected objects and the kind dispatch of the XML node operations.
#include "Engine/Core/Reflection/XmlForm.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

constexpr const char* s_instanceName = "instance";
constexpr const char* s_fieldName = "field";
constexpr const char* s_arrayName = "array";
constexpr const char* s_itemName = "item";
constexpr const char* s_nameAttribute = "name";
constexpr const char* s_refAttribute = "ref";
constexpr const char* s_nullText = "null";
constexpr const char* s_complexName = "complex";

TextFormatOptions nestedOptions(const TextFormatOptions* options, uint32_t addFlags)
{
    TextFormatOptions nested;
    nested.flags = textFlags(options) | addFlags;
    nested.extra = options ? options->extra : 0;
    return nested;
}

bool isBinaryElementType(const TypeInfo* element)
{
    const uint16_t both = TypeFlag_Builtin | TypeFlag_PlainData;
    return (element->getFlags() & both) == both;
}

// An unnamed element holding a copy of the buffer's text.
XmlElement* textElement(XmlWriteContext* context, const TextBuffer& buffer)
{
    XmlElement* element = XmlElement::create(context->document, nullptr);
    if (element && !element->setTextCopy(buffer.c_str(), buffer.length()))
        return nullptr;
    return element;
}

void storeReference(void* slot, DataContainer* object)
{
    auto* s = static_cast<DataContainer**>(slot);
    DataContainer* old = *s;
    if (object)
        object->addRef();
    *s = object;
    if (old && !isTaggedReference(old))
        old->release();
}

XmlElement* makeDefaultPrimitiveNode(const TypeInfo* type, const void* value,
                                     const TextFormatOptions* options, XmlWriteContext* context)
{
    GrowableTextBuffer<128> buffer;
    TypeInfo::appendValueText(type, &static_cast<TextBuffer&>(buffer), value, options);
    return textElement(context, buffer);
}

} // namespace

// ---- Kind dispatch -----------------------------------------------------------------------------

XmlElement* TypeInfo::makeXmlNode(const TypeInfo* type, const void* value,
                                  const TextFormatOptions* options, XmlWriteContext* context)
{
    if (!type || !value || !context || !context->document)
        return nullptr;
    switch (type->getKind())
    {
    case TypeKind_Class:
        return ClassInfo::makeXmlNode(static_cast<const ClassInfo*>(type), value, options, context);
    case TypeKind_Array:
        return ArrayTypeInfo::makeXmlNode(static_cast<const ArrayTypeInfo*>(type), value, options,
                                          context);
    case TypeKind_FixedArray:
        return nullptr;
    case TypeKind_ValueType:
        return static_cast<const ValueTypeInfo*>(type)->writeTree(value, options, context);
    case TypeKind_Enum:
        // Enums are their names even in the binary form.
        return makeDefaultPrimitiveNode(type, value, options, context);
    default:
        if (type->getCategory() != TypeCategory_PrimitiveType)
            return nullptr;
        if (const PrimitiveOps* ops = static_cast<const PrimitiveTypeHandler*>(type)->ops())
            if (ops->makeXmlNode)
                return ops->makeXmlNode(type, value, options, context);
        return makeDefaultPrimitiveNode(type, value, options, context);
    }
}

bool TypeInfo::readXmlNode(const TypeInfo* type, void* value, const XmlElement* node,
                           const TextFormatOptions* options, XmlWriteContext* context)
{
    if (!type || !value || !node)
        return false;
    const char* text = node->text && !node->isBinary() ? node->text : "";
    switch (type->getKind())
    {
    case TypeKind_Class:
        return ClassInfo::readXmlNode(static_cast<const ClassInfo*>(type), value, node, options,
                                      context);
    case TypeKind_Array:
        return ArrayTypeInfo::readXmlNode(static_cast<const ArrayTypeInfo*>(type), value, node,
                                          options, context);
    case TypeKind_FixedArray:
        return false;
    case TypeKind_ValueType:
        // A tree, or the record text an older document may hold.
        if (node->isBinary() || node->firstChild ||
            (node->name && std::strcmp(node->name, s_complexName) == 0))
            return static_cast<const ValueTypeInfo*>(type)->readTree(value, node, options, context);
        return setValueFromString(type, value, text, options);
    case TypeKind_Enum:
        return setValueFromString(type, value, text, options);
    default:
        if (type->getCategory() != TypeCategory_PrimitiveType)
            return false;
        if (const PrimitiveOps* ops = static_cast<const PrimitiveTypeHandler*>(type)->ops())
            if (ops->readXmlNode)
                return ops->readXmlNode(type, value, node, options, context);
        setValueFromString(type, value, text, options);
        return true;
    }
}

// ---- Writing objects ---------------------------------------------------------------------------

XmlElement* ClassInfo::makeXmlNode(const ClassInfo* type, const void* value,
                                   const TextFormatOptions* options, XmlWriteContext* context)
{
    if (textFlags(options) & TextFlag_Nested)
        return makeReferenceNode(type, value, options, context);
    const auto* object = static_cast<const DataContainer*>(value);
    const ClassInfo* objectClass = object->getType();
    return objectClass->makeRecordNode(object, options, context, objectClass->getDefaultInstance());
}

XmlElement* ClassInfo::makeInstanceElement(const DataContainer* object, XmlWriteContext* context)
{
    XmlElement* element = XmlElement::create(context->document, s_instanceName);
    if (!element)
        return nullptr;
    char guidText[40];
    Guid zero{};
    const Guid* guid = object->getInstanceGuid();
    Guid::toString(guid ? *guid : zero, guidText);
    for (char* p = guidText; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = char(*p - 'A' + 'a');
    const ClassInfo* type = object->getType();
    char typeText[256];
    std::snprintf(typeText, sizeof typeText, "%s.%s",
                  type->getModule() ? type->getModule()->name : "", type->getName());
    const char* pairs[] = {"guid", guidText, "type", typeText, nullptr};
    if (!element->setAttributes(pairs, true))
        return nullptr;
    if (object->hasFlag(DataContainerFlag_Exported))
        element->addAttribute("exported", "True", false);
    return element;
}

XmlElement* ClassInfo::makeRecordNode(const DataContainer* object, const TextFormatOptions* options,
                                      XmlWriteContext* context, const DataContainer* defaults) const
{
    XmlElement* instance = isRoot() ? makeInstanceElement(object, context)
                                    : m_super->makeRecordNode(object, options, context, defaults);
    if (!instance)
        return nullptr;
    const TextFormatOptions fieldOptions = nestedOptions(options, TextFlag_Nested);
    const FieldInfoData* fields = fieldRecords();
    const uint32_t n = fields ? fieldCount() : 0;
    const char* base = reinterpret_cast<const char*>(object);
    const char* defaultBase = reinterpret_cast<const char*>(defaults);
    for (uint32_t i = 0; i < n; ++i)
    {
        const FieldInfoData& field = fields[i];
        if ((field.flags & FieldFlag_SkippedByOption) &&
            (context->flags & XmlContextFlag_SkipOptional))
            continue;
        if (defaults && !(field.flags & FieldFlag_AlwaysWritten) &&
            TypeInfo::compareValues(field.type, base + field.offset, defaultBase + field.offset) ==
                0)
            continue;
        XmlElement* node =
            TypeInfo::makeXmlNode(field.type, base + field.offset, &fieldOptions, context);
        if (!node)
            continue;
        if (!node->name || !node->name[0])
            node->name = s_fieldName;
        node->addAttribute(s_nameAttribute, field.name, true);
        instance->appendChild(node);
    }
    return instance;
}

XmlElement* ClassInfo::makeReferenceNode(const ClassInfo* type, const void* slot,
                                         const TextFormatOptions* options, XmlWriteContext* context)
{
    if (textFlags(options) & TextFlag_RefAttributes)
    {
        if (!slot)
            return nullptr;
        XmlElement* element = XmlElement::create(context->document, s_fieldName);
        if (!element)
            return nullptr;
        DataContainer* object = *static_cast<DataContainer* const*>(slot);
        if (!object ||
            (!isTaggedReference(object) && object->hasFlag(DataContainerFlag_WrittenAsNull)))
            element->setAttribute(s_refAttribute, s_nullText);
        else if (ReferenceWriter* writer = context->referenceWriter())
            writer->writeReference(object, element);
        return element;
    }
    // The reference text of the record text form ("GUID...", "0x...", "null").
    GrowableTextBuffer<128> buffer;
    const TextFormatOptions nested = nestedOptions(options, TextFlag_Nested);
    TypeInfo::appendValueText(type, &static_cast<TextBuffer&>(buffer), slot, &nested);
    return textElement(context, buffer);
}

XmlElement* ArrayTypeInfo::makeXmlNode(const ArrayTypeInfo* type, const void* field,
                                       const TextFormatOptions* options, XmlWriteContext* context)
{
    const TypeInfo* elementType = type->getElementType();
    void* f = const_cast<void*>(field);
    const uint32_t count = type->count(f);
    if (count == 0 || !elementType)
        return nullptr;
    XmlElement* array = XmlElement::create(context->document, s_arrayName);
    if (!array)
        return nullptr;
    const TextFormatOptions elementOptions = nestedOptions(options, TextFlag_Nested);
    const char* data = static_cast<const char*>(type->data(f));
    const uint32_t stride = type->elementStride();

    if ((context->flags & XmlContextFlag_Binary) && isBinaryElementType(elementType))
    {
        const uint32_t size = elementType->getSize();
        uint64_t width = size, n = count;
        if (elementType->getCategory() != TypeCategory_PrimitiveType)
        {
            width = 4;
            n = (uint64_t(count) * size + 3) / 4;
        }
        // The element's count has 24 bits and its width 8: larger arrays go element by element.
        if (n <= 0xFFFFFF && width <= 0xFF)
        {
            array->setBinaryData(data, uint32_t(width), uint32_t(n));
            return array;
        }
    }

    const bool classElements = elementType->getKind() == TypeKind_Class;
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* slot = data + uint64_t(i) * stride;
        XmlElement* node;
        if (classElements)
        {
            DataContainer* object = *reinterpret_cast<DataContainer* const*>(slot);
            if (object)
            {
                const ClassInfo* objectClass = isTaggedReference(object)
                                                   ? static_cast<const ClassInfo*>(elementType)
                                                   : object->getType();
                node = ClassInfo::makeReferenceNode(objectClass, slot, &elementOptions, context);
            }
            else if (textFlags(options) & TextFlag_RefAttributes)
            {
                node = XmlElement::create(context->document, s_itemName);
                if (node)
                    node->setAttribute(s_refAttribute, s_nullText);
            }
            else
            {
                node = XmlElement::create(context->document, nullptr);
                if (node)
                    node->text = s_nullText;
            }
        }
        else
        {
            node = TypeInfo::makeXmlNode(elementType, slot, &elementOptions, context);
            if (!node)
                node = XmlElement::create(context->document, s_itemName);
        }
        if (!node)
            continue;
        if (!node->name || !node->name[0] || std::strcmp(node->name, s_fieldName) == 0)
            node->name = s_itemName;
        array->appendChild(node);
    }
    return array;
}

// ---- Value types -------------------------------------------------------------------------------

namespace
{

bool isRawValueType(const TypeInfo* type)
{
    const uint16_t all = TypeFlag_PlainData | TypeFlag_Builtin | TypeFlag_MathValueType;
    return (type->getFlags() & all) == all;
}

} // namespace

XmlElement* ValueTypeInfo::writeTree(const void* value, const TextFormatOptions* options,
                                     XmlWriteContext* context) const
{
    if (!value || !context || !context->document)
        return nullptr;
    XmlElement* node = XmlElement::create(context->document, s_complexName);
    if (!node)
        return nullptr;
    if (isRawValueType(this) && (context->flags & XmlContextFlag_Binary) && getSize() % 4 == 0)
    {
        node->setBinaryData(value, 4, getSize() / 4);
        return node;
    }
    const TextFormatOptions fieldOptions = nestedOptions(options, TextFlag_Nested);
    const FieldInfoData* fields = fieldRecords();
    const char* base = static_cast<const char*>(value);
    const char* defaults = static_cast<const char*>(getDefaultValue());
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        const FieldInfoData& field = fields[i];
        if ((field.flags & FieldFlag_SkippedByOption) &&
            (context->flags & XmlContextFlag_SkipOptional))
            continue;
        if (defaults && !(field.flags & FieldFlag_AlwaysWritten) &&
            compareValues(field.type, base + field.offset, defaults + field.offset) == 0)
            continue;
        XmlElement* child = makeXmlNode(field.type, base + field.offset, &fieldOptions, context);
        if (!child)
            continue;
        if (!child->name || !child->name[0])
            child->name = s_fieldName;
        child->addAttribute(s_nameAttribute, field.name, true);
        node->appendChild(child);
    }
    return node;
}

bool ValueTypeInfo::readTree(void* value, const XmlElement* node, const TextFormatOptions* options,
                             XmlWriteContext* context) const
{
    if (!value || !node)
        return false;
    if (node->isBinary())
    {
        // Only a whole value is taken: a shorter or longer element would leave it half read
        // or write past it.
        const uint64_t bytes = uint64_t(node->binaryElementSize) * (node->binaryCount & 0xFFFFFF);
        if (!(getFlags() & TypeFlag_Builtin) || !context ||
            !(context->flags & XmlContextFlag_Binary) || bytes != getSize() || !node->text)
            return false;
        std::memcpy(value, node->text, getSize());
        return true;
    }
    const TextFormatOptions fieldOptions = nestedOptions(options, TextFlag_Nested);
    const FieldInfoData* fields = fieldRecords();
    char* base = static_cast<char*>(value);
    const XmlElement* first = node->firstChildElement();
    const XmlElement* cursor = first;
    for (uint32_t i = 0; i < getFieldCount(); ++i)
    {
        const XmlElement* found = nullptr;
        // From the cursor to the end, then once more from the first child.
        for (int pass = 0; pass < 2 && !found; ++pass)
        {
            const XmlElement* stop = pass == 0 ? nullptr : cursor;
            for (const XmlElement* c = pass == 0 ? cursor : first; c != stop && c;
                 c = c->nextSiblingElement())
            {
                const char* name = c->findAttribute(s_nameAttribute);
                if (name && std::strcmp(name, fields[i].name) == 0)
                {
                    found = c;
                    break;
                }
            }
        }
        if (!found)
            continue;
        readXmlNode(fields[i].type, base + fields[i].offset, found, &fieldOptions, context);
        cursor = found->nextSiblingElement();
    }
    return true;
}

// ---- Reading objects ---------------------------------------------------------------------------

uint32_t XmlChildTable::build(const XmlElement* parent)
{
    for (const XmlElement* child = parent->firstChildElement(); child;
         child = child->nextSiblingElement())
    {
        const char* name = child->findAttribute(s_nameAttribute);
        if (!name)
            continue;
        if (count == kCapacity)
            break; // the table is full: later children are ignored
        Entry& entry = entries[count++];
        const uint32_t bucket = fieldNameHash(name) & (kBucketCount - 1);
        entry.name = name;
        entry.element = child;
        entry.next = buckets[bucket];
        buckets[bucket] = &entry;
    }
    return count;
}

const XmlElement* XmlChildTable::find(const char* name) const
{
    for (const Entry* e = buckets[fieldNameHash(name) & (kBucketCount - 1)]; e; e = e->next)
        if (std::strcmp(e->name, name) == 0)
            return e->element;
    return nullptr;
}

bool readFieldsFromChildren(const ClassInfo* level, DataContainer* object,
                            const XmlChildTable& table, const TextFormatOptions* options,
                            XmlWriteContext* context)
{
    const ClassInfo* super = level->getSuper();
    if (super && !level->isRoot() && super != &DataContainer::s_typeInfo)
        readFieldsFromChildren(super, object, table, options, context);
    const FieldInfoData* fields = level->fieldRecords();
    const uint32_t n = fields ? level->fieldCount() : 0;
    char* base = reinterpret_cast<char*>(object);
    for (uint32_t i = 0; i < n; ++i)
        if (const XmlElement* child = table.find(fields[i].name))
            TypeInfo::readXmlNode(fields[i].type, base + fields[i].offset, child, options, context);
    return true;
}

bool ClassInfo::readXmlNode(const ClassInfo* type, void* value, const XmlElement* element,
                            const TextFormatOptions* options, XmlWriteContext* context)
{
    if (textFlags(options) & TextFlag_Nested)
        return readReferenceNode(type, value, element, options, context);
    auto* object = static_cast<DataContainer*>(value);
    const TextFormatOptions fieldOptions =
        nestedOptions(options, TextFlag_Nested | TextFlag_RawStrings);
    XmlChildTable table; // about 6 KB on the stack
    table.build(element);
    return readFieldsFromChildren(object->getType(), object, table, &fieldOptions, context);
}

bool ClassInfo::readReferenceNode(const ClassInfo* type, void* slot, const XmlElement* element,
                                  const TextFormatOptions* options, XmlWriteContext* context)
{
    if (!slot)
        return false;
    if (textFlags(options) & TextFlag_RefAttributes)
    {
        const char* ref = element->findAttribute(s_refAttribute);
        if (!ref)
            return false; // a reference element must say what it refers to
        if (std::strcmp(ref, s_nullText) == 0)
        {
            storeReference(slot, nullptr);
            return false;
        }
        auto* resolver = reinterpret_cast<ReferenceResolver*>(options->extra);
        if (!resolver)
            return false;
        ReferenceInfo info{
            ref,    0, type, context ? context->word1 : nullptr, context ? context->word2 : nullptr,
            element};
        const int32_t result = resolver->resolve(static_cast<DataContainer**>(slot), info);
        if (result == ReferenceResolve_Resolved)
        {
            DataContainer* object = *static_cast<DataContainer**>(slot);
            if (object && !isTaggedReference(object) && !object->getType()->isKindOf(type))
                storeReference(slot, nullptr);
            return true;
        }
        return result == ReferenceResolve_Handled;
    }
    const TextFormatOptions nested = nestedOptions(options, TextFlag_Nested);
    const char* text = element->text && !element->isBinary() ? element->text : "";
    return TypeInfo::setValueFromString(type, slot, text, &nested);
}

bool ArrayTypeInfo::readXmlNode(const ArrayTypeInfo* type, void* field, const XmlElement* element,
                                const TextFormatOptions* options, XmlWriteContext* context)
{
    const TypeInfo* elementType = type->getElementType();
    if (!elementType)
        return false;
    const TextFormatOptions elementOptions = nestedOptions(options, TextFlag_Nested);
    // An element that came from XML text holds item children even in the binary form.
    if (context && (context->flags & XmlContextFlag_Binary) && isBinaryElementType(elementType) &&
        element->isBinary())
    {
        const uint32_t size = elementType->getSize();
        const uint64_t bytes = uint64_t(element->binaryElementSize) * element->binaryCount;
        if (size == 0 || (bytes && !element->text))
            return false;
        // Whole elements only: a trailing partial element is not copied.
        const uint32_t n = uint32_t(bytes / size);
        type->resize(field, n);
        if (n)
            std::memcpy(type->data(field), element->text, size_t(n) * size);
        return true;
    }
    const uint32_t count = element->childCount();
    type->resize(field, count);
    char* data = static_cast<char*>(type->data(field));
    const uint32_t stride = type->elementStride();
    uint32_t i = 0;
    for (const XmlElement* child = element->firstChildElement(); child && i < count;
         child = child->nextSiblingElement(), ++i)
        TypeInfo::readXmlNode(elementType, data + uint64_t(i) * stride, child, &elementOptions,
                              context);
    return true;
}

} // namespace km
