// Statement tokenizer, key-value blocks and value parsing.
#include "Engine/Core/Memory/MemoryFramework/Statements.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace km
{

namespace
{

// Control characters, the space and every byte from 0x80 count as blanks.
bool isBlank(char c)
{
    uint8_t u = static_cast<uint8_t>(c);
    return u <= 0x20 || u >= 0x80;
}

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

bool isWord(const char* text, const char* word)
{
    size_t n = strlen(word);
    return compareNoCaseN(text, word, n) == 0 && static_cast<uint8_t>(text[n]) <= 0x20;
}

} // namespace

void tokenizeStatements(const char* text, size_t length, StatementCallback callback, void* userData,
                        char commentChar, char openChar, char closeChar)
{
    if (!text)
        return;
    char* buffer = new char[length + 1];
    memcpy(buffer, text, length);
    buffer[length] = 0;
    for (size_t i = 0; i < length; ++i)
        if (buffer[i] == '\n' || buffer[i] == '\r')
            buffer[i] = 0;

    char slots[kMaxStatementTokens + 1][kMaxTokenLength + 1];
    size_t pos = 0;
    while (pos < length)
    {
        while (pos < length && isBlank(buffer[pos]))
            ++pos;
        if (pos >= length)
            break;
        if (buffer[pos] == commentChar)
        {
            while (pos < length && buffer[pos])
                ++pos;
            continue;
        }

        uint32_t tokens = 0;
        bool statementEnded = false;
        while (tokens < kMaxStatementTokens && !statementEnded)
        {
            while (pos < length && buffer[pos] && isBlank(buffer[pos]))
                ++pos;
            if (pos >= length || buffer[pos] == 0)
                break;
            char* token = slots[tokens];
            size_t n = 0;
            if (buffer[pos] == openChar)
            {
                // A group runs over blanks and lines to its closing character; its text stops at
                // the first line end.
                bool lineEnded = false;
                token[n++] = buffer[pos++];
                size_t consumed = 1;
                while (pos < length && consumed < kMaxTokenLength)
                {
                    char c = buffer[pos++];
                    ++consumed;
                    if (c == 0)
                    {
                        lineEnded = true;
                        continue;
                    }
                    if (!lineEnded)
                        token[n++] = c;
                    if (c == closeChar)
                        break;
                }
                statementEnded = true;
            }
            else
            {
                while (pos < length && !isBlank(buffer[pos]) && buffer[pos] != commentChar &&
                       n < kMaxTokenLength)
                    token[n++] = buffer[pos++];
            }
            token[n] = 0;
            ++tokens;
            if (!statementEnded && pos < length && buffer[pos] == commentChar)
            {
                while (pos < length && buffer[pos])
                    ++pos;
                statementEnded = true;
            }
        }

        const char* list[kMaxStatementTokens + 1];
        uint32_t listed = 0;
        for (uint32_t i = 0; i < tokens && slots[i][0]; ++i)
        {
            char* token = slots[i];
            if (token[0] == openChar)
            {
                size_t n = strlen(token);
                token[n > 1 ? n - 1 : 1] = 0;
                ++token;
            }
            if (!callback)
                printf("Token %s\n", token);
            list[listed++] = token;
        }
        list[listed] = nullptr;
        if (tokens > 0 && slots[0][0] && callback)
            callback(list, userData);
    }
    delete[] buffer;
}

KeyValueBlock::KeyValueBlock(char* data, int32_t capacity)
    : m_count(0), m_data(data), m_capacity(capacity),
      m_error(nullptr), m_errorText{}, m_keys{}, m_values{}
{
}

void KeyValueBlock::parse(const char* text)
{
    m_error = nullptr;
    m_errorText[0] = 0;
    if (!text || !*text)
    {
        m_count = 0;
        return;
    }
    int32_t used = 0;
    int32_t pairs = 0;
    const char* p = text;
    // Copies [first, last) into the data buffer; never takes its last character.
    auto copy = [&](const char* first, const char* last) -> const char*
    {
        int32_t n = static_cast<int32_t>(last - first);
        if (used + n + 1 > m_capacity - 1)
            return nullptr;
        char* out = m_data + used;
        memcpy(out, first, size_t(n));
        out[n] = 0;
        used += n + 1;
        return out;
    };
    auto fail = [&](const char* message)
    {
        snprintf(m_errorText, sizeof(m_errorText), "%s", message);
        m_error = m_errorText;
    };

    for (;;)
    {
        while (*p && isBlank(*p))
            ++p;
        if (!*p)
            break;
        const char* keyStart = p;
        while (*p && !isBlank(*p) && *p != '=')
            ++p;
        const char* key = copy(keyStart, p);
        if (!key)
            return fail("Ran out of supplied buffer size!");
        while (*p && isBlank(*p))
            ++p;
        bool hasValue = *p == '=';
        if (hasValue)
        {
            ++p;
            while (*p && isBlank(*p))
                ++p;
            hasValue = *p != 0;
        }
        if (!hasValue)
        {
            snprintf(m_errorText, sizeof(m_errorText), "Unexpected end of string found in key %32s",
                     key);
            m_error = m_errorText;
            return;
        }
        // Blanks inside and at the end of a value belong to it.
        const char* valueStart = p;
        while (*p && *p != ',' && static_cast<uint8_t>(*p) >= 0x20 &&
               static_cast<uint8_t>(*p) < 0x80)
            ++p;
        const char* value = copy(valueStart, p);
        if (!value)
            return fail("Ran out of supplied buffer size!");
        if (*p == ',')
            ++p;
        if (pairs == kMaxPairs)
            return fail("Too many key-value pairs in block");
        m_keys[pairs] = key;
        m_values[pairs] = value;
        ++pairs;
    }
    m_count = pairs;
}

const char* KeyValueBlock::find(const char* key) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (strcmp(m_keys[i], key) == 0)
            return m_values[i];
    return nullptr;
}

int64_t KeyValueBlock::getNumber(const char* key, int32_t base, int64_t defaultValue) const
{
    const char* value = find(key);
    return value ? parseValue(value, base) : defaultValue;
}

int64_t parseValue(const char* text, int32_t base)
{
    if (!text)
        return 0;
    while (*text && isBlank(*text))
        ++text;
    if (isWord(text, "false"))
        return 0;
    if (isWord(text, "true"))
        return 1;
    if (text[0] == '0' && text[1] == 'x')
        return parseValue(text + 2, 16);

    char* end = nullptr;
    double value;
    if (base == 10)
        value = strtod(text, &end);
    else
        value = static_cast<double>(strtoll(text, &end, base));
    if (!end || end == text)
        return 0;
    while (*end && static_cast<uint8_t>(*end) <= 0x20)
        ++end;
    if (*end == 'm' || *end == 'M')
        value *= 1048576.0;
    else if (*end == 'k' || *end == 'K')
        value *= 1024.0;
    // Truncate toward zero; out-of-range and NaN texts saturate rather than overflow.
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

int compareNoCaseN(const char* a, const char* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        char x = fold(a[i]);
        char y = fold(b[i]);
        if (x != y)
            return static_cast<uint8_t>(x) - static_cast<uint8_t>(y);
        if (x == 0)
            return 0;
    }
    return 0;
}

} // namespace km
