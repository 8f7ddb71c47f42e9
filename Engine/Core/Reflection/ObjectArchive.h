// The interfaces through which the binary object forms write and read reflected values: four
// lifecycle operations, one object-reference operation, then one typed operation per kind over
// (values, count). The slot order is part of the binary partition form and differs by side: the
// writer has text before fixed bytes, the reader fixed bytes before text. Every operation of the
// bases does nothing (lifecycle answers 1), so a format overrides only what it stores. Arrays
// are framed by the record walk (a u32 count, then the elements), not by the format.
#pragma once

#include <cstdint>

namespace km
{

class CString;
class DataContainer;
class String;

class ObjectArchiveWriter
{
public:
    virtual uint32_t begin() { return 1; }
    virtual uint32_t end() { return 1; }
    virtual void beginObject(DataContainer*) {}
    virtual void endObject(DataContainer*) {}
    virtual void writeReference(DataContainer*) {}
    virtual void writeText(const CString*, uint32_t /*count*/) {}
    // size: 16 for Guid values, 20 for SHA1 digests.
    virtual void writeFixedBytes(const void*, uint32_t /*size*/, uint32_t /*count*/) {}
    virtual void writeString(const String*, uint32_t) {}
    virtual void writeDouble(const double*, uint32_t) {}
    virtual void writeFloat(const float*, uint32_t) {}
    virtual void writeInt64(const int64_t*, uint32_t) {}
    virtual void writeUint64(const uint64_t*, uint32_t) {}
    virtual void writeInt32(const int32_t*, uint32_t) {}
    virtual void writeUint32(const uint32_t*, uint32_t) {}
    virtual void writeInt16(const int16_t*, uint32_t) {}
    virtual void writeUint16(const uint16_t*, uint32_t) {}
    virtual void writeInt8(const int8_t*, uint32_t) {}
    virtual void writeUint8(const uint8_t*, uint32_t) {}
    virtual void writeBool(const bool*, uint32_t) {}

protected:
    // Not deleted through the interface: keeps the slot order free of destructor slots.
    ~ObjectArchiveWriter() = default;
};

class ObjectArchiveReader
{
public:
    virtual uint32_t begin() { return 1; }
    virtual uint32_t end() { return 1; }
    virtual void beginObject(DataContainer*) {}
    virtual void endObject(DataContainer*) {}
    // The referenced object (the caller takes its own reference on it), or null.
    virtual DataContainer* readReference() { return nullptr; }
    virtual void readFixedBytes(void*, uint32_t /*size*/, uint32_t /*count*/) {}
    virtual void readText(CString*, uint32_t) {}
    virtual void readString(String*, uint32_t) {}
    virtual void readDouble(double*, uint32_t) {}
    virtual void readFloat(float*, uint32_t) {}
    virtual void readInt64(int64_t*, uint32_t) {}
    virtual void readUint64(uint64_t*, uint32_t) {}
    virtual void readInt32(int32_t*, uint32_t) {}
    virtual void readUint32(uint32_t*, uint32_t) {}
    virtual void readInt16(int16_t*, uint32_t) {}
    virtual void readUint16(uint16_t*, uint32_t) {}
    virtual void readInt8(int8_t*, uint32_t) {}
    virtual void readUint8(uint8_t*, uint32_t) {}
    virtual void readBool(bool*, uint32_t) {}
    // The bytes the source still holds, or kUnknownSize. Every array element takes at least one
    // byte, so a stored array count above this is cut to it before the array is sized.
    static constexpr uint64_t kUnknownSize = ~uint64_t(0);
    virtual uint64_t bytesLeft() const { return kUnknownSize; }

protected:
    ~ObjectArchiveReader() = default;
};

} // namespace km
