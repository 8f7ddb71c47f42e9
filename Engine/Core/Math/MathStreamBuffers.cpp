// Memory-backed writers and readers for the math stream forms.
#include "Engine/Core/Math/MathStreamBuffers.h"

#include <cstdio>
#include <cstring>

namespace km
{

MathBinaryWriter& MathBinaryWriter::writeFloat(float v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    m_bytes.insert(m_bytes.end(), b, b + 4);
    return *this;
}

MathBinaryWriter& MathBinaryWriter::writeUInt32(uint32_t v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    m_bytes.insert(m_bytes.end(), b, b + 4);
    return *this;
}

MathBinaryReader::MathBinaryReader(const void* data, size_t size)
    : m_cur(static_cast<const uint8_t*>(data)), m_end(static_cast<const uint8_t*>(data) + size)
{
}

bool MathBinaryReader::take(void* out, size_t n)
{
    if (m_failed || size_t(m_end - m_cur) < n)
    {
        m_failed = true;
        return false;
    }
    std::memcpy(out, m_cur, n);
    m_cur += n;
    return true;
}

MathBinaryReader& MathBinaryReader::readFloat(float& v)
{
    take(&v, 4);
    return *this;
}

MathBinaryReader& MathBinaryReader::readUInt32(uint32_t& v)
{
    take(&v, 4);
    return *this;
}

MathTextWriter& MathTextWriter::write(const char* text)
{
    m_text.append(text ? text : "<null>");
    return *this;
}

MathTextWriter& MathTextWriter::writeFloat(float v)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), m_floatFormat ? m_floatFormat : "%g", double(v));
    return write(buffer);
}

MathTextWriter& MathTextWriter::writeUInt8(uint32_t v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), m_uintFormat ? m_uintFormat : "%u", v & 0xFFu);
    return write(buffer);
}

static bool isTokenSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t MathTextReader::copyToken(char* buffer, size_t size) const
{
    size_t n = size_t(m_end - m_cur);
    if (n > size - 1)
        n = size - 1;
    if (n > 0)
        std::memcpy(buffer, m_cur, n);
    buffer[n] = '\0';
    return n;
}

void MathTextReader::skipToken()
{
    while (m_cur < m_end && !isTokenSpace(*m_cur))
        ++m_cur;
    while (m_cur < m_end && isTokenSpace(*m_cur))
        ++m_cur;
}

MathTextReader& MathTextReader::readFloat(float& v)
{
    char buffer[256];
    copyToken(buffer, sizeof(buffer));
    float f;
    if (std::sscanf(buffer, "%f", &f) == 1)
        v = f;
    skipToken();
    return *this;
}

MathTextReader& MathTextReader::readUInt8(uint8_t& v)
{
    char buffer[256];
    copyToken(buffer, sizeof(buffer));
    unsigned u;
    if (std::sscanf(buffer, "%u", &u) == 1)
        v = uint8_t(u & 0xFFu);
    skipToken();
    return *this;
}

} // namespace km
