// The shell's readers of outside text: the clipboard's UTF-16 text and the numbers of the
// options "gamePort", "pid" and "parentHwnd".
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstddef>
#include <cstdint>

namespace km
{

// Appends the UTF-8 form of at most count UTF-16 units (a 0 unit ends the text earlier). A
// surrogate without its partner becomes U+FFFD.
void clipboardTextToUtf8(const char16_t* text, size_t count, String& out);

// A whole decimal 32-bit integer with an optional sign; anything else (empty, other characters,
// out of range) answers 0.
int32_t parseOptionInt32(const char* text);
// A window handle's number: decimal, or hexadecimal after "0x"; anything else answers 0.
uintptr_t parseOptionHandle(const char* text);

} // namespace km
