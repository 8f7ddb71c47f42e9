// The named base of the engine's streams and the four intermediate bases that fix the mode and
// what an unsupported operation answers: reads and writes a stream does not support answer -1
// and change nothing, sizes answer 0, positioning does nothing.
//
//   class      mode  read      remaining  skip      write     seek      tell      flush
//   InStream   1     abstract  abstract   abstract  -1        nothing   0         nothing
//   OutStream  2     -1        0          nothing   abstract  nothing   0         abstract
//   InBuffer   5     abstract  abstract   abstract  -1        abstract  abstract  nothing
//   OutBuffer  6     -1        0          nothing   abstract  abstract  abstract  abstract
#pragma once

#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextBuffer.h"

namespace km
{

// A stream with a name held in a growable text buffer of 192 inline characters.
class NamedStream : public Stream
{
public:
    // A null name leaves the name empty.
    NamedStream(uint32_t mode, const char* name);
    ~NamedStream() override;

    const char* getName() const override { return m_name.c_str(); }
    void setName(const char* name) override;

protected:
    GrowableTextBuffer<192> m_name;
};

class InStream : public NamedStream
{
public:
    explicit InStream(const char* name) : NamedStream(StreamMode_In, name) {}

    int writeBytes(const void*, uint64_t) override { return -1; }
    void seek(uint64_t) override {}
    uint64_t tell() override { return 0; }
    void flush() override {}
};

class OutStream : public NamedStream
{
public:
    explicit OutStream(const char* name) : NamedStream(StreamMode_Out, name) {}

    int readBytes(void*, uint64_t) override { return -1; }
    uint64_t remaining() override { return 0; }
    void skip(uint64_t) override {}
    void seek(uint64_t) override {}
    uint64_t tell() override { return 0; }
};

class InBuffer : public NamedStream
{
public:
    explicit InBuffer(const char* name) : NamedStream(StreamMode_PositionableIn, name) {}

    int writeBytes(const void*, uint64_t) override { return -1; }
    void flush() override {}
};

class OutBuffer : public NamedStream
{
public:
    explicit OutBuffer(const char* name) : NamedStream(StreamMode_PositionableOut, name) {}

    int readBytes(void*, uint64_t) override { return -1; }
    uint64_t remaining() override { return 0; }
    void skip(uint64_t) override {}
};

} // namespace km
