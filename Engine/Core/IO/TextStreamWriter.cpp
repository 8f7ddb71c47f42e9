// Text output over a byte Stream.
#include "Engine/Core/IO/TextStreamWriter.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextAppend.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

namespace km
{
namespace
{

// Formats one value into a local buffer and writes it. The format is the caller's override or
// the default; snprintf bounds the text to the buffer (a longer result is cut, never overrun).
template <size_t N, class T>
TextStreamWriter& writeNumber(TextStreamWriter& writer, const char* format, T value)
{
    char buffer[N];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(buffer, N, format, value);
#pragma GCC diagnostic pop
    if (n < 0)
        buffer[0] = 0;
    return writer.write(buffer);
}

} // namespace

void TextStreamWriter::writeHexBytes(const void* bytes, uint64_t count)
{
    static const char s_digits[] = "0123456789abcdef";
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Through a small block so a long run is not one sink call per byte.
    char block[256];
    size_t used = 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        block[used++] = s_digits[p[i] >> 4];
        block[used++] = s_digits[p[i] & 15];
        if (used == sizeof(block))
        {
            m_sink->write(block, used);
            used = 0;
        }
    }
    if (used)
        m_sink->write(block, used);
}

void TextStreamWriter::flush()
{
    m_sink->flush();
}

TextStreamWriter& TextStreamWriter::write(const char* text)
{
    if (!text)
        text = "<null>";
    const size_t length = std::strlen(text);
    if (length)
        m_sink->write(text, length);
    return *this;
}

TextStreamWriter& TextStreamWriter::write(const void* data, uint64_t size)
{
    m_sink->write(data, size);
    return *this;
}

TextStreamWriter& TextStreamWriter::endLine()
{
    return write("\r\n");
}

TextStreamWriter& TextStreamWriter::writeInt(int32_t value)
{
    return writeNumber<32>(*this, m_intFormat ? m_intFormat : "%i", value);
}

TextStreamWriter& TextStreamWriter::writeInt(int16_t value)
{
    return writeNumber<32>(*this, m_intFormat ? m_intFormat : "%i", int32_t(value));
}

TextStreamWriter& TextStreamWriter::writeUInt(uint32_t value)
{
    return writeNumber<32>(*this, m_uintFormat ? m_uintFormat : "%u", value);
}

TextStreamWriter& TextStreamWriter::writeUInt(uint16_t value)
{
    return writeNumber<32>(*this, m_uintFormat ? m_uintFormat : "%u", uint32_t(value));
}

TextStreamWriter& TextStreamWriter::writeUInt(uint8_t value)
{
    return writeNumber<32>(*this, m_uintFormat ? m_uintFormat : "%u", uint32_t(value));
}

TextStreamWriter& TextStreamWriter::writeFloat(float value)
{
    return writeNumber<256>(*this, m_floatFormat ? m_floatFormat : "%g", double(value));
}

TextStreamWriter& TextStreamWriter::writeDouble(double value)
{
    return writeNumber<256>(*this, m_doubleFormat ? m_doubleFormat : "%g", value);
}

TextStreamWriter& TextStreamWriter::writeInt64(int64_t value)
{
    return writeNumber<256>(*this, "%" PRId64, value);
}

TextStreamWriter& TextStreamWriter::writePointer(const void* pointer)
{
    return writeNumber<32>(*this, "%p", pointer);
}

// ---- Output operators ------------------------------------------------------------------------

TextStreamWriter& write(TextStreamWriter& writer, const CString& text)
{
    return writer.write(text.c_str());
}

TextStreamWriter& write(TextStreamWriter& writer, const String& text)
{
    // The String's own length: text holding a zero character is written whole.
    return writer.write(text.data(), text.size());
}

TextStreamWriter& write(TextStreamWriter& writer, const TextBuffer& text)
{
    return writer.write(text.c_str(), text.length());
}

TextStreamWriter& writeGuid(TextStreamWriter& writer, const Guid& guid)
{
    char text[37];
    return writer.write(Guid::toString(guid, text));
}

TextStreamWriter& writeWideAsAscii(TextStreamWriter& writer, const char16_t* text)
{
    if (!text)
        return writer.write(static_cast<const char*>(nullptr));
    FixedTextBuffer<1024> buffer;
    appendAsciiFromWide(text, buffer);
    return writer.write(buffer.c_str());
}

TextStreamWriter& writeFormatted(TextStreamWriter& writer, const void* value,
                                 TextFormatter formatter)
{
    GrowableTextBuffer<256> buffer;
    formatter(value, buffer);
    return writer.write(buffer.c_str());
}

// ---- Owning writers --------------------------------------------------------------------------

AllocatingTextWriter::AllocatingTextWriter(Allocator* allocator)
    : TextStreamWriter(&m_buffer), m_buffer(allocator, "AllocatingBuffer")
{
}

const char* AllocatingTextWriter::text()
{
    const uint8_t zero = 0;
    if (m_buffer.write(&zero, 1) != 0)
        return nullptr;
    return reinterpret_cast<const char*>(m_buffer.data());
}

StringTextWriter::StringTextWriter() : TextStreamWriter(&m_buffer) {}

// ---- Copying ---------------------------------------------------------------------------------

bool copyStream(Stream& destination, Stream& source, uint64_t chunkSize)
{
    uint64_t left = source.remaining();
    if (left == 0)
        return true;
    if (chunkSize == 0)
        return false;
    const uint64_t bufferSize = left < chunkSize ? left : chunkSize;
    if (bufferSize > SIZE_MAX)
        return false;
    uint8_t* buffer = new (std::nothrow) uint8_t[size_t(bufferSize)];
    if (!buffer)
        return false;
    bool ok = true;
    while ((left = source.remaining()) > 0)
    {
        const uint64_t n = left < bufferSize ? left : bufferSize;
        if (source.read(buffer, n) != 0 || destination.write(buffer, n) != 0)
        {
            ok = false;
            break;
        }
    }
    delete[] buffer;
    return ok;
}

} // namespace km
