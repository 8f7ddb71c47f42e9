// Small streams for the reader and writer tests.
#pragma once

#include "Engine/Core/Stream/Stream.h"

#include <cstring>
#include <string>
#include <vector>

namespace km::test
{

// Collects every byte written; serves them back to reads.
class ByteSink final : public Stream
{
public:
    ByteSink() : Stream(StreamMode_PositionableOut) {}
    explicit ByteSink(std::vector<uint8_t> initial)
        : Stream(StreamMode_PositionableIn), bytes(std::move(initial))
    {
    }

    int readBytes(void* buffer, uint64_t count) override
    {
        if (count > bytes.size() - readAt)
            return -1;
        if (count)
            std::memcpy(buffer, bytes.data() + readAt, size_t(count));
        readAt += size_t(count);
        return 0;
    }
    uint64_t remaining() override { return bytes.size() - readAt; }
    void skip(uint64_t count) override
    {
        readAt += size_t(count < remaining() ? count : remaining());
    }
    int writeBytes(const void* buffer, uint64_t count) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + count);
        ++writes;
        return 0;
    }
    void seek(uint64_t position) override { readAt = size_t(position); }
    uint64_t tell() override { return readAt; }
    void flush() override { ++flushes; }

    std::string text() const { return std::string(bytes.begin(), bytes.end()); }

    std::vector<uint8_t> bytes;
    size_t readAt = 0;
    int writes = 0;
    int flushes = 0;
};

} // namespace km::test
