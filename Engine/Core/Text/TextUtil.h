// Stateless functions over NUL-terminated text used across the engine for names, paths,
// identifiers and protocol strings, and the query-string reader. Case folding goes through one
// table in which only ASCII letters fold; bytes are always looked up as unsigned values.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace km
{

extern const uint8_t s_toLowerTable[256];

// A range [first, last) of characters of a text.
struct TextRange
{
    const char* first;
    const char* last;
};

// Where the pieces of an "http://host[:port][/path]" URL lie.
struct HttpUrlParts
{
    int32_t hostStart;
    int32_t hostLength;
    int32_t pathStart;
    int32_t pathLength;
    int32_t port;
};

// Case-insensitive comparison through the fold table: -1, 0 or 1.
int compareNoCase(const char* a, const char* b);
bool equalsNoCase(const char* a, const char* b);
// n-limited and 16-bit forms; n = 0 compares equal.
int compareNoCaseUpTo(const char* a, const char* b, size_t n);
bool equalsNoCaseN(const char* a, const char* b, size_t n);
int compareNoCaseW(const char16_t* a, const char16_t* b);
bool equalsNoCaseW(const char16_t* a, const char16_t* b);
int compareNoCaseUpToW(const char16_t* a, const char16_t* b, size_t n);
bool equalsNoCaseUpToW(const char16_t* a, const char16_t* b, size_t n);

// The name hash with 'A'-'Z' folded to lower case: h = 5381; h = (h * 33) ^ c per byte.
uint32_t hashStringNoCase(const char* text);

// Index of the first case-insensitive occurrence of part in text, or -1; an empty part is at 0.
int32_t findNoCase(const char* text, const char* part);
inline char toLower(char c)
{
    return static_cast<char>(s_toLowerTable[static_cast<uint8_t>(c)]);
}
char* toLowerInPlace(char* text);
char* toLowerCopy(char* dst, const char* src);
char* toUpperInPlace(char* text);
char16_t* toLowerInPlaceW(char16_t* text);
char16_t* toUpperInPlaceW(char16_t* text);

int32_t countLines(const char* text);
const char* getExtension(const char* path);
const char* getFileName(const char* path);
char* stripExtensionInPlace(char* path);
char* replaceSeparators(char* path, char c);
// Copies at most size - 1 characters and terminates; answers the count, or -1 when src was cut.
int32_t copyBounded(char* dst, const char* src, size_t size);
const char* boolToText(bool b);
bool isWhitespace(char c);
bool isLineBreak(char c);
bool isAlnumText(const char* text);
bool startsWith(const char* prefix, const char* text);

// Hexadecimal text.
uint32_t hexDigitValue(char c, bool* error);
// Folds length digits, most significant first. A bad digit sets *error and answers 0, or is
// skipped when error is null.
uint32_t parseHex(const char* text, size_t length, bool* error);
bool parseHexPairs(uint8_t* out, size_t count, const char* text);
char* hexEncode(const uint8_t* bytes, size_t count, char* out);

bool splitHttpUrl(const char* url, HttpUrlParts& parts);
// Replaces each "%xx" by its byte, in place; answers the decoded length.
size_t urlDecodeInPlace(char* text);

enum TokenizeFlags : uint32_t
{
    Tokenize_KeepEmpty = 1,
    Tokenize_ScanPastFull = 2,
    Tokenize_BackslashEscapes = 4,
    Tokenize_CountPastFull = 8,
};
uint32_t tokenize(TextRange* ranges, uint32_t capacity, const char* text, const char* delimiters,
                  uint32_t flags);
uint32_t countTokens(const char* text, const char* delimiters);
uint32_t splitInPlace(char** values, uint32_t capacity, char* text, const char* delimiters,
                      uint32_t flags);

// Bounded formatting: answers the character count, or -1 when the text was cut (or formatting
// failed), in which case the buffer holds what fitted and is terminated.
int vsnprintfTruncate(char* buffer, size_t size, bool truncate, const char* format, va_list args);

// Reads "key=value" pairs of a URL query string, decoded; keys are cut at 63 characters and
// values at 255.
class QueryStringReader
{
public:
    explicit QueryStringReader(const char* query);
    bool next();
    const char* key() const { return m_key.c_str(); }
    const char* value() const { return m_value.c_str(); }

private:
    FixedTextBuffer<64> m_key;
    FixedTextBuffer<256> m_value;
    const char* m_position;
    const char* m_end;
};

// Process priority (0 below normal, 1 normal, 2 above normal; other levels change nothing),
// the performance counter, and formatting into a caller's 128-character buffer (cut at 127).
bool setProcessPriority(int32_t level);
int64_t readPerformanceCounter();
char* formatShortString(char (&buffer)[128], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
char* formatShortStringCopy(char (&buffer)[128], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

} // namespace km
