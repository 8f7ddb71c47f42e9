// Text in the I/O library: conversion between 16-bit text (one unit per character, surrogates
// not paired) and 8-bit Unicode text (RFC 3629), bounded copies and small string helpers, and
// wildcard matching of names.
//
// Converters never write beyond the capacity they are given; with a destination and a capacity
// above 0 they always store a terminating NUL. Both answer what the whole source needs, so a call
// without a destination measures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv::IO
{

// Source lengths of -1 mean a NUL-terminated source.
constexpr intptr_t kNulTerminated = -1;

// Bytes the whole source needs, NUL excluded. Each unit is encoded on its own (1 to 3 bytes); a
// NUL unit ends the source. A character is stored only while its bytes and the NUL still fit;
// after the first that does not, nothing more is stored.
size_t EncodeUnicode8(char* dest, size_t capacity, const char16_t* source,
                      intptr_t sourceLength = kNulTerminated);
// Units the source needs up to where conversion stops (a NUL byte, an invalid lead or
// continuation byte, a cut sequence, or an overlong or out-of-range value), NUL excluded. Code
// points above 0xFFFF are stored as one unit holding their low 16 bits.
size_t DecodeUnicode8(char16_t* dest, size_t capacity, const char* source,
                      intptr_t sourceLength = kNulTerminated);

// Copies a source shorter than capacity with its NUL, else capacity - 1 characters and a NUL in
// the last place (nothing for capacity 0). Answers the source length.
size_t StringCopyBounded(char* dest, const char* source, size_t capacity);
size_t StringCopyBounded(char16_t* dest, const char16_t* source, size_t capacity);

bool StringEquals16(const char16_t* a, const char16_t* b);
size_t StringLength16(const char16_t* text);
const char* StringEnd(const char* text);
const char16_t* StringEnd(const char16_t* text);
const char16_t* StringFindChar16(const char16_t* text, char16_t unit);
// Units up to 255 are lower-cased as the C library's tolower does; others are unchanged.
char16_t ToLower16(char16_t unit);
void FillUnits16(char16_t* dest, size_t count, char16_t unit);
// Writes the decimal digits of value right-aligned before a NUL in the last of 16 units and
// answers the first digit; 0 gives the empty text.
char16_t* UnsignedToDecimal(uint32_t value, char16_t (&buffer)[16]);

enum MatchFlags : uint32_t
{
    MatchPathname = 1,
    MatchNoEscape = 2,
    MatchPeriod = 4,
    MatchLeadingDir = 8,
    MatchPrefixDirs = 16,
    MatchCaseFold = 32,
    MatchDosPath = 64,
    MatchUnixPath = 128,
};

// POSIX file-name matching. Without MatchUnixPath the backslash is the separator (MatchDosPath
// is implied); with MatchUnixPath alone it is the slash, and only then does the backslash escape.
bool WildcardMatch(const char* pattern, const char* text, uint32_t flags);
bool WildcardMatch(const char16_t* pattern, const char16_t* text, uint32_t flags);

} // namespace Qv::IO
