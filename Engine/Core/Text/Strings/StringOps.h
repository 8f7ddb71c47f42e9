// Searching, replacing and formatting on the engine's growable 8-bit String.
//
// The String type is the container library's (Engine/Core/Container); these are its operations
// beyond construction, assignment, append, resize and erase, kept as functions over it. Positions
// and counts are unsigned; kNoPosition (-1) means "none" in results and "to the end" in counts.
// Every function keeps the String terminated, and growth follows the String's own rule (at least 8,
// else twice the capacity, at least what is needed).
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdarg>
#include <cstddef>

namespace km
{

constexpr size_t kNoPosition = size_t(-1);

// Appends count copies of c.
String& append(String& s, size_t count, char c);

// First occurrence of the n characters of text at or after pos; an empty text is found at pos
// when pos <= length. kNoPosition when there is none.
size_t find(const String& s, const char* text, size_t pos, size_t n);
size_t find(const String& s, const char* text, size_t pos = 0);
size_t find(const String& s, const String& other, size_t pos = 0);
// A character search from pos at or past the end finds nothing.
size_t find(const String& s, char c, size_t pos = 0);

// Last character at or before min(pos, length - 1) that is one of the characters of set.
size_t findLastOf(const String& s, const char* set, size_t pos = kNoPosition);

// Last occurrence of the n characters of text starting at or before pos; none when n exceeds the
// length; n = 0 gives min(pos, length). The form without n takes strlen(text).
size_t rfind(const String& s, const char* text, size_t pos, size_t n);
size_t rfind(const String& s, const char* text, size_t pos = kNoPosition);
// Last occurrence of c at or before min(pos, length - 1).
size_t rfind(const String& s, char c, size_t pos = kNoPosition);

// Replaces the characters [first, last) of s (pointers into s) with [sourceFirst, sourceLast),
// which may lie inside s itself.
String& replace(String& s, const char* first, const char* last, const char* sourceFirst,
                const char* sourceLast);
// The same by position; count is clipped to length - pos and pos to the length.
String& replace(String& s, size_t pos, size_t count, const char* text);
String& replace(String& s, size_t pos, size_t count, const String& other);

// Appends printf-style text: formats into the spare room first, else grows to the exact length
// and formats again. False (and s as it was) when the format cannot be rendered.
bool appendFormatV(String& s, const char* format, va_list args);
bool appendFormat(String& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Empties s, keeping its storage, then appends the formatted text.
bool assignFormatV(String& s, const char* format, va_list args);

} // namespace km
