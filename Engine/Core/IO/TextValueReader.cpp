// Whitespace-separated values read from a text in memory.
#include "Engine/Core/IO/TextValueReader.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/Stream.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace km
{
namespace
{

bool isSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool isBreak(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

TextValueReader::TextValueReader(Stream* stream)
{
    attach(stream);
}

TextValueReader::TextValueReader(const char* text, uint64_t length)
    : m_text(text), m_end(text ? text + length : nullptr), m_position(text)
{
}

TextValueReader::~TextValueReader()
{
    release();
}

void TextValueReader::release()
{
    if (m_owned)
        delete[] m_text;
    m_text = m_end = m_position = nullptr;
    m_owned = false;
}

bool TextValueReader::attach(Stream* stream)
{
    release();
    m_stream = stream;
    if (!stream)
        return false;
    const uint64_t size = stream->remaining();
    // The copy needs size + 1 bytes and must be addressable as one block.
    if (size >= uint64_t(PTRDIFF_MAX))
        return false;
    char* text = new (std::nothrow) char[size_t(size) + 1];
    if (!text)
        return false;
    if (size && stream->read(text, size) != 0)
    {
        delete[] text;
        return false;
    }
    text[size] = 0;
    m_text = m_position = text;
    m_end = text + size;
    m_owned = true;
    skipWhitespace();
    return true;
}

void TextValueReader::skipWhitespace()
{
    while (m_position < m_end && isSpace(*m_position))
        ++m_position;
}

void TextValueReader::skipToken()
{
    while (m_position < m_end && !isSpace(*m_position))
        ++m_position;
}

void TextValueReader::skipWord()
{
    skipToken();
    skipWhitespace();
}

void TextValueReader::skipLineBreaks()
{
    while (m_position < m_end && isBreak(*m_position))
        ++m_position;
}

bool TextValueReader::copyToken(char (&token)[128]) const
{
    const char* p = m_position;
    size_t n = 0;
    // A number never needs more than this; a longer token is parsed from its first 127
    // characters and consumed whole.
    while (p < m_end && !isSpace(*p) && n < sizeof(token) - 1)
        token[n++] = *p++;
    token[n] = 0;
    return n != 0;
}

template <class T> bool TextValueReader::scanToken(const char* format, T& value)
{
    // A position left on whitespace (a borrowed text is not trimmed) would otherwise make the
    // C scanner read the next token while only the whitespace is skipped, so that the same
    // value is read again by the next call.
    skipWhitespace();
    char token[128];
    bool ok = false;
    if (copyToken(token))
    {
        T parsed;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        ok = std::sscanf(token, format, &parsed) == 1;
#pragma GCC diagnostic pop
        if (ok)
            value = parsed;
    }
    skipToken();
    skipWhitespace();
    return ok;
}

bool TextValueReader::read(int32_t& value)
{
    return scanToken("%i", value);
}

bool TextValueReader::read(uint32_t& value)
{
    return scanToken("%u", value);
}

bool TextValueReader::readHex(uint32_t& value)
{
    return scanToken("%x", value);
}

bool TextValueReader::read(float& value)
{
    return scanToken("%f", value);
}

bool TextValueReader::read(double& value)
{
    float f;
    if (!scanToken("%f", f))
        return false;
    value = double(f);
    return true;
}

bool TextValueReader::read(int16_t& value)
{
    int32_t v;
    if (!scanToken("%i", v))
        return false;
    value = int16_t(v);
    return true;
}

bool TextValueReader::read(int8_t& value)
{
    int32_t v;
    if (!scanToken("%i", v))
        return false;
    value = int8_t(v);
    return true;
}

bool TextValueReader::read(uint16_t& value)
{
    uint32_t v;
    if (!scanToken("%u", v))
        return false;
    value = uint16_t(v);
    return true;
}

bool TextValueReader::read(uint8_t& value)
{
    uint32_t v;
    if (!scanToken("%u", v))
        return false;
    value = uint8_t(v);
    return true;
}

bool TextValueReader::read(char& value)
{
    if (m_position >= m_end)
        return false;
    value = *m_position++;
    skipWhitespace();
    return true;
}

void TextValueReader::readWord(char* buffer, uint64_t size)
{
    uint64_t n = 0;
    while (m_position < m_end && !isSpace(*m_position))
    {
        if (n + 1 < size)
            buffer[n++] = *m_position;
        ++m_position;
    }
    if (size)
        buffer[n] = 0;
    skipWhitespace();
}

void TextValueReader::readWord(String& word)
{
    const char* start = m_position;
    skipToken();
    word.appendRange(start, m_position);
    skipWhitespace();
}

void TextValueReader::readLine(TextBuffer& line)
{
    const char* start = m_position;
    while (m_position < m_end && !isBreak(*m_position))
        ++m_position;
    line.appendRange(start, m_position);
    skipLineBreaks();
}

void TextValueReader::readLine(char* buffer, uint64_t size)
{
    if (size == 0)
        return;
    uint64_t n = 0;
    while (m_position < m_end && !isBreak(*m_position) && n + 1 < size)
        buffer[n++] = *m_position++;
    if (m_position < m_end && !isBreak(*m_position))
        skipToken(); // the line was cut: drop the rest of the cut word
    skipLineBreaks();
    buffer[n] = 0;
}

} // namespace km
