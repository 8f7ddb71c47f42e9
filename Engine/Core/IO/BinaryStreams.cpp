// Typed binary input and output over a byte Stream.
#include "Engine/Core/IO/BinaryStreams.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/Guid.h"

#include <cstring>

namespace km
{
namespace
{

template <class T> T reverseBytes(T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T) / 2; ++i)
    {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[sizeof(T) - 1 - i];
        bytes[sizeof(T) - 1 - i] = t;
    }
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Reads exactly sizeof(T) bytes; zero when the stream cannot deliver them.
template <class T> bool readRaw(BinaryStreamReader& reader, T& value)
{
    uint8_t bytes[sizeof(T)] = {};
    const bool ok = reader.read(bytes, sizeof(T));
    if (!ok)
        std::memset(bytes, 0, sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return ok;
}

template <class T> bool readOrdered(BinaryStreamReader& reader, T& value, bool swapped)
{
    const bool ok = readRaw(reader, value);
    if (swapped)
        value = reverseBytes(value);
    return ok;
}

template <class T> bool writeRaw(BinaryStreamWriter& writer, T value)
{
    return writer.write(static_cast<const void*>(&value), uint64_t(sizeof(T)));
}

template <class T> bool writeOrdered(BinaryStreamWriter& writer, T value, bool swapped)
{
    return writeRaw(writer, swapped ? reverseBytes(value) : value);
}

// Collects the bytes up to a zero byte into a text buffer; false when the stream ended first.
bool collectText(BinaryStreamReader& reader, TextBuffer& text)
{
    for (;;)
    {
        int8_t c = 0;
        if (!reader.read(c))
            return false;
        if (c == 0)
            return true;
        text.appendChar(char(c));
    }
}

} // namespace

// ---- BinaryStreamReader ----------------------------------------------------------------------

bool BinaryStreamReader::read(void* destination, uint64_t size)
{
    if (size == 0)
        return true;
    if (!m_stream)
        return false;
    return m_stream->read(destination, size) == 0;
}

uint64_t BinaryStreamReader::remaining()
{
    return m_stream ? m_stream->remaining() : 0;
}

void BinaryStreamReader::skip(uint64_t count)
{
    if (m_stream)
        m_stream->skip(count);
}

bool BinaryStreamReader::read(double& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(float& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(uint64_t& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(uint32_t& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(uint16_t& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(uint8_t& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(int64_t& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(int32_t& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(int16_t& value)
{
    return readRaw(*this, value);
}
bool BinaryStreamReader::read(int8_t& value)
{
    return readRaw(*this, value);
}

bool BinaryStreamReader::read(char& value)
{
    uint8_t byte = 0;
    const bool ok = read(byte);
    value = char(byte);
    return ok;
}

bool BinaryStreamReader::read(bool& value)
{
    uint8_t byte = 0;
    const bool ok = readRaw(*this, byte);
    value = byte != 0;
    return ok;
}

bool BinaryStreamReader::readGuid(BinaryStreamReader& reader, Guid& guid)
{
    bool ok = reader.read(guid.data1);
    ok = reader.read(guid.data2) && ok;
    ok = reader.read(guid.data3) && ok;
    if (!reader.read(guid.data4, sizeof(guid.data4)))
    {
        std::memset(guid.data4, 0, sizeof(guid.data4));
        ok = false;
    }
    return ok;
}

// ---- BinaryStreamWriter ----------------------------------------------------------------------

bool BinaryStreamWriter::write(const void* data, uint64_t size)
{
    if (size == 0)
        return true;
    if (!m_stream)
        return false;
    return m_stream->write(data, size) == 0;
}

void BinaryStreamWriter::flush()
{
    if (m_stream)
        m_stream->flush();
}

bool BinaryStreamWriter::write(double value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(float value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(int32_t value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(uint32_t value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(uint64_t value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(bool value)
{
    return writeRaw(*this, uint8_t(value ? 1 : 0));
}
bool BinaryStreamWriter::write(uint16_t value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(uint8_t value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(int64_t value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(int16_t value)
{
    return writeRaw(*this, value);
}
bool BinaryStreamWriter::write(int8_t value)
{
    return writeRaw(*this, value);
}

bool BinaryStreamWriter::write(const char* text)
{
    if (!text)
        text = "";
    return write(static_cast<const void*>(text), uint64_t(std::strlen(text) + 1));
}

bool BinaryStreamWriter::write(const CString& text)
{
    return write(static_cast<const void*>(text.c_str()), uint64_t(text.length()) + 1);
}

bool BinaryStreamWriter::write(const String& text)
{
    // The String keeps a terminator after its last character.
    return write(static_cast<const void*>(text.c_str()), uint64_t(text.size()) + 1);
}

bool BinaryStreamWriter::write(const TextBuffer& text)
{
    return write(static_cast<const void*>(text.c_str()), uint64_t(text.length()) + 1);
}

bool writeGuid(BinaryStreamWriter& writer, const Guid& guid)
{
    bool ok = writer.write(guid.data1);
    ok = writer.write(guid.data2) && ok;
    ok = writer.write(guid.data3) && ok;
    ok = writer.write(static_cast<const void*>(guid.data4), uint64_t(sizeof(guid.data4))) && ok;
    return ok;
}

// ---- Byte-order variants ---------------------------------------------------------------------

bool ByteOrderStreamReader::read(double& value)
{
    return readOrdered(*this, value, swapped());
}
bool ByteOrderStreamReader::read(float& value)
{
    return readOrdered(*this, value, swapped());
}
bool ByteOrderStreamReader::read(uint64_t& value)
{
    return readOrdered(*this, value, swapped());
}
bool ByteOrderStreamReader::read(uint32_t& value)
{
    return readOrdered(*this, value, swapped());
}
bool ByteOrderStreamReader::read(uint16_t& value)
{
    return readOrdered(*this, value, swapped());
}
bool ByteOrderStreamReader::read(uint8_t& value)
{
    return readRaw(*this, value);
}
bool ByteOrderStreamReader::read(int64_t& value)
{
    return readOrdered(*this, value, swapped());
}
bool ByteOrderStreamReader::read(int32_t& value)
{
    return readOrdered(*this, value, swapped());
}
bool ByteOrderStreamReader::read(int16_t& value)
{
    return readOrdered(*this, value, swapped());
}
bool ByteOrderStreamReader::read(int8_t& value)
{
    return readRaw(*this, value);
}

bool ByteOrderStreamReader::read(char& value)
{
    uint8_t byte = 0;
    const bool ok = read(byte);
    value = char(byte);
    return ok;
}

bool ByteOrderStreamReader::read(bool& value)
{
    uint8_t byte = 0;
    const bool ok = readRaw(*this, byte);
    value = (byte & 1) != 0;
    return ok;
}

bool ByteOrderStreamWriter::write(double value)
{
    return writeOrdered(*this, value, swapped());
}
bool ByteOrderStreamWriter::write(float value)
{
    return writeOrdered(*this, value, swapped());
}
bool ByteOrderStreamWriter::write(int32_t value)
{
    return writeOrdered(*this, value, swapped());
}
bool ByteOrderStreamWriter::write(uint32_t value)
{
    return writeOrdered(*this, value, swapped());
}
bool ByteOrderStreamWriter::write(uint64_t value)
{
    return writeOrdered(*this, value, swapped());
}
bool ByteOrderStreamWriter::write(bool value)
{
    return writeRaw(*this, uint8_t(value ? 1 : 0));
}
bool ByteOrderStreamWriter::write(uint16_t value)
{
    return writeOrdered(*this, value, swapped());
}
bool ByteOrderStreamWriter::write(uint8_t value)
{
    return writeRaw(*this, value);
}
bool ByteOrderStreamWriter::write(int64_t value)
{
    return writeOrdered(*this, value, swapped());
}
bool ByteOrderStreamWriter::write(int16_t value)
{
    return writeOrdered(*this, value, swapped());
}
bool ByteOrderStreamWriter::write(int8_t value)
{
    return writeRaw(*this, value);
}

// ---- Texts -----------------------------------------------------------------------------------

bool readText(BinaryStreamReader& reader, TextBuffer& text)
{
    text.clear();
    return collectText(reader, text);
}

bool readText(BinaryStreamReader& reader, CString& text)
{
    GrowableTextBuffer<256> buffer;
    const bool ok = collectText(reader, buffer);
    const size_t length = buffer.length();
    text.assign(buffer.c_str(), uint32_t(length < 0xFFFFFFFEu ? length : 0xFFFFFFFEu));
    return ok;
}

bool readText(BinaryStreamReader& reader, String& text)
{
    GrowableTextBuffer<256> buffer;
    const bool ok = collectText(reader, buffer);
    text.assignRange(buffer.c_str(), buffer.c_str() + buffer.length());
    return ok;
}

} // namespace km
