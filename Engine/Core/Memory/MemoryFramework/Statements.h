// Readers of the memory framework's configuration text: a statement tokenizer (lines of at most
// six tokens, "#" remarks, bracketed groups), a key-value block parser for the bracketed part
// ("key=value, key=value") over a caller's buffer, and a value parser for booleans and numbers
// with "k"/"M" size suffixes. All work on caller-owned data and are reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// Receives one statement: up to six tokens followed by a null pointer.
using StatementCallback = void (*)(const char* const* tokens, void* userData);

constexpr uint32_t kMaxStatementTokens = 6;
constexpr uint32_t kMaxTokenLength = 256;

void tokenizeStatements(const char* text, size_t length, StatementCallback callback, void* userData,
                        char commentChar, char openChar, char closeChar);

class KeyValueBlock
{
public:
    static constexpr int32_t kMaxPairs = 32;

    KeyValueBlock(char* data, int32_t capacity);

    // Fills the block; error() is null on success. A failed parse keeps the earlier count.
    void parse(const char* text);
    const char* find(const char* key) const;
    int64_t getNumber(const char* key, int32_t base, int64_t defaultValue) const;

    int32_t count() const { return m_count; }
    const char* error() const { return m_error; }
    const char* key(int32_t i) const { return m_keys[i]; }
    const char* value(int32_t i) const { return m_values[i]; }

private:
    int32_t m_count;
    char* m_data;
    int32_t m_capacity;
    const char* m_error;
    char m_errorText[256];
    const char* m_keys[kMaxPairs];
    const char* m_values[kMaxPairs];
};

// Reads "true"/"false" (any case), decimal (fractions allowed), "0x" hexadecimal or other-base
// numbers with an optional "k" (x1024) or "M" (x1048576) suffix; text that is no number gives 0.
int64_t parseValue(const char* text, int32_t base);

// Compares at most count characters, folding only "A" to "Z".
int compareNoCaseN(const char* a, const char* b, size_t count);

// A cursor over characters [position, end).
struct CharCursor
{
    const char* position;
    const char* end;

    char current() const { return position < end ? *position : 0; }
    const char* advance()
    {
        if (position < end)
            ++position;
        return position;
    }
    bool atEnd() const { return position >= end; }
};

} // namespace km
