// The text form of primitive values through the reflection system's primitive type objects:
// toString writes what the type object writes, parseOrDefault reads what it reads and falls back
// to the default when there is no text or the text does not parse.
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

struct Guid;

String toString(uint32_t value);
String toString(int32_t value);
String toString(float value);
String toString(double value);
String toString(const uint32_t* value);
String toString(const int32_t* value);
String toString(const float* value);
String toString(const double* value);
String toString(const Guid* value);

bool parseOrDefault(const char* text, bool defaultValue);
int32_t parseOrDefault(const char* text, int32_t defaultValue);
uint32_t parseOrDefault(const char* text, uint32_t defaultValue);
uint64_t parseOrDefault(const char* text, uint64_t defaultValue);
float parseOrDefault(const char* text, float defaultValue);
double parseOrDefault(const char* text, double defaultValue);

template <class T> T parseOrDefault(const CString& text, const T& defaultValue)
{
    return parseOrDefault(text.c_str(), T(defaultValue));
}
template <class T> T parseOrDefault(const String& text, const T& defaultValue)
{
    return parseOrDefault(text.c_str(), T(defaultValue));
}

// Parses the Guid text into guid; false (guid unchanged) when it does not parse.
bool parseGuid(Guid& guid, const char* text);

} // namespace km
