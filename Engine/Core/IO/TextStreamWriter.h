// Text output over a byte Stream, and the two writers that own their sink: one collecting the
// output in an allocator's memory, one in a growable text.
//
// A TextStreamWriter never owns its sink. Numbers are formatted through the writer's own printf
// formats when they are set (the texts are not copied: they must outlive the writer), else
// through fixed defaults; the formatted text is always bounded by the writer's local buffer.
// Nothing here locks: a writer belongs to one thread at a time.
//
// Entry points: TextStreamWriter (the sink is not owned; optional float, double, signed and
// unsigned printf formats; write of texts and bytes, "<null>" for a null text, endLine "\r\n",
// writeHexBytes lower-case pairs, writeInt/writeUInt for 8-, 16- and 32-bit values, writeFloat,
// writeDouble, writeInt64 (always a 64-bit format), writePointer), the output functions write
// (CString, String, TextBuffer), writeGuid, writeWideAsAscii (1,023 characters at most),
// writeFormatted; AllocatingTextWriter (output in an AllocatingBuffer named "AllocatingBuffer";
// text() adds a zero byte and answers the start), StringTextWriter (output in a StringOutBuffer),
// copyStream.
#pragma once

#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/TextStreams.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;
class CString;
class Stream;
class String;
struct Guid;

class TextStreamWriter
{
public:
    explicit TextStreamWriter(Stream* sink) : m_sink(sink) {}
    virtual ~TextStreamWriter() = default;
    TextStreamWriter(const TextStreamWriter&) = delete;
    TextStreamWriter& operator=(const TextStreamWriter&) = delete;

    virtual Stream* getSink() { return m_sink; }
    // Each byte as two lower-case hexadecimal digits, straight to the sink.
    virtual void writeHexBytes(const void* bytes, uint64_t count);
    virtual void flush();
    // The characters of text; a null text writes "<null>".
    virtual TextStreamWriter& write(const char* text);
    virtual TextStreamWriter& write(const void* data, uint64_t size);
    // "\r\n".
    virtual TextStreamWriter& endLine();

    // Overrides of the number formats; null restores the default.
    TextStreamWriter& setFloatFormat(const char* format)
    {
        m_floatFormat = format;
        return *this;
    }
    TextStreamWriter& setDoubleFormat(const char* format)
    {
        m_doubleFormat = format;
        return *this;
    }
    TextStreamWriter& setIntFormat(const char* format)
    {
        m_intFormat = format;
        return *this;
    }
    TextStreamWriter& setUIntFormat(const char* format)
    {
        m_uintFormat = format;
        return *this;
    }
    const char* floatFormat() const { return m_floatFormat; }
    const char* doubleFormat() const { return m_doubleFormat; }
    const char* intFormat() const { return m_intFormat; }
    const char* uintFormat() const { return m_uintFormat; }

    TextStreamWriter& writeInt(int32_t value);   // int format, else "%i"
    TextStreamWriter& writeInt(int16_t value);   // sign-extended
    TextStreamWriter& writeUInt(uint32_t value); // uint format, else "%u"
    TextStreamWriter& writeUInt(uint16_t value); // zero-extended
    TextStreamWriter& writeUInt(uint8_t value);  // zero-extended
    TextStreamWriter& writeFloat(float value);   // float format, else "%g"
    TextStreamWriter& writeDouble(double value); // double format, else "%g"
    // Always a 64-bit format: the 32-bit overrides cannot describe a 64-bit argument.
    TextStreamWriter& writeInt64(int64_t value);
    TextStreamWriter& writePointer(const void* pointer); // "%p"

protected:
    Stream* m_sink;
    const char* m_floatFormat = nullptr;
    const char* m_doubleFormat = nullptr;
    const char* m_intFormat = nullptr;
    const char* m_uintFormat = nullptr;
};

// The output operators over any writer.
TextStreamWriter& write(TextStreamWriter& writer, const CString& text);
TextStreamWriter& write(TextStreamWriter& writer, const String& text);
TextStreamWriter& write(TextStreamWriter& writer, const TextBuffer& text);
// The text form of the Guid ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX").
TextStreamWriter& writeGuid(TextStreamWriter& writer, const Guid& guid);
// The characters below 0x80 of a 16-bit text, at most 1023 of them.
TextStreamWriter& writeWideAsAscii(TextStreamWriter& writer, const char16_t* text);
// Hands the value and a growable 256-character text buffer to the formatter, then writes the
// buffer's text.
using TextFormatter = void (*)(const void* value, TextBuffer& buffer);
TextStreamWriter& writeFormatted(TextStreamWriter& writer, const void* value,
                                 TextFormatter formatter);
template <class T>
TextStreamWriter& writeFormatted(TextStreamWriter& writer, const T& value,
                                 void (*formatter)(const T&, TextBuffer&))
{
    GrowableTextBuffer<256> buffer;
    formatter(value, buffer);
    return writer.write(buffer.c_str());
}

// Collects the output in memory from an Allocator; the memory goes back with the writer.
class AllocatingTextWriter : public TextStreamWriter
{
public:
    explicit AllocatingTextWriter(Allocator* allocator);
    ~AllocatingTextWriter() override = default;

    // Writes one terminating zero byte and answers the start of the output (each call adds
    // another zero byte). Null when nothing could be stored.
    const char* text();
    AllocatingBuffer& buffer() { return m_buffer; }

private:
    AllocatingBuffer m_buffer;
};

// Collects the output in a growable text (128 inline characters).
class StringTextWriter : public TextStreamWriter
{
public:
    StringTextWriter();
    ~StringTextWriter() override = default;

    const char* text() const { return m_buffer.c_str(); }
    uint64_t length() const { return m_buffer.length(); }
    StringOutBuffer& buffer() { return m_buffer; }

private:
    StringOutBuffer m_buffer;
};

// Copies the source's remaining bytes to the destination through one chunk buffer of
// min(remaining, chunkSize) bytes. Answers false when the buffer could not be had or a read or
// write failed (the copy stops there).
bool copyStream(Stream& destination, Stream& source, uint64_t chunkSize);

} // namespace km
