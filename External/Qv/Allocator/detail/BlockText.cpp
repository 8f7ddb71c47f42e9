// Block description fields and the data rendering; see BlockText.h.
#include "External/Qv/Allocator/detail/BlockText.h"

#include <cstdarg>
#include <cstdio>

namespace Qv
{
namespace Allocator
{
namespace detail
{

FieldWriter::FieldWriter(char* buffer, size_t size) : m_buffer(buffer), m_size(buffer ? size : 0)
{
    if (m_size)
        m_buffer[0] = '\0';
}

bool FieldWriter::Field(size_t room, const char* format, ...)
{
    if (m_size - m_used < room || m_size - m_used == 0)
        return false;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(m_buffer + m_used, m_size - m_used, format, args);
    va_end(args);
    if (written < 0)
        return false;
    const size_t left = m_size - m_used - 1;
    m_used += static_cast<size_t>(written) < left ? static_cast<size_t>(written) : left;
    return true;
}

void FieldWriter::EndOfLine(char character)
{
    if (m_size - m_used < 2)
        return;
    m_buffer[m_used++] = character;
    m_buffer[m_used] = '\0';
}

static bool ShownAsItself(uint8_t c)
{
    return c == ' ' || c == '!' || (c >= '#' && c <= '&') || (c >= '(' && c <= '~');
}

void RenderBlockData(const uint8_t* bytes, size_t count, char (&text)[kDataTextSize])
{
    static const char kHex[] = "0123456789abcdef";
    if (count > kDataMaxBytes)
        count = kDataMaxBytes;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i)
    {
        text[at++] = kHex[bytes[i] >> 4];
        text[at++] = kHex[bytes[i] & 15];
        text[at++] = ' ';
    }
    if (count)
        text[at - 1] = '\t';
    for (size_t i = 0; i < count; ++i)
        text[at++] = ShownAsItself(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    while (at < kDataTextSize - 1)
        text[at++] = ' ';
    text[kDataTextSize - 1] = '\0';
}

} // namespace detail
} // namespace Allocator
} // namespace Qv
