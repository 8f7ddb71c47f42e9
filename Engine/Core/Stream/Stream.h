// The engine's byte-stream interface. Everything that reads or writes bytes in sequence is a
// Stream: files, memory blocks, text being built, hashes, serialisers. Sizes and positions are
// 64-bit. Operations that return an int answer 0 on success and an error code otherwise.
// Callers use the non-virtual read and write; the virtual slots keep the order the engine's
// streams implement them in.
#pragma once

#include <cstdint>

namespace km
{

enum StreamMode : uint32_t
{
    StreamMode_In = 1,
    StreamMode_Out = 2,
    StreamMode_PositionableIn = 5,
    StreamMode_PositionableOut = 6,
    StreamMode_Window = 7,
};

class Stream
{
public:
    explicit Stream(uint32_t mode) : m_mode(mode) {}
    virtual ~Stream() = default;

    int read(void* buffer, uint64_t count) { return readBytes(buffer, count); }
    int write(const void* buffer, uint64_t count) { return writeBytes(buffer, count); }

    virtual int readBytes(void* buffer, uint64_t count) = 0;
    virtual uint64_t remaining() = 0;
    virtual void skip(uint64_t count) = 0;
    virtual int writeBytes(const void* buffer, uint64_t count) = 0;
    virtual void seek(uint64_t position) = 0;
    virtual uint64_t tell() = 0;
    virtual void flush() = 0;
    virtual const char* getName() const { return ""; }
    virtual void setName(const char*) {}
    virtual uint32_t getHandle() const { return m_handle; }

    uint32_t mode() const { return m_mode; }

    // Total size: the remaining byte count measured from position 0, taken once and cached.
    uint64_t size()
    {
        if (m_cachedSize == ~uint64_t(0))
        {
            uint64_t position = tell();
            seek(0);
            m_cachedSize = remaining();
            seek(position);
        }
        return m_cachedSize;
    }

    // Skip for streams that can only read forward: reads count bytes through an 8 KB block and
    // discards them. Stops at the first failing read and answers its result.
    int skipByReading(uint64_t count);
    // Reads count bytes into dst through a 32 KB intermediate block (for destinations that
    // must not be written by the inner stream directly). Stops at the first failing read and
    // answers its result.
    int readThroughScratch(void* dst, uint64_t count);

protected:
    uint32_t m_mode;
    uint64_t m_cachedSize = ~uint64_t(0);
    uint32_t m_handle = 0;
};

} // namespace km
