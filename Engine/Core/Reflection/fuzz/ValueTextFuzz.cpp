// Value-text parsing of outside text (settings files, command lines): every primitive kind, an
// enum, a value type with nested values and the token scanner, in plain and nested forms. The
// parsers must stay inside the text and keep every value valid.
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/ValueText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(Fuzz)
KM_REFLECTION_MODULE(Fuzz)

enum FuzzMode : int32_t
{
    FuzzMode_Alpha,
    FuzzMode_Beta,
};
KM_DECLARE_REFLECTED_ENUM(FuzzMode)
KM_ENUM(FuzzMode, Fuzz, KM_ENUM_VALUE(FuzzMode_Alpha) KM_ENUM_VALUE(FuzzMode_Beta))

struct FuzzValue
{
    KM_REFLECTED_VALUE_TYPE(FuzzValue)
    int32_t m_number = 0;
    String m_text;
    CString m_name;
    Vec3 m_position{};
    FuzzMode m_mode = FuzzMode_Alpha;
    Guid m_guid{};
};
KM_VALUE_TYPE(FuzzValue, Fuzz,
              KM_FIELD(m_number, "Number") KM_FIELD(m_text, "Text") KM_FIELD(m_name, "Name")
                  KM_FIELD(m_position, "Position") KM_FIELD(m_mode, "Mode")
                      KM_FIELD(m_guid, "Guid"))

} // namespace km

using namespace km;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input and a terminator, so any read past the text is caught.
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* t = text.data();

    const TextFormatOptions plain{0, 0};
    const TextFormatOptions nested{TextFlag_Nested, 0};
    alignas(16) unsigned char scratch[64];
    for (uint32_t kind : {10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u})
    {
        std::memset(scratch, 0, sizeof(scratch));
        TypeInfo::setValueFromString(primitiveTypeOfKind(kind), scratch, t, &plain);
    }
    String s;
    TypeInfo::setValueFromString(&g_stringType, &s, t, &nested);
    CString c;
    TypeInfo::setValueFromString(&g_cstringType, &c, t, &nested);
    FuzzMode mode = FuzzMode_Alpha;
    TypeInfo::setValueFromString(&g_kmEnumType_FuzzMode, &mode, t, &plain);
    FuzzValue value;
    TypeInfo::setValueFromString(&FuzzValue::s_typeInfo, &value, t, &plain);
    String written;
    TypeInfo::toString(&FuzzValue::s_typeInfo, written, &value, &plain);

    ValueTextScanner scanner(t);
    String token;
    scanner.readToken(token);
    int32_t largest = 0;
    countListElements(t);
    countKeyedElements(t, largest);
    return 0;
}
