// The XML form reader on outside text (partition files): the document parse, then an object
// read from the first element in the "ref" form and in the text form, with a resolver that
// resolves one known text. The reader must stay inside the tree and keep every field valid.
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/XmlForm.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(XmlFuzz)
KM_REFLECTION_MODULE(XmlFuzz)

class XmlFuzzObject : public DataContainer
{
    KM_REFLECTED_CLASS(XmlFuzzObject)
public:
    int32_t m_count = 0;
    float m_speed = 0;
    CString m_label;
    String m_text;
    Guid m_id{};
    RefPtr<XmlFuzzObject> m_next;
    Array<uint16_t> m_shorts;
    Array<CString> m_names;
    RefArray<XmlFuzzObject> m_items;
};

KM_CLASS(XmlFuzzObject, DataContainer, XmlFuzz,
         KM_FIELD(m_count, "Count") KM_FIELD(m_speed, "Speed") KM_FIELD(m_label, "Label")
             KM_FIELD(m_text, "Text") KM_FIELD(m_id, "Id") KM_FIELD(m_next, "Next")
                 KM_FIELD(m_shorts, "Shorts") KM_FIELD(m_names, "Names") KM_FIELD(m_items, "Items"))

namespace
{

class OneObjectResolver final : public ReferenceResolver
{
public:
    explicit OneObjectResolver(DataContainer* object) : m_object(object) {}
    int32_t resolve(DataContainer** slot, const ReferenceInfo& info) override
    {
        if (std::strcmp(info.text, "self") == 0)
        {
            m_object->addRef();
            if (*slot)
                (*slot)->release();
            *slot = m_object;
            return ReferenceResolve_Resolved;
        }
        return std::strcmp(info.text, "later") == 0 ? ReferenceResolve_Handled
                                                    : ReferenceResolve_Failed;
    }

private:
    DataContainer* m_object;
};

} // namespace
} // namespace km

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    TypeInfo::initializeAll();
    XmlDocument document;
    if (!document.parse(reinterpret_cast<const char*>(data), size))
        return 0;
    const XmlElement* element = document.root()->firstChildElement();
    if (!element)
        return 0;
    DataContainer* target = XmlFuzzObject::s_typeInfo.createInstance(true, false, nullptr, nullptr);
    target->addRef();
    DataContainer* other = XmlFuzzObject::s_typeInfo.createInstance(true, false, nullptr, nullptr);
    other->addRef();
    OneObjectResolver resolver(other);
    XmlReadContext context;
    context.document = document.allocator();
    TextFormatOptions refForm{TextFlag_RefAttributes, reinterpret_cast<uintptr_t>(&resolver)};
    TypeInfo::readXmlNode(target->getType(), target, element, &refForm, &context);
    TextFormatOptions textForm{0, 0};
    TypeInfo::readXmlNode(target->getType(), target, element, &textForm, &context);
    // Writing what was read must work too.
    XmlWriteContext writeContext;
    writeContext.document = document.allocator();
    TypeInfo::makeXmlNode(target->getType(), target, &refForm, &writeContext);
    target->release();
    other->release();
    return 0;
}
