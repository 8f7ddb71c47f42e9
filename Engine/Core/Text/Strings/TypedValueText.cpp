// The text form of primitive values through the primitive type objects.
#include "Engine/Core/Text/Strings/TypedValueText.h"

#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Text/Guid.h"

namespace km
{
namespace
{

String textOf(const TypeInfo* type, const void* value)
{
    String text;
    if (value)
        TypeInfo::toString(type, text, value, nullptr);
    return text;
}

template <class T> T parsed(const TypeInfo* type, const char* text, T defaultValue)
{
    if (!text)
        return defaultValue;
    T value = defaultValue;
    return TypeInfo::setValueFromString(type, &value, text, nullptr) ? value : defaultValue;
}

} // namespace

String toString(uint32_t value)
{
    return textOf(&g_uint32Type, &value);
}
String toString(int32_t value)
{
    return textOf(&g_int32Type, &value);
}
String toString(float value)
{
    return textOf(&g_floatType, &value);
}
String toString(double value)
{
    return textOf(&g_doubleType, &value);
}
String toString(const uint32_t* value)
{
    return textOf(&g_uint32Type, value);
}
String toString(const int32_t* value)
{
    return textOf(&g_int32Type, value);
}
String toString(const float* value)
{
    return textOf(&g_floatType, value);
}
String toString(const double* value)
{
    return textOf(&g_doubleType, value);
}
String toString(const Guid* value)
{
    return textOf(&g_guidType, value);
}

bool parseOrDefault(const char* text, bool defaultValue)
{
    return parsed(&g_boolType, text, defaultValue);
}

int32_t parseOrDefault(const char* text, int32_t defaultValue)
{
    return parsed(&g_int32Type, text, defaultValue);
}

uint32_t parseOrDefault(const char* text, uint32_t defaultValue)
{
    return parsed(&g_uint32Type, text, defaultValue);
}

uint64_t parseOrDefault(const char* text, uint64_t defaultValue)
{
    return parsed(&g_uint64Type, text, defaultValue);
}

float parseOrDefault(const char* text, float defaultValue)
{
    return parsed(&g_floatType, text, defaultValue);
}

double parseOrDefault(const char* text, double defaultValue)
{
    return parsed(&g_doubleType, text, defaultValue);
}

bool parseGuid(Guid& guid, const char* text)
{
    if (!text)
        return false;
    return TypeInfo::setValueFromString(&g_guidType, &guid, text, nullptr);
}

} // namespace km
