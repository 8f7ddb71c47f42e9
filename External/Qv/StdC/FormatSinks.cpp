// The sinks of the formatter (bounded and unbounded buffers, stdio files, nowhere) and the
// operations that pair each sink with an engine.
//
// Invariant: a bounded buffer sink keeps one element of the buffer free for the NUL and stores
// only whole characters (whole UTF-8 sequences, whole surrogate pairs), so the terminated text
// is always well formed however short the buffer.
#include "External/Qv/StdC/Format.h"

#include <cstring>

namespace Qv::Support
{

int BufferSink8Write(const char* text, size_t count, void* context)
{
    BufferSink8* s = static_cast<BufferSink8*>(context);
    if (s->overflow)
        return 0;
    size_t room = s->capacity - s->count;
    size_t n = count;
    if (count > room)
    {
        s->overflow = 1;
        n = 0;
        while (n < count)
        {
            uint8_t b = static_cast<uint8_t>(text[n]);
            size_t len = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
            if (len == 0 || n + len > room || n + len > count)
                break;
            n += len;
        }
    }
    if (s->buffer && n)
        std::memcpy(s->buffer + s->count, text, n);
    s->count += n;
    return static_cast<int>(n);
}

int BufferSink16Write(const char16_t* text, size_t count, void* context)
{
    BufferSink16* s = static_cast<BufferSink16*>(context);
    if (s->overflow)
        return 0;
    size_t room = s->capacity - s->count;
    size_t n = count;
    if (count > room)
    {
        s->overflow = 1;
        n = room;
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
            --n; // never the first half of a pair alone
    }
    if (s->buffer && n)
        std::memcpy(s->buffer + s->count, text, n * sizeof(char16_t));
    s->count += n;
    return static_cast<int>(n);
}

namespace
{

template <typename C> struct SinkOf;
template <> struct SinkOf<char>
{
    using Type = BufferSink8;
    static constexpr FormatWriter8 kWrite = BufferSink8Write;
};
template <> struct SinkOf<char16_t>
{
    using Type = BufferSink16;
    static constexpr FormatWriter16 kWrite = BufferSink16Write;
};

template <typename C> int FileWrite(const C* text, size_t count, void* context)
{
    return std::fwrite(text, sizeof(C), count, static_cast<FILE*>(context)) == count ? 0 : -1;
}

template <typename C> using Writer = int (*)(const C*, size_t, void*);

template <typename C>
int Run(bool ordered, Writer<C> writer, void* context, const C* format, va_list args,
        uint32_t options)
{
    return ordered ? FormatEngineOrdered(writer, context, format, args)
                   : FormatEngine(writer, context, format, args, options);
}

// Buffer of the given capacity (SIZE_MAX: unbounded), terminated after what was stored.
template <typename C>
int ToBuffer(bool ordered, C* buffer, size_t size, bool bounded, const C* format, va_list args,
             uint32_t options)
{
    typename SinkOf<C>::Type sink{};
    sink.buffer = buffer;
    sink.capacity = !buffer ? 0 : bounded ? (size ? size - 1 : 0) : SIZE_MAX;
    int r = Run<C>(ordered, SinkOf<C>::kWrite, &sink, format, args, options);
    if (buffer && (size != 0 || !bounded))
        buffer[sink.count] = 0;
    return r;
}

template <typename C> int Length(bool ordered, const C* format, va_list args)
{
    typename SinkOf<C>::Type sink{};
    return Run<C>(ordered, SinkOf<C>::kWrite, &sink, format, args, 0);
}

} // namespace

// The operations: one body each, expanded for both widths and both engines.
#define KM_FORMAT_OPS(C, W, NAME, ORDERED)                                                         \
    int NAME##ToWriterV(W writer, void* context, const C* format, va_list args)                    \
    {                                                                                              \
        return Run<C>(ORDERED, writer, context, format, args, 0);                                  \
    }                                                                                              \
    int NAME##ToWriter(W writer, void* context, const C* format, ...)                              \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = Run<C>(ORDERED, writer, context, format, ap, 0);                                   \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }                                                                                              \
    int NAME##ToFileV(FILE* file, const C* format, va_list args)                                   \
    {                                                                                              \
        return Run<C>(ORDERED, FileWrite<C>, file, format, args, 0);                               \
    }                                                                                              \
    int NAME##ToFile(FILE* file, const C* format, ...)                                             \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = Run<C>(ORDERED, FileWrite<C>, file, format, ap, 0);                                \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }                                                                                              \
    int NAME##ToStdoutV(const C* format, va_list args)                                             \
    {                                                                                              \
        return Run<C>(ORDERED, FileWrite<C>, stdout, format, args, 0);                             \
    }                                                                                              \
    int NAME##ToStdout(const C* format, ...)                                                       \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = Run<C>(ORDERED, FileWrite<C>, stdout, format, ap, 0);                              \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }                                                                                              \
    int NAME##ToBufferV(C* buffer, size_t size, const C* format, va_list args)                     \
    {                                                                                              \
        return ToBuffer<C>(ORDERED, buffer, size, true, format, args, 0);                          \
    }                                                                                              \
    int NAME##ToBuffer(C* buffer, size_t size, const C* format, ...)                               \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = ToBuffer<C>(ORDERED, buffer, size, true, format, ap, 0);                           \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }                                                                                              \
    int NAME##ToBufferUnboundedV(C* buffer, const C* format, va_list args)                         \
    {                                                                                              \
        return ToBuffer<C>(ORDERED, buffer, 0, false, format, args, 0);                            \
    }                                                                                              \
    int NAME##ToBufferUnbounded(C* buffer, const C* format, ...)                                   \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = ToBuffer<C>(ORDERED, buffer, 0, false, format, ap, 0);                             \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }                                                                                              \
    int NAME##LengthV(const C* format, va_list args)                                               \
    {                                                                                              \
        return Length<C>(ORDERED, format, args);                                                   \
    }                                                                                              \
    int NAME##Length(const C* format, ...)                                                         \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, format);                                                                      \
        int r = Length<C>(ORDERED, format, ap);                                                    \
        va_end(ap);                                                                                \
        return r;                                                                                  \
    }

KM_FORMAT_OPS(char, FormatWriter8, Format, false)
KM_FORMAT_OPS(char16_t, FormatWriter16, Format, false)
KM_FORMAT_OPS(char, FormatWriter8, FormatOrdered, true)
KM_FORMAT_OPS(char16_t, FormatWriter16, FormatOrdered, true)
#undef KM_FORMAT_OPS

namespace detail
{

int FormatToWriterCounting(FormatWriter8 writer, void* context, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = FormatEngine(writer, context, format, ap, kFormatAllowCountStore);
    va_end(ap);
    return r;
}

int FormatToWriterCounting(FormatWriter16 writer, void* context, const char16_t* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = FormatEngine(writer, context, format, ap, kFormatAllowCountStore);
    va_end(ap);
    return r;
}

int FormatToBufferCounting(char* buffer, size_t size, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = ToBuffer<char>(false, buffer, size, true, format, ap, kFormatAllowCountStore);
    va_end(ap);
    return r;
}

int FormatToBufferCounting(char16_t* buffer, size_t size, const char16_t* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = ToBuffer<char16_t>(false, buffer, size, true, format, ap, kFormatAllowCountStore);
    va_end(ap);
    return r;
}

} // namespace detail
} // namespace Qv::Support
