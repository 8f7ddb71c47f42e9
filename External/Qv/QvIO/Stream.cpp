#include "External/Qv/QvIO/Stream.h"

#include <cstring>
#include <type_traits>

namespace Qv::IO
{

uint16_t SwapBytes16(uint16_t value)
{
    return __builtin_bswap16(value);
}
uint32_t SwapBytes32(uint32_t value)
{
    return __builtin_bswap32(value);
}
uint64_t SwapBytes64(uint64_t value)
{
    return __builtin_bswap64(value);
}

namespace
{

// The machine is little-endian: only a non-little order swaps.
inline bool swaps(Endian endian)
{
    return endian != EndianLittle;
}

template <typename Word> Word swapWord(Word w)
{
    if constexpr (sizeof(Word) == 2)
        return SwapBytes16(w);
    else if constexpr (sizeof(Word) == 4)
        return SwapBytes32(w);
    else
        return SwapBytes64(w);
}

template <size_t Size> struct WordOf;
template <> struct WordOf<2>
{
    using Type = uint16_t;
};
template <> struct WordOf<4>
{
    using Type = uint32_t;
};
template <> struct WordOf<8>
{
    using Type = uint64_t;
};

// One read of count elements; each swapped in place when the order differs. The bits are moved,
// never converted, so floats and doubles share the integer bodies.
template <typename T> bool readArray(IStream* stream, T* values, uint32_t count, Endian endian)
{
    using Word = typename WordOf<sizeof(T)>::Type;
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    if (bytes > 0xFFFFFFFEu)
        return false;
    if (stream->Read(values, uint32_t(bytes)) != bytes)
        return false;
    if (swaps(endian))
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            Word w;
            std::memcpy(&w, &values[i], sizeof(w));
            w = swapWord(w);
            std::memcpy(&values[i], &w, sizeof(w));
        }
    }
    return true;
}

template <typename T> bool writeValue(IStream* stream, T value, Endian endian)
{
    using Word = typename WordOf<sizeof(T)>::Type;
    Word w;
    std::memcpy(&w, &value, sizeof(w));
    if (swaps(endian))
        w = swapWord(w);
    return stream->Write(&w, sizeof(w));
}

template <typename T>
bool writeArray(IStream* stream, const T* values, uint32_t count, Endian endian)
{
    if (!swaps(endian))
    {
        const uint64_t bytes = uint64_t(count) * sizeof(T);
        if (bytes > 0xFFFFFFFFu)
            return false;
        return stream->Write(values, uint32_t(bytes));
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!writeValue(stream, values[i], endian))
            return false;
    return true;
}

