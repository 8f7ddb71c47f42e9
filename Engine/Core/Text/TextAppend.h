// Appends of numbers, hexadecimal, fixed-point floats, URL-encoded text, flag names and
// conversions between 8-bit, UTF-8 and 16-bit text onto text buffers. Every operation leaves the
// buffer terminated; what does not fit a buffer that may not grow is dropped.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstdarg>
#include <cstdint>

namespace km
{

TextBuffer& appendInt(TextBuffer& buffer, int32_t value);
TextBuffer& appendHex32(uint32_t value, TextBuffer& buffer);
// Fixed-point text without the formatter: |decimals| fraction digits, stopping early at an exact
// remainder when decimals is negative; no "." without a digit after it.
TextBuffer& appendFloat(float x, TextBuffer& buffer, int32_t decimals);
TextBuffer& appendVec3(const float* xyz, TextBuffer& buffer, const char* separator,
                       int32_t decimals);
TextBuffer& appendUrlEncoded(const char* text, TextBuffer& buffer);
TextBuffer& appendHexBytes(const uint8_t* bytes, size_t count, TextBuffer& buffer);
TextBuffer& appendFlagNames(uint32_t flags, const char* const* names, uint32_t count,
                            const char* noneName, TextBuffer& buffer);
// Formats through a temporary area of limit bytes; a cut text appends exactly limit characters.
TextBuffer& appendFormat(TextBuffer& buffer, size_t limit, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
TextBuffer& appendFormatV(TextBuffer& buffer, size_t limit, const char* format, va_list args);

// 16-bit text to 8-bit: only the characters below 0x80, or UTF-8 (surrogate pairs become one
// four-byte character).
TextBuffer& appendAsciiFromWide(const char16_t* text, TextBuffer& buffer);
TextBuffer& appendUtf8FromWide(const char16_t* text, TextBuffer& buffer);
// 8-bit text to 16-bit: bytes & 0x7F, or UTF-8 decoded (characters above U+FFFF become surrogate
// pairs; an incomplete sequence produces nothing and decoding goes on with the next byte).
WTextBuffer& appendWideFromAscii(const char* text, WTextBuffer& buffer);
WTextBuffer& appendWideFromUtf8(const char* text, WTextBuffer& buffer);

} // namespace km
