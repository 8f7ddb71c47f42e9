// The I/O library's stream interface and the free functions that read and write typed values on
// any stream in a chosen byte order.
//
// Streams are reference-counted: the count starts at 0, `AddRef` adds one, and `Release` deletes
// the stream when the count is 1 or less. Code that keeps a stream holds one reference. Sizes,
// counts and positions are 32 bits wide; 0xFFFFFFFF answers "unknown" or "error" where stated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv::IO
{

enum AccessFlags : uint32_t
{
    AccessRead = 1,
    AccessWrite = 2,
};

enum PositionType : int32_t
{
    PositionBegin = 0,
    PositionCurrent = 1,
    PositionEnd = 2,
};

enum Endian : int32_t
{
    EndianBig = 0,
    EndianLittle = 1,
};

enum LineEnd : int32_t
{
    LineEndNone = 0,
    LineEndAuto = 1,
    LineEndNewline = 2,
    LineEndCrLf = 3,
};

constexpr uint32_t kSizeTypeError = 0xFFFFFFFFu;
// ReadLine's answer when the stream ended before any character.
constexpr int32_t kReadLineEnd = -2;

class IStream
{
public:
    virtual ~IStream() = default;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual uint32_t GetType() const = 0;
    virtual uint32_t GetAccessFlags() const = 0;
    virtual int32_t GetState() const = 0;
    virtual bool Close() = 0;
    virtual uint32_t GetSize() const = 0;
    virtual bool SetSize(uint32_t size) = 0;
    virtual int32_t GetPosition(PositionType type = PositionBegin) const = 0;
    virtual bool SetPosition(int32_t offset, PositionType type = PositionBegin) = 0;
    virtual uint32_t GetAvailable() const = 0;
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual bool Flush() = 0;
    virtual bool Write(const void* data, uint32_t count) = 0;
};

// The reference count every stream class keeps, with the Release rule above.
template <typename Base> class RefCounted : public Base
{
public:
    using Base::Base;
    int32_t AddRef() override { return ++m_refCount; }
    int32_t Release() override
    {
        if (m_refCount <= 1)
        {
            delete this;
            return 0;
        }
        return --m_refCount;
    }

protected:
    int32_t m_refCount = 0;
};

uint16_t SwapBytes16(uint16_t value);
uint32_t SwapBytes32(uint32_t value);
uint64_t SwapBytes64(uint64_t value);

bool ReadBool8(IStream* stream, bool& value);
bool ReadUint8(IStream* stream, uint8_t& value);
bool ReadUint8(IStream* stream, int8_t& value);
bool ReadBytes(IStream* stream, uint8_t* buffer, uint32_t count);
bool ReadBytes(IStream* stream, int8_t* buffer, uint32_t count);
bool ReadBytes(IStream* stream, char* buffer, uint32_t count);

bool ReadUint16(IStream* stream, uint16_t& value, Endian endian);
bool ReadUint16(IStream* stream, int16_t& value, Endian endian);
bool ReadUint16(IStream* stream, uint16_t* values, uint32_t count, Endian endian);
bool ReadUint16(IStream* stream, int16_t* values, uint32_t count, Endian endian);
bool ReadUint32(IStream* stream, uint32_t& value, Endian endian);
bool ReadUint32(IStream* stream, int32_t& value, Endian endian);
bool ReadUint32(IStream* stream, float& value, Endian endian);
bool ReadUint32(IStream* stream, uint32_t* values, uint32_t count, Endian endian);
bool ReadUint32(IStream* stream, int32_t* values, uint32_t count, Endian endian);
bool ReadUint32(IStream* stream, float* values, uint32_t count, Endian endian);
bool ReadUint64(IStream* stream, uint64_t& value, Endian endian);
bool ReadUint64(IStream* stream, int64_t& value, Endian endian);
bool ReadUint64(IStream* stream, double& value, Endian endian);
bool ReadUint64(IStream* stream, uint64_t* values, uint32_t count, Endian endian);
bool ReadUint64(IStream* stream, int64_t* values, uint32_t count, Endian endian);
bool ReadUint64(IStream* stream, double* values, uint32_t count, Endian endian);

// Reads a 32-bit character count and the characters. Without a buffer it only measures: the
// position is restored and the count answered. With one, at most capacity - 1 characters are
// stored and terminated, the rest skipped, and the stored length answered. 0xFFFFFFFF when the
// count itself cannot be read.
uint32_t ReadString(IStream* stream, char* buffer, uint32_t capacity, Endian endian);
uint32_t ReadString(IStream* stream, char16_t* buffer, uint32_t capacity, Endian endian);
// Reads one line ended by LF, CR or CR LF (a lone CR steps back over the character after it).
// Answers the characters in the line without its end, or kReadLineEnd when nothing was left.
// Characters beyond capacity - 1 are counted, not stored. Without a buffer the position is kept.
int32_t ReadLine(IStream* stream, char* buffer, uint32_t capacity);
int32_t ReadLine(IStream* stream, char16_t* buffer, uint32_t capacity, Endian endian);

bool WriteBool8(IStream* stream, bool value);
bool WriteUint8(IStream* stream, uint8_t value);
bool WriteUint8(IStream* stream, int8_t value);
bool WriteBytes(IStream* stream, const uint8_t* data, uint32_t count);
bool WriteBytes(IStream* stream, const int8_t* data, uint32_t count);
bool WriteBytes(IStream* stream, const char* data, uint32_t count);

bool WriteUint16(IStream* stream, uint16_t value, Endian endian);
bool WriteUint16(IStream* stream, int16_t value, Endian endian);
bool WriteUint16(IStream* stream, const uint16_t* values, uint32_t count, Endian endian);
bool WriteUint16(IStream* stream, const int16_t* values, uint32_t count, Endian endian);
bool WriteUint32(IStream* stream, uint32_t value, Endian endian);
bool WriteUint32(IStream* stream, int32_t value, Endian endian);
bool WriteUint32(IStream* stream, float value, Endian endian);
bool WriteUint32(IStream* stream, const uint32_t* values, uint32_t count, Endian endian);
bool WriteUint32(IStream* stream, const int32_t* values, uint32_t count, Endian endian);
bool WriteUint32(IStream* stream, const float* values, uint32_t count, Endian endian);
bool WriteUint64(IStream* stream, uint64_t value, Endian endian);
bool WriteUint64(IStream* stream, int64_t value, Endian endian);
bool WriteUint64(IStream* stream, double value, Endian endian);
bool WriteUint64(IStream* stream, const uint64_t* values, uint32_t count, Endian endian);
bool WriteUint64(IStream* stream, const int64_t* values, uint32_t count, Endian endian);
bool WriteUint64(IStream* stream, const double* values, uint32_t count, Endian endian);

// Writes the 32-bit length and then the characters; a length of -1 counts a NUL-terminated text.
bool WriteString(IStream* stream, const char* text, int32_t length, Endian endian);
bool WriteString(IStream* stream, const char16_t* text, int32_t length, Endian endian);
// Writes the text (length -1: NUL-terminated) and the chosen line end; LineEndAuto writes LF
// unless the text already ends in CR or LF.
bool WriteLine(IStream* stream, const char* text, int32_t length, LineEnd lineEnd);
bool WriteLine(IStream* stream, const char16_t* text, int32_t length, LineEnd lineEnd,
               Endian endian);

// Copies up to count bytes (limited by the source's size when known) from source to dest in
// 2048-byte steps; answers the bytes copied or 0xFFFFFFFF on a read or write error.
uint32_t CopyStream(IStream* source, IStream* dest, uint32_t count);

// Keeps a good flag across a series of reads.
class GuardedReader
{
public:
    explicit GuardedReader(IStream* stream) : m_stream(stream) {}
    bool Check(bool result)
    {
        if (!result)
            m_good = false;
        return result;
    }
    // True when count elements of elementSize bytes remain between the position and the size.
    bool CanRead(uint32_t count, uint32_t elementSize);
    bool IsGood() const { return m_good; }
    IStream* GetStream() const { return m_stream; }

private:
    IStream* m_stream;
    bool m_good = true;
};

} // namespace Qv::IO
