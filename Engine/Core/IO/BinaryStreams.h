// Typed binary input and output over a byte Stream: every value moves as exactly its size in
// raw bytes, in the platform's little-endian order, or reversed by the byte-order variants when
// their byte order is positive (16-, 32- and 64-bit values; a 64-bit value reversed as one block
// of eight bytes). Neither class owns its stream.
//
// Reads answer whether the stream delivered every byte; a failed read stores zero, so a value is
// never left half-written or taken from uninitialised memory.
//
// Entry points: BinaryStreamReader, BinaryStreamWriter, ByteOrderStreamReader,
// ByteOrderStreamWriter (byte order above 0 reverses 16-, 32- and 64-bit values),
// BinaryStreamReader::readGuid, writeGuid, readText (into a TextBuffer, CString or String), texts
// written with their zero byte. Reads answer whether every byte came; a failed read stores zero.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstdint>

namespace km
{

class CString;
class Stream;
class String;
struct Guid;

class BinaryStreamReader
{
public:
    explicit BinaryStreamReader(Stream* stream) : m_stream(stream) {}
    virtual ~BinaryStreamReader() = default;

    virtual void setStream(Stream* stream) { m_stream = stream; }
    virtual Stream* getStream() { return m_stream; }
    // Exactly size bytes; false (and nothing promised of the destination) when they are not there.
    virtual bool read(void* destination, uint64_t size);
    virtual uint64_t remaining();
    virtual void skip(uint64_t count);

    virtual bool read(double& value);
    virtual bool read(float& value);
    virtual bool read(char& value);
    // Any non-zero byte is true.
    virtual bool read(bool& value);
    virtual bool read(uint64_t& value);
    virtual bool read(uint32_t& value);
    virtual bool read(uint16_t& value);
    virtual bool read(uint8_t& value);
    virtual bool read(int64_t& value);
    virtual bool read(int32_t& value);
    virtual bool read(int16_t& value);
    virtual bool read(int8_t& value);

    // The 32-bit word and the two 16-bit words through the typed reads, then eight raw bytes.
    static bool readGuid(BinaryStreamReader& reader, Guid& guid);

protected:
    Stream* m_stream;
};

class BinaryStreamWriter
{
public:
    explicit BinaryStreamWriter(Stream* stream) : m_stream(stream) {}
    virtual ~BinaryStreamWriter() = default;

    virtual void setStream(Stream* stream) { m_stream = stream; }
    virtual Stream* getStream() { return m_stream; }
    virtual bool write(const void* data, uint64_t size);
    virtual void flush();

    virtual bool write(double value);
    virtual bool write(float value);
    virtual bool write(int32_t value);
    virtual bool write(uint32_t value);
    virtual bool write(uint64_t value);
    // One byte: 1 for true, 0 for false.
    virtual bool write(bool value);
    virtual bool write(uint16_t value);
    virtual bool write(uint8_t value);
    virtual bool write(int64_t value);
    virtual bool write(int16_t value);
    virtual bool write(int8_t value);

    // Texts: the characters and their terminating zero byte.
    bool write(const char* text);
    bool write(const CString& text);
    bool write(const String& text);
    bool write(const TextBuffer& text);

protected:
    Stream* m_stream;
};

// Reverses 16-, 32- and 64-bit values when the byte order is positive; 0 or negative keeps the
// platform's order.
class ByteOrderStreamReader : public BinaryStreamReader
{
public:
    ByteOrderStreamReader(Stream* stream, int32_t byteOrder)
        : BinaryStreamReader(stream), m_byteOrder(byteOrder)
    {
    }

    int32_t byteOrder() const { return m_byteOrder; }
    void setByteOrder(int32_t byteOrder) { m_byteOrder = byteOrder; }

    using BinaryStreamReader::read;
    bool read(double& value) override;
    bool read(float& value) override;
    bool read(char& value) override;
    // Bit 0 of the byte.
    bool read(bool& value) override;
    bool read(uint64_t& value) override;
    bool read(uint32_t& value) override;
    bool read(uint16_t& value) override;
    bool read(uint8_t& value) override;
    bool read(int64_t& value) override;
    bool read(int32_t& value) override;
    bool read(int16_t& value) override;
    bool read(int8_t& value) override;

private:
    bool swapped() const { return m_byteOrder > 0; }

    int32_t m_byteOrder;
};

class ByteOrderStreamWriter : public BinaryStreamWriter
{
public:
    ByteOrderStreamWriter(Stream* stream, int32_t byteOrder)
        : BinaryStreamWriter(stream), m_byteOrder(byteOrder)
    {
    }

    int32_t byteOrder() const { return m_byteOrder; }
    void setByteOrder(int32_t byteOrder) { m_byteOrder = byteOrder; }

    using BinaryStreamWriter::write;
    bool write(double value) override;
    bool write(float value) override;
    bool write(int32_t value) override;
    bool write(uint32_t value) override;
    bool write(uint64_t value) override;
    bool write(bool value) override;
    bool write(uint16_t value) override;
    bool write(uint8_t value) override;
    bool write(int64_t value) override;
    bool write(int16_t value) override;
    bool write(int8_t value) override;

private:
    bool swapped() const { return m_byteOrder > 0; }

    int32_t m_byteOrder;
};

// The same order as BinaryStreamReader::readGuid, through the writer's typed writes.
bool writeGuid(BinaryStreamWriter& writer, const Guid& guid);

// Reads bytes up to a zero byte (not kept). The TextBuffer form empties the buffer first; a
// buffer that may not grow keeps what fits while the rest of the text is still consumed. False
// when the stream ended before the zero byte (what was read is kept).
bool readText(BinaryStreamReader& reader, TextBuffer& text);
bool readText(BinaryStreamReader& reader, CString& text);
bool readText(BinaryStreamReader& reader, String& text);

} // namespace km
