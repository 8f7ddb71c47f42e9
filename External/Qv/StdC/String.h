// Locale-free character classes, NUL-terminated string routines and UTF-8 conversions of the
// maker's standard support library (namespace Qv::Support).
//
// Every routine exists for 8-bit text (bytes, UTF-8 where multi-byte characters matter) and for
// 16-bit text (char16_t), as overloads of one name. Counts and positions are in characters of
// the overload's width. Nothing allocates except StringDuplicate. Bounded routines take the
// buffer size in characters and leave the text terminated whenever that size is not 0.
//
// Character classes come from one read-only 768-byte table: flags, lower-case map, upper-case
// map, each indexed by an 8-bit value. 16-bit characters of 256 and above belong to no class and
// map to themselves. The case maps change the 26 ASCII letters only.
//
// The UTF-16 conversions pair surrogates: a high surrogate followed by a low one is one character
// of four UTF-8 bytes, and a four-byte sequence decodes to such a pair. A lone surrogate is
// carried through as its own three-byte form so that any 16-bit text survives a round trip.
//
// Entry points: CharClassTable (flags, lower and upper maps of the Latin-1 repertoire; case maps
// change ASCII only), IsAlpha ... ToUpper, the String* family (copy, bounded copy, append, case,
// StringCapitalise, searching, StringTokenize, StringNextToken, compare, StringCompareNatural),
// Utf16ToUtf8 / Utf8ToUtf16 (surrogate pairs are one character; lone surrogates pass through as
// three-byte forms), Utf8EncodeCodePoint.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv::Support
{

// ---- Character classes -----------------------------------------------------------------------

enum CharClass : uint8_t
{
    kCharControl = 0x01,
    kCharSpace = 0x02, // white space other than blank (tab .. carriage return)
    kCharBlank = 0x04, // 0x20 and 0xA0
    kCharPunct = 0x08,
    kCharDigit = 0x10,
    kCharHexDigit = 0x20,
    kCharLower = 0x40,
    kCharUpper = 0x80,
};

// [0..255] class flags, [256..511] lower-case map, [512..767] upper-case map.
extern const uint8_t CharClassTable[768];

// Length of the UTF-8 sequence a byte of 0x80 or above starts (0: no lead byte); bytes below
// 0x80 are single characters. Indexed by the byte value.
extern const uint8_t Utf8LeadLength[256];

inline uint32_t CharFlags(char c)
{
    return CharClassTable[static_cast<uint8_t>(c)];
}
inline uint32_t CharFlags(char16_t c)
{
    return c < 256 ? CharClassTable[c] : 0;
}

inline int IsAlpha(char c)
{
    return CharFlags(c) & (kCharLower | kCharUpper);
}
inline int IsAlpha(char16_t c)
{
    return CharFlags(c) & (kCharLower | kCharUpper);
}
inline int IsDigit(char c)
{
    return CharFlags(c) & kCharDigit;
}
inline int IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
inline int IsSpace(char c)
{
    return CharFlags(c) & (kCharSpace | kCharBlank);
}
inline int IsSpace(char16_t c)
{
    return CharFlags(c) & (kCharSpace | kCharBlank);
}
inline int IsLower(char c)
{
    return CharFlags(c) & kCharLower;
}
inline int IsLower(char16_t c)
{
    return CharFlags(c) & kCharLower;
}
inline int IsUpper(char c)
{
    return CharFlags(c) & kCharUpper;
}
inline int IsUpper(char16_t c)
{
    return CharFlags(c) & kCharUpper;
}

inline char ToLower(char c)
{
    return static_cast<char>(CharClassTable[256 + static_cast<uint8_t>(c)]);
}
inline char16_t ToLower(char16_t c)
{
    return c < 256 ? CharClassTable[256 + c] : c;
}
inline char ToUpper(char c)
{
    return static_cast<char>(CharClassTable[512 + static_cast<uint8_t>(c)]);
}
inline char16_t ToUpper(char16_t c)
{
    return c < 256 ? CharClassTable[512 + c] : c;
}

// ---- Copying and appending -------------------------------------------------------------------

char* StringCopy(char* dst, const char* src);
char16_t* StringCopy(char16_t* dst, const char16_t* src);
// At most n characters; the rest of the n-character field is NUL-filled when src is shorter.
// No NUL is added when src has n or more characters.
char* StringCopyPadded(char* dst, const char* src, size_t n);
char16_t* StringCopyPadded(char16_t* dst, const char16_t* src, size_t n);
// At most n characters; one NUL only when src ended before n.
char* StringCopyMax(char* dst, const char* src, size_t n);
char16_t* StringCopyMax(char16_t* dst, const char16_t* src, size_t n);
// Return the length of src. Filled: NUL-padded to size - 1 and dst[size - 1] = NUL.
// Limited: copies what fits and terminates.
size_t StringCopyFilled(char* dst, const char* src, size_t size);
size_t StringCopyFilled(char16_t* dst, const char16_t* src, size_t size);
size_t StringCopyLimited(char* dst, const char* src, size_t size);
size_t StringCopyLimited(char16_t* dst, const char16_t* src, size_t size);

char* StringAppend(char* dst, const char* src);
char16_t* StringAppend(char16_t* dst, const char16_t* src);
// Appends at most n characters and always terminates.
char* StringAppendMax(char* dst, const char* src, size_t n);
char16_t* StringAppendMax(char16_t* dst, const char16_t* src, size_t n);
// The same, doing nothing at all when n is 0.
char* StringAppendMaxOrNothing(char* dst, const char* src, size_t n);
char16_t* StringAppendMaxOrNothing(char16_t* dst, const char16_t* src, size_t n);
// Returns existing length + length of src (existing counts 0 when size is 0); appends what fits
// before dst[size - 1]; writes nothing when the existing text already fills size - 1.
size_t StringAppendLimited(char* dst, const char* src, size_t size);
size_t StringAppendLimited(char16_t* dst, const char16_t* src, size_t size);

// ---- Lengths ---------------------------------------------------------------------------------

size_t StringLength(const char* s);
size_t StringLength(const char16_t* s);
// Characters of UTF-8 text: the bytes that are not continuation bytes.
size_t Utf8CharCount(const char* s);
// UTF-8 bytes that 16-bit text takes (a surrogate pair takes 4).
size_t Utf8Length(const char16_t* s);
char* StringEnd(char* s);
const char* StringEnd(const char* s);
char16_t* StringEnd(char16_t* s);
const char16_t* StringEnd(const char16_t* s);

// Null for null; else a copy from the global operator new, released with StringFree.
char* StringDuplicate(const char* s);
char16_t* StringDuplicate(const char16_t* s);
void StringFree(char* p);
void StringFree(char16_t* p);

// ---- Case --------------------------------------------------------------------------------------

char* StringToUpper(char* s);
char16_t* StringToUpper(char16_t* s);
char* StringToLower(char* s);
char16_t* StringToLower(char16_t* s);
// Title case: the first letter after the start or after any delimiter is upper-cased, the
// other upper-case letters lower-cased. dst may equal src.
char* StringCapitalise(char* dst, const char* src, const char* delimiters);
char16_t* StringCapitalise(char16_t* dst, const char16_t* src, const char16_t* delimiters);

// ---- Searching ---------------------------------------------------------------------------------

const char* StringFindChar(const char* s, char c);
const char16_t* StringFindChar(const char16_t* s, char16_t c);
const char* StringFindLastChar(const char* s, char c);
const char16_t* StringFindLastChar(const char16_t* s, char16_t c);
size_t StringSpan(const char* s, const char* set);
size_t StringSpan(const char16_t* s, const char16_t* set);
size_t StringSpanExcluding(const char* s, const char* set);
size_t StringSpanExcluding(const char16_t* s, const char16_t* set);
const char* StringFindAny(const char* s, const char* set);
const char16_t* StringFindAny(const char16_t* s, const char16_t* set);
const char* StringFind(const char* s, const char* sub);
const char16_t* StringFind(const char16_t* s, const char16_t* sub);
const char* StringFindNoCase(const char* s, const char* sub);
const char16_t* StringFindNoCase(const char16_t* s, const char16_t* sub);
const char* StringFindLast(const char* s, const char* sub);
const char16_t* StringFindLast(const char16_t* s, const char16_t* sub);
const char* StringFindLastNoCase(const char* s, const char* sub);
const char16_t* StringFindLastNoCase(const char16_t* s, const char16_t* sub);

// ---- Tokens
// --------------------------------------------------------------------------------------

// Re-entrant tokenizer: s null continues at *context. Delimiters ending a token are overwritten
// by NUL. Null when no token remains (the context then becomes null).
char* StringTokenize(char* s, const char* delimiters, char** context);
char16_t* StringTokenize(char16_t* s, const char16_t* delimiters, char16_t** context);
// Non-modifying scanner: with first false, s points into a token that is skipped first. Returns
// the next token and its length, or null with length 0.
const char* StringNextToken(const char* s, const char* delimiters, size_t* length, bool first);
const char16_t* StringNextToken(const char16_t* s, const char16_t* delimiters, size_t* length,
                                bool first);

// ---- Filling and reversing ---------------------------------------------------------------------

char* StringSet(char* s, char c);
char16_t* StringSet(char16_t* s, char16_t c);
char* StringSetCount(char* s, char c, size_t n);
char16_t* StringSetCount(char16_t* s, char16_t c, size_t n);
char* StringReverse(char* s);
char16_t* StringReverse(char16_t* s);

// ---- Comparing
// -----------------------------------------------------------------------------------

// Unsigned character values; the difference of the first differing pair, 0 when equal.
int StringCompare(const char* a, const char* b);
int StringCompare(const char16_t* a, const char16_t* b);
int StringCompareMax(const char* a, const char* b, size_t n);
int StringCompareMax(const char16_t* a, const char16_t* b, size_t n);
int StringCompareNoCase(const char* a, const char* b);
int StringCompareNoCase(const char16_t* a, const char16_t* b);
int StringCompareMaxNoCase(const char* a, const char* b, size_t n);
int StringCompareMaxNoCase(const char16_t* a, const char16_t* b, size_t n);
// Runs of digits compare by value: ("file9", "file10") < 0, ("a010", "a10") == 0.
int StringCompareNatural(const char* a, const char* b);
int StringCompareNatural(const char16_t* a, const char16_t* b);
int StringCompareNaturalNoCase(const char* a, const char* b);
int StringCompareNaturalNoCase(const char16_t* a, const char16_t* b);

// ---- UTF-8
// -----------------------------------------------------------------------------------------

// Encodes at most srcCount units (a NUL ends earlier). Stores whole characters while the total
// stays below dstSize (one byte is kept for the NUL), terminates when dst is given and dstSize is
// not 0. Returns the bytes the whole text takes, without the NUL. dst may be null to measure.
size_t Utf16ToUtf8(char* dst, const char16_t* src16, size_t dstSize, size_t srcCount);
// Decodes at most srcCount bytes (a NUL ends earlier). Fails with -1 for a byte that starts no
// sequence, a bad continuation byte, or a sequence cut short by srcCount. An overlong or
// out-of-range value ends the conversion quietly. Values above U+FFFF become surrogate pairs,
// stored whole or not at all. Returns the units the text yields, without the NUL.
int64_t Utf8ToUtf16(char16_t* dst16, const char* src, size_t dstSize, size_t srcCount);

// Decodes one UTF-8 sequence of len bytes (lead included, len from Utf8LeadLength) into a code
// point. Returns false for a bad continuation byte; *value is then untouched. Overlong and
// out-of-range values are reported through *valid.
bool Utf8DecodeSequence(const uint8_t* bytes, int len, uint32_t* value, bool* valid);
// Encodes a code point (up to U+10FFFF, surrogates included) into 1..4 bytes; returns the count.
int Utf8EncodeCodePoint(uint32_t cp, char* out);

} // namespace Qv::Support