template <typename Char> size_t textLength(const Char* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

template <typename Char>
uint32_t readString(IStream* stream, Char* buffer, uint32_t capacity, Endian endian)
{
    const int32_t start = stream->GetPosition(PositionBegin);
    uint32_t length = 0;
    if (stream->Read(&length, 4) != 4)
        return kSizeTypeError;
    if (swaps(endian))
        length = SwapBytes32(length);
    if (!buffer)
    {
        stream->SetPosition(start, PositionBegin);
        return length;
    }
    uint32_t copied = 0;
    const uint32_t room = capacity > 0 ? capacity - 1 : 0;
    while (copied < length && copied < room)
    {
        Char c;
        if (stream->Read(&c, sizeof(Char)) != sizeof(Char))
            break;
        if constexpr (sizeof(Char) == 2)
            if (swaps(endian))
                c = Char(SwapBytes16(uint16_t(c)));
        buffer[copied++] = c;
    }
    const int64_t end = int64_t(start) + 4 + int64_t(length) * int64_t(sizeof(Char));
    if (end <= INT32_MAX)
        stream->SetPosition(int32_t(end), PositionBegin);
    if (capacity > 0)
        buffer[copied] = 0;
    return length;
}

template <typename Char>
int32_t readLine(IStream* stream, Char* buffer, uint32_t capacity, Endian endian)
{
    // Line ends are compared in the stream's own byte order.
    const Char cr = (sizeof(Char) == 2 && swaps(endian)) ? Char(0x0D00) : Char('\r');
    const Char lf = (sizeof(Char) == 2 && swaps(endian)) ? Char(0x0A00) : Char('\n');
    const int32_t start = buffer ? 0 : stream->GetPosition(PositionBegin);

    Char c;
    if (stream->Read(&c, sizeof(Char)) != sizeof(Char))
        return kReadLineEnd;
    uint32_t count = 0;
    uint32_t stored = 0;
    bool ended = false;
    for (;;)
    {
        if (c == cr || c == lf)
        {
            ended = true;
            break;
        }
        if (buffer && capacity > 0 && stored < capacity - 1)
        {
            Char u = c;
            if constexpr (sizeof(Char) == 2)
                if (swaps(endian))
                    u = Char(SwapBytes16(uint16_t(u)));
            buffer[stored++] = u;
        }
        ++count;
        if (stream->Read(&c, sizeof(Char)) != sizeof(Char))
            break;
    }
    if (ended && c == cr)
    {
        Char next;
        if (stream->Read(&next, sizeof(Char)) == sizeof(Char) && next != lf)
            stream->SetPosition(-int32_t(sizeof(Char)), PositionCurrent);
    }
    if (buffer)
    {
        if (capacity > 0)
            buffer[stored] = 0;
    }
    else
        stream->SetPosition(start, PositionBegin);
    return int32_t(count);
}

template <typename Char>
bool writeLine(IStream* stream, const Char* text, int32_t length, LineEnd lineEnd, Endian endian)
{
    const size_t n = length < 0 ? (text ? textLength(text) : 0) : size_t(length);
    bool result = true;
    if (n != 0)
    {
        if constexpr (sizeof(Char) == 1)
            result = stream->Write(text, uint32_t(n));
        else
            result =
                writeArray(stream, reinterpret_cast<const uint16_t*>(text), uint32_t(n), endian);
        if (!result)
            return false;
    }
    auto put = [&](Char c)
    {
        if constexpr (sizeof(Char) == 1)
            return stream->Write(&c, 1);
        else
            return writeValue(stream, uint16_t(c), endian);
    };
    switch (lineEnd)
    {
    case LineEndNewline:
        return put(Char('\n'));
    case LineEndCrLf:
        return put(Char('\r')) && put(Char('\n'));
    case LineEndAuto:
        if (n != 0 && (text[n - 1] == Char('\r') || text[n - 1] == Char('\n')))
            return result;
        return put(Char('\n'));
    default:
        return result;
    }
}

template <typename Char>
bool writeString(IStream* stream, const Char* text, int32_t length, Endian endian)
{
    const size_t n = length < 0 ? (text ? textLength(text) : 0) : size_t(length);
    if (n > 0xFFFFFFFFu / sizeof(Char))
        return false;
    if (!writeValue(stream, uint32_t(n), endian))
        return false;
    if (n == 0)
        return true;
    if constexpr (sizeof(Char) == 1)
        return stream->Write(text, uint32_t(n));
    else
        return writeArray(stream, reinterpret_cast<const uint16_t*>(text), uint32_t(n), endian);
}

} // namespace

bool ReadBool8(IStream* stream, bool& value)
{
    uint8_t b;
    if (stream->Read(&b, 1) != 1)
        return false;
    value = b != 0;
    return true;
}
bool ReadUint8(IStream* stream, uint8_t& value)
{
    return stream->Read(&value, 1) == 1;
}
bool ReadUint8(IStream* stream, int8_t& value)
{
    return stream->Read(&value, 1) == 1;
}
bool ReadBytes(IStream* stream, uint8_t* buffer, uint32_t count)
{
    return stream->Read(buffer, count) == count;
}
bool ReadBytes(IStream* stream, int8_t* buffer, uint32_t count)
{
    return stream->Read(buffer, count) == count;
}
bool ReadBytes(IStream* stream, char* buffer, uint32_t count)
{
    return stream->Read(buffer, count) == count;
}

#define QVIO_READ_FORMS(Name, T)                                                                   \
    bool Name(IStream* stream, T& value, Endian endian)                                            \
    {                                                                                              \
        return readArray(stream, &value, 1, endian);                                               \
    }                                                                                              \
    bool Name(IStream* stream, T* values, uint32_t count, Endian endian)                           \
    {                                                                                              \
        return readArray(stream, values, count, endian);                                           \
    }
#define QVIO_WRITE_FORMS(Name, T)                                                                  \
    bool Name(IStream* stream, T value, Endian endian)                                             \
    {                                                                                              \
        return writeValue(stream, value, endian);                                                  \
    }                                                                                              \
    bool Name(IStream* stream, const T* values, uint32_t count, Endian endian)                     \
    {                                                                                              \
        return writeArray(stream, values, count, endian);                                          \
    }

