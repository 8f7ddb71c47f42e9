// Text forms of reflected values: the options record, the per-kind text forms of the primitive
// kinds and enums, the decimal, GUID and SHA-1 scanners, and the scanner that cuts record and
// array texts into element tokens.
//
// Settings files, command lines and saved data hold these texts, so the forms are fixed:
// integers in decimal, float "%.7G" (or "%.9G" when seven digits do not read back to the same
// float), double "%.18G", Guid upper case, SHA1 lower case. Parsing never depends on the C
// locale, never reads past the text's terminator, accepts one pair of surrounding double quotes
// and leaves the value unchanged on failure (double never fails: a text without a number is 0).
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <cstdint>

namespace km
{

enum TextFlags : uint32_t
{
    TextFlag_Nested = 1,        // inside a record or array: strings quoted
    TextFlag_RawStrings = 2,    // strings never quoted
    TextFlag_LuaTable = 4,      // Lua table syntax
    TextFlag_RefAttributes = 8, // XML object form only
    TextFlag_SuperPart = 0x10,  // internal to record conversion
    TextFlag_Json = 0x20,       // JSON syntax
};

struct TextFormatOptions
{
    uint32_t flags = 0;
    uintptr_t extra = 0; // passed unchanged to contained values (the XML form's resolver)
};

inline uint32_t textFlags(const TextFormatOptions* options)
{
    return options ? options->flags : 0;
}

// byte -> nibble; every non-digit maps to the invalid flag 0x40.
extern const uint8_t hexDigitTable[256];

// Decimal scans (after quote stripping): leading isspace, one optional sign, digits up to the
// first non-digit. They fail when the text's first character ends the scan, or past the type's
// range; unsigned scans also fail on '-'.
bool parseUnsigned32Text(const char* text, uint32_t& out);
bool parseUnsigned64Text(const char* text, uint64_t& out);
bool parseSigned32Text(const char* text, int32_t& out);
bool parseSigned64Text(const char* text, int64_t& out);
// Locale-independent reading of a decimal or hexadecimal floating text (strtod's grammar,
// including inf and nan); answers the number of characters consumed (0: no number).
size_t scanDouble(const char* text, double& out);

bool parseGuidText(const char* text, Guid& out);
bool parseSha1Text(const char* text, uint8_t* out);

// A key read as s32 through the value text, or the default when it does not parse.
int32_t parseIndexKey(const char* key, int32_t defaultValue);

void appendEnumText(const EnumTypeInfo* type, TextBuffer& buffer, const void* value,
                    const TextFormatOptions* options);
bool parseEnumText(const EnumTypeInfo* type, void* value, const char* text,
                   const TextFormatOptions* options);

// String quoting of the text kinds: unchanged unless nested without raw strings, then between
// double quotes with a backslash before every inner double quote and every inner backslash.
void appendQuotedText(TextBuffer& buffer, const char* text, const TextFormatOptions* options);
// The reading counterpart into a String (a backslash gives way to the character it escapes);
// false when a nested text does not open with a quote.
bool readQuotedText(String& out, const char* text, const TextFormatOptions* options);

// Cuts record and array texts into element tokens (never reads past the text's end).
class ValueTextScanner
{
public:
    explicit ValueTextScanner(const char* text);

    char current() const { return m_position < m_end ? *m_position : 0; }
    void advance()
    {
        if (m_position < m_end)
            ++m_position;
    }
    const char* position() const { return m_position; }

    void skipSpaces();
    bool atValueEnd() const;
    bool expectChar(char c);
    void readToken(String& token);
    void readKeyValue(String& value, String& key);
    void readScalar(String& token);
    void readQuoted(String& token);
    void readParenGroup(String& token);
    void readBracketGroup(String& token);
    void readBraceGroup(String& token);

private:
    const char* m_start;
    const char* m_position;
    const char* m_end;
    uint32_t m_depth = 0; // nesting guard against deeply nested outside input
};

uint32_t countListElements(const char* text);
uint32_t countKeyedElements(const char* text, int32_t& largestKey);

// The primitive kinds' operations (text, parse, copy, compare), by kind.
const PrimitiveOps* primitiveOpsOfKind(uint32_t kind);

} // namespace km
