// Whitespace-separated values read from a text in memory: either borrowed (text and length) or
// loaded whole from a stream into an owned, terminated copy.
//
// Every scan stays inside [text, end): a borrowed text need not be terminated, and a zero byte
// inside the range is an ordinary non-whitespace character. Typed reads parse one token through
// a bounded, terminated copy of it, so the C library never reads past the range. Whitespace is
// tab, line feed, carriage return and space.
//
// Entry points: TextValueReader over a stream (loaded whole into an owned copy) or over borrowed
// memory (text, length; need not be terminated). Typed reads parse one token through a bounded
// terminated copy, answer whether it parsed and leave the target unchanged otherwise; readWord,
// readLine (into a TextBuffer or a bounded buffer), the skips.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class Stream;
class String;

class TextValueReader
{
public:
    // Empty; attach a stream later.
    TextValueReader() = default;
    // Loads the stream's whole remaining size and skips leading whitespace.
    explicit TextValueReader(Stream* stream);
    // Borrows [text, text + length); skips nothing.
    TextValueReader(const char* text, uint64_t length);
    ~TextValueReader();
    TextValueReader(const TextValueReader&) = delete;
    TextValueReader& operator=(const TextValueReader&) = delete;

    // Loads the stream's remaining bytes into an owned copy and skips leading whitespace. False
    // (and an empty reader) when the memory cannot be had or the stream does not deliver.
    bool attach(Stream* stream);

    uint64_t remaining() const { return uint64_t(m_end - m_position); }
    const char* position() const { return m_position; }
    bool isOwned() const { return m_owned; }

    void skipWhitespace();
    void skipToken();
    // skipToken, then skipWhitespace.
    void skipWord();
    void skipLineBreaks();

    // Typed reads: parse the next token ("%i", "%u", "%x", "%f"; the 8- and 16-bit forms are
    // read as 32-bit and narrowed, 64-bit floats as 32-bit and widened), then move past it and
    // the whitespace after it. False when the token does not parse; the target is then unchanged.
    bool read(int32_t& value);
    bool read(uint32_t& value);
    bool readHex(uint32_t& value);
    bool read(float& value);
    bool read(double& value);
    bool read(int16_t& value);
    bool read(int8_t& value);
    bool read(uint16_t& value);
    bool read(uint8_t& value);
    // One character (which may be whitespace), then the whitespace after it. False at the end.
    bool read(char& value);

    // The characters up to whitespace or the end, terminated, then the whitespace after them.
    // The buffer form copies at most size - 1 characters (a longer word is still consumed whole);
    // size must be at least 1.
    void readWord(char* buffer, uint64_t size);
    void readWord(String& word);
    // The characters up to a carriage return, line feed or the end are appended; then any run of
    // carriage returns and line feeds is passed.
    void readLine(TextBuffer& line);
    // At most size - 1 characters of the line; when the line is cut, the characters after the cut
    // up to the next whitespace are skipped (the rest of the line stays to be read); then the
    // line breaks are passed and the buffer terminated. size must be at least 1.
    void readLine(char* buffer, uint64_t size);

private:
    void release();
    // Copies the token at the position into a terminated buffer; false when there is none.
    bool copyToken(char (&token)[128]) const;
    template <class T> bool scanToken(const char* format, T& value);

    Stream* m_stream = nullptr;
    const char* m_text = nullptr;
    const char* m_end = nullptr;
    const char* m_position = nullptr;
    bool m_owned = false;
};

} // namespace km
