// The archive slots of the binary partition form: a writer and a reader of reflected values over
// a stream, in the file's byte order (swapped on request), and the GUID instance filter.
//
// The writer runs twice over a partition's instances: the collecting pass only notes the objects
// that references reach (each once, in order of first reach), the writing pass stores each
// reference as its 1-based number in that list (0 for null or an object not collected).
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Reflection/ObjectArchive.h"
#include "Engine/Core/Text/Guid.h"

#include <cstdint>

namespace km
{

class DataContainer;
class InStream;
class OutStream;
class Stream;

// Reverses the bytes of each size-byte element in place.
void reverseElementBytes(uint8_t* bytes, uint32_t size, uint32_t count);
// Swaps a Guid's three number parts (its eight single bytes stay).
void swapGuidParts(Guid& guid);

// Reverses each 64-bit element in place (the new low word is the byte-reversed old high word);
// answers count.
uint32_t reverseBytes64(uint64_t* values, uint32_t count);

// A reference writer of two arguments; the second is the reference.
class ReferenceWriting
{
public:
    virtual uint32_t writeReferenceOf(DataContainer* owner, DataContainer* referenced) = 0;

protected:
    ~ReferenceWriting() = default;
};

class BinaryPartitionObjectWriter : public ObjectArchiveWriter, public ReferenceWriting
{
public:
    // With a null stream the writer collects; swap stores every number in the other byte order.
    BinaryPartitionObjectWriter(Stream* out, bool swap);
    ~BinaryPartitionObjectWriter();

    // Forwards the reference to writeReference; answers 1.
    uint32_t writeReferenceOf(DataContainer* owner, DataContainer* referenced) override;
    // Starts the writing pass over the collected objects' numbering.
    void startWriting(Stream* out) { m_out = out; }
    const Array<DataContainer*>& collected() const { return m_collected; }
    // False once a write to the stream failed.
    bool ok() const { return m_ok; }

    void writeReference(DataContainer* object) override;
    // Guid values (size 16) go as their parts: u32, u16, u16, then eight single bytes. Other
    // sizes are copied.
    void writeFixedBytes(const void* values, uint32_t size, uint32_t count) override;
    void writeDouble(const double* values, uint32_t count) override;
    void writeFloat(const float* values, uint32_t count) override;
    void writeInt64(const int64_t* values, uint32_t count) override;
    void writeUint64(const uint64_t* values, uint32_t count) override;
    void writeInt32(const int32_t* values, uint32_t count) override;
    void writeUint32(const uint32_t* values, uint32_t count) override;
    void writeInt16(const int16_t* values, uint32_t count) override;
    void writeUint16(const uint16_t* values, uint32_t count) override;
    void writeInt8(const int8_t* values, uint32_t count) override;
    void writeUint8(const uint8_t* values, uint32_t count) override;
    void writeBool(const bool* values, uint32_t count) override;

private:
    void put(const void* values, uint32_t size, uint32_t count);

    Stream* m_out;
    bool m_swap;
    bool m_ok = true;
    Array<DataContainer*> m_collected;
};

class BinaryPartitionObjectReader : public ObjectArchiveReader
{
public:
    // swapWord non-zero: the stream's numbers are in the other byte order.
    BinaryPartitionObjectReader(Stream* in, uint32_t swapWord);

    uint32_t byteSwapWord() const { return m_swap; }
    // False once the stream ran short (the values then read as zero).
    bool ok() const { return m_ok; }

    // Guid values (size 16) have their three number parts swapped; other sizes are copied.
    void readFixedBytes(void* values, uint32_t size, uint32_t count) override;
    void readDouble(double* values, uint32_t count) override;
    void readFloat(float* values, uint32_t count) override;
    void readInt64(int64_t* values, uint32_t count) override;
    void readUint64(uint64_t* values, uint32_t count) override;
    void readInt32(int32_t* values, uint32_t count) override;
    void readUint32(uint32_t* values, uint32_t count) override;
    void readInt16(int16_t* values, uint32_t count) override;
    void readUint16(uint16_t* values, uint32_t count) override;
    void readInt8(int8_t* values, uint32_t count) override;
    void readUint8(uint8_t* values, uint32_t count) override;
    // Any byte other than 0 reads as true.
    void readBool(bool* values, uint32_t count) override;

private:
    void get(void* values, uint32_t size, uint32_t count);

    Stream* m_in;
    uint32_t m_swap;
    bool m_ok = true;
};

// Matches the instance whose instance GUID equals the held one; an instance without a GUID never
// matches.
class GuidInstanceFilter
{
public:
    explicit GuidInstanceFilter(const Guid* guid) : m_guid(guid) {}
    virtual ~GuidInstanceFilter() = default;
    virtual bool matches(const DataContainer* instance) const;

private:
    const Guid* m_guid;
};

} // namespace km
