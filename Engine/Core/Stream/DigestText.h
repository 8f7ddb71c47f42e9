// Text forms of identifiers and digests as engine Strings: a Guid as its upper-case dashed
// form, a SHA-1 digest as 40 lower-case hexadecimal digits, a signed 64-bit integer in
// decimal. Each comes as a function answering a new String and as one that overwrites a given
// String's text and answers true.
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

struct Guid;

String guidToString(const Guid& guid);
bool guidToString(String& dst, const Guid& guid);
String sha1ToString(const uint8_t* digest);
bool sha1ToString(String& dst, const uint8_t* digest);
String int64ToString(int64_t value);
bool int64ToString(String& dst, int64_t value);

} // namespace km