QVIO_READ_FORMS(ReadUint16, uint16_t)
QVIO_READ_FORMS(ReadUint16, int16_t)
QVIO_READ_FORMS(ReadUint32, uint32_t)
QVIO_READ_FORMS(ReadUint32, int32_t)
QVIO_READ_FORMS(ReadUint32, float)
QVIO_READ_FORMS(ReadUint64, uint64_t)
QVIO_READ_FORMS(ReadUint64, int64_t)
QVIO_READ_FORMS(ReadUint64, double)
QVIO_WRITE_FORMS(WriteUint16, uint16_t)
QVIO_WRITE_FORMS(WriteUint16, int16_t)
QVIO_WRITE_FORMS(WriteUint32, uint32_t)
QVIO_WRITE_FORMS(WriteUint32, int32_t)
QVIO_WRITE_FORMS(WriteUint32, float)
QVIO_WRITE_FORMS(WriteUint64, uint64_t)
QVIO_WRITE_FORMS(WriteUint64, int64_t)
QVIO_WRITE_FORMS(WriteUint64, double)
#undef QVIO_READ_FORMS
#undef QVIO_WRITE_FORMS

uint32_t ReadString(IStream* stream, char* buffer, uint32_t capacity, Endian endian)
{
    return readString(stream, buffer, capacity, endian);
}
uint32_t ReadString(IStream* stream, char16_t* buffer, uint32_t capacity, Endian endian)
{
    return readString(stream, buffer, capacity, endian);
}
int32_t ReadLine(IStream* stream, char* buffer, uint32_t capacity)
{
    return readLine(stream, buffer, capacity, EndianLittle);
}
int32_t ReadLine(IStream* stream, char16_t* buffer, uint32_t capacity, Endian endian)
{
    return readLine(stream, buffer, capacity, endian);
}

bool WriteBool8(IStream* stream, bool value)
{
    const uint8_t b = value ? 1 : 0;
    return stream->Write(&b, 1);
}
bool WriteUint8(IStream* stream, uint8_t value)
{
    return stream->Write(&value, 1);
}
bool WriteUint8(IStream* stream, int8_t value)
{
    return stream->Write(&value, 1);
}
bool WriteBytes(IStream* stream, const uint8_t* data, uint32_t count)
{
    return stream->Write(data, count);
}
bool WriteBytes(IStream* stream, const int8_t* data, uint32_t count)
{
    return stream->Write(data, count);
}
bool WriteBytes(IStream* stream, const char* data, uint32_t count)
{
    return stream->Write(data, count);
}

bool WriteString(IStream* stream, const char* text, int32_t length, Endian endian)
{
    return writeString(stream, text, length, endian);
}
bool WriteString(IStream* stream, const char16_t* text, int32_t length, Endian endian)
{
    return writeString(stream, text, length, endian);
}
bool WriteLine(IStream* stream, const char* text, int32_t length, LineEnd lineEnd)
{
    return writeLine(stream, text, length, lineEnd, EndianLittle);
}
bool WriteLine(IStream* stream, const char16_t* text, int32_t length, LineEnd lineEnd,
               Endian endian)
{
    return writeLine(stream, text, length, lineEnd, endian);
}

uint32_t CopyStream(IStream* source, IStream* dest, uint32_t count)
{
    const uint32_t size = source->GetSize();
    const uint32_t limit = size == kSizeTypeError ? kSizeTypeError : (count < size ? count : size);
    uint8_t buffer[2048];
    uint32_t copied = 0;
    while (copied < limit)
    {
        const uint32_t want = limit - copied < sizeof(buffer) ? limit - copied : sizeof(buffer);
        const uint32_t got = source->Read(buffer, want);
        if (got == kSizeTypeError)
            return kSizeTypeError;
        if (got == 0)
            break;
        if (!dest->Write(buffer, got))
            return kSizeTypeError;
        copied += got;
    }
    return copied;
}

bool GuardedReader::CanRead(uint32_t count, uint32_t elementSize)
{
    const uint64_t size = m_stream->GetSize();
    const uint64_t position = uint32_t(m_stream->GetPosition(PositionBegin));
    if (position <= size && size - position >= uint64_t(count) * elementSize)
        return true;
    m_good = false;
    return false;
}

} // namespace Qv::IO
