// The XML node slots of the primitive handlers. In the binary form (XmlContextFlag_Binary) a
// number, bool, Guid or SHA1 value becomes an element that refers to the value in place (its
// width, count 1): nothing is copied or formatted, so the element is valid only while the object
// lives. Every other case is a text element holding the value's text. Empty texts (CString,
// String) and void give no node; a file reference always gives one.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Reflection/XmlForm.h"
#include "Engine/Core/Reflection/detail/PrimitiveHandlerSlots.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <cstring>

namespace km
{

uint32_t primitiveBinaryXmlWidth(uint32_t kind)
{
    switch (kind)
    {
    case TypeKind_Boolean:
    case TypeKind_Int8:
    case TypeKind_Uint8:
        return 1;
    case TypeKind_Int16:
    case TypeKind_Uint16:
        return 2;
    case TypeKind_Int32:
    case TypeKind_Uint32:
    case TypeKind_Float32:
        return 4;
    case TypeKind_Int64:
    case TypeKind_Uint64:
    case TypeKind_Float64:
        return 8;
    case TypeKind_Guid:
        return 16;
    case TypeKind_SHA1:
        return 20;
    default:
        return 0;
    }
}

namespace
{

bool binaryForm(const XmlWriteContext* context)
{
    return context && (context->flags & XmlContextFlag_Binary);
}

} // namespace

XmlElement* makePrimitiveXmlNode(const TypeInfo* type, const void* value,
                                 const TextFormatOptions* options, XmlWriteContext* context)
{
    if (!type || !value || !context || !context->document)
        return nullptr;
    const uint32_t kind = type->getKind();
    switch (kind)
    {
    case TypeKind_Void:
        return nullptr;
    case TypeKind_CString:
        if (static_cast<const CString*>(value)->empty())
            return nullptr;
        break;
    case TypeKind_String:
        if (static_cast<const String*>(value)->empty())
            return nullptr;
        break;
    default:
        break;
    }

    const uint32_t width = primitiveBinaryXmlWidth(kind);
    if (width && binaryForm(context))
    {
        XmlElement* element = XmlElement::create(context->document, nullptr);
        if (element)
            element->setBinaryData(value, width, 1);
        return element;
    }

    GrowableTextBuffer<128> buffer;
    TypeInfo::appendValueText(type, &static_cast<TextBuffer&>(buffer), value, options);
    XmlElement* element = XmlElement::create(context->document, nullptr);
    if (element && !element->setTextCopy(buffer.c_str(), buffer.length()))
        return nullptr;
    return element;
}

bool readPrimitiveXmlNode(const TypeInfo* type, void* value, const XmlElement* node,
                          const TextFormatOptions* options, XmlWriteContext* context)
{
    if (!type || !value || !node)
        return false;
    const uint32_t width = primitiveBinaryXmlWidth(type->getKind());
    if (width && binaryForm(context) && node->isBinary())
    {
        // Only a binary element that holds at least one whole value of this width is copied; a
        // shorter one (another kind's element) leaves the value unchanged rather than reading
        // past its data.
        const uint64_t bytes = uint64_t(node->binaryElementSize) * node->binaryCount;
        if (node->text && bytes >= width)
            std::memcpy(value, node->text, width);
        return true;
    }
    // A text element (also one met in the binary form, e.g. from a parsed document): the parse
    // result is not reported; a text that does not parse leaves the value unchanged.
    const char* text = node->text && !node->isBinary() ? node->text : "";
    TypeInfo::setValueFromString(type, value, text, options);
    return true;
}

} // namespace km
