// Output streams that are sinks rather than storage: text being assembled, the process's
// standard output, a null sink, and a fan-out to several streams.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Stream/NamedStream.h"

namespace km
{

// Appends everything written to a growable text (128 inline characters). Its name is fixed.
class StringOutBuffer : public Stream
{
public:
    StringOutBuffer() : Stream(StreamMode_Out) {}

    const char* c_str() const { return m_text.c_str(); }
    uint64_t length() const { return m_text.length(); }
    void clear() { m_text.clear(); }

    int readBytes(void*, uint64_t) override { return -1; }
    uint64_t remaining() override { return 0; }
    void skip(uint64_t) override {}
    int writeBytes(const void* buffer, uint64_t count) override;
    void seek(uint64_t) override {}
    uint64_t tell() override { return 0; }
    void flush() override {}
    const char* getName() const override { return "StringOutBuffer"; }
    void setName(const char*) override {}

private:
    GrowableTextBuffer<128> m_text;
};

// The process's standard output; counts the bytes given to it.
class ConsoleOutStream : public OutStream
{
public:
    ConsoleOutStream() : OutStream("cout") {}

    uint64_t bytesWritten() const { return m_bytesWritten; }

    // Answers 1 when the system write failed, else 0.
    int writeBytes(const void* buffer, uint64_t count) override;
    void flush() override {}

private:
    uint64_t m_bytesWritten = 0;
};

// Accepts and discards everything.
class NullOutStream : public OutStream
{
public:
    NullOutStream() : OutStream("null") {}

    int writeBytes(const void*, uint64_t) override { return 0; }
    void flush() override {}
};

// Writes to each stream of its list in order; the first failure ends the write and is answered.
// The streams are not owned.
class BroadcastStream : public OutStream
{
public:
    BroadcastStream() : OutStream("Broadcast") {}
    ~BroadcastStream() override;
    BroadcastStream(const BroadcastStream&) = delete;
    BroadcastStream& operator=(const BroadcastStream&) = delete;

    // The list grows by doubling (one entry on the first insertion); false when memory ran out.
    bool addStream(Stream* stream);
    // Removes the first occurrence; false when the stream is not in the list.
    bool removeStream(Stream* stream);
    uint32_t streamCount() const { return uint32_t(m_end - m_begin); }
    Stream* streamAt(uint32_t index) const { return m_begin[index]; }

    int writeBytes(const void* buffer, uint64_t count) override;
    void flush() override;

private:
    Stream** m_begin = nullptr;
    Stream** m_end = nullptr;
    Stream** m_capacityEnd = nullptr;
    ContainerAllocator m_allocator;
};

} // namespace km
