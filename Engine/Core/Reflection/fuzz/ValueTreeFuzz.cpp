// Value types from outside input: the input is read as a value text by parseText and, as XML,
// as the document tree form by readTree (also with binary elements allowed). The readers must
// stay inside the text and the value.
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Reflection/XmlForm.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(TreeFuzz)
KM_REFLECTION_MODULE(TreeFuzz)

struct TreeFuzzInner
{
    KM_REFLECTED_VALUE_TYPE(TreeFuzzInner)
    float m_f = 0;
    Array<int32_t> m_list;
};
KM_VALUE_TYPE(TreeFuzzInner, TreeFuzz, KM_FIELD(m_f, "F") KM_FIELD(m_list, "List"))

struct TreeFuzzValue
{
    KM_REFLECTED_VALUE_TYPE(TreeFuzzValue)
    int32_t m_number = 0;
    CString m_name;
    String m_text;
    Vec3 m_position{};
    TreeFuzzInner m_inner;
};
KM_VALUE_TYPE(TreeFuzzValue, TreeFuzz,
              KM_FIELD(m_number, "Number") KM_FIELD(m_name, "Name") KM_FIELD(m_text, "Text")
                  KM_FIELD(m_position, "Position") KM_FIELD(m_inner, "Inner"))

} // namespace km

using namespace km;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = (TypeInfo::initializeAll(), true);
    (void)initialized;
    std::vector<char> text(data, data + size);
    text.push_back(0);

    for (uint32_t flags : {0u, uint32_t(TextFlag_Nested), uint32_t(TextFlag_Json)})
    {
        TreeFuzzValue value;
        const TextFormatOptions options{flags, 0};
        TreeFuzzValue::s_typeInfo.parseText(&value, text.data(), &options);
    }

    XmlDocument document;
    if (!document.parse(text.data(), size))
        return 0;
    for (uint32_t contextFlags : {0u, uint32_t(XmlContextFlag_Binary)})
    {
        XmlWriteContext context;
        context.document = document.allocator();
        context.flags = contextFlags;
        for (const XmlElement* e = document.root()->firstChildElement(); e;
             e = e->nextSiblingElement())
        {
            TreeFuzzValue value;
            TreeFuzzValue::s_typeInfo.readTree(&value, e, nullptr, &context);
            Vec3 v{};
            TypeInfo::readXmlNode(typeInfoOf<Vec3>(), &v, e, nullptr, &context);
        }
    }
    return 0;
}
