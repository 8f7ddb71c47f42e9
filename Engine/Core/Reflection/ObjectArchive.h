// The interfaces through which the binary object forms write and read reflected values: one
// reference operation, then typed operations over (values, count). Every typed operation of
// the bases does nothing, so a format overrides only what it stores. Arrays are handed over
// whole with their type, since how an array is framed belongs to the format.
#pragma once

#include <cstdint>

namespace km
{

class ArrayTypeInfo;
class CString;
class DataContainer;
class String;

class ObjectArchiveWriter
{
public:
    virtual ~ObjectArchiveWriter() = default;
    virtual void beginObject(DataContainer*) {}
    virtual void endObject(DataContainer*) {}
    virtual void flush() {}
    virtual void writeReference(DataContainer*) {}
    virtual void writeArray(const ArrayTypeInfo*, const void* /*field*/) {}
    virtual void writeText(const CString*, uint32_t) {}
    virtual void writeFixedBytes(const void*, uint32_t /*size*/, uint32_t) {}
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
};

class ObjectArchiveReader
{
public:
    virtual ~ObjectArchiveReader() = default;
    virtual void beginObject(DataContainer*) {}
    virtual void endObject(DataContainer*) {}
    virtual void flush() {}
    // The referenced object (the caller takes a reference on it), or null.
    virtual DataContainer* readReference() { return nullptr; }
    virtual void readArray(const ArrayTypeInfo*, void* /*field*/) {}
    virtual void readFixedBytes(void*, uint32_t /*size*/, uint32_t) {}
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
};

} // namespace km
