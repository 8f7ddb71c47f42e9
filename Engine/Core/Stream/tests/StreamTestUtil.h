// Helpers of the stream tests: deterministic bytes, a scratch directory per test, and a stream
// that records calls and can be told to fail.
#pragma once

#include "Engine/Core/Stream/NamedStream.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace streamtest
{

// The bytes of a 32-bit linear congruential generator (the same sequence the digest oracle
// values were computed from).
inline std::vector<uint8_t> lcgBytes(uint32_t seed, size_t n)
{
    std::vector<uint8_t> out(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        out[i] = uint8_t(x >> 16);
    }
    return out;
}

// A fresh directory under the system's temporary directory, removed at the end of the test.
class ScratchDir
{
public:
    ScratchDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("km_stream_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                  std::to_string(Platform::currentProcessId()));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A positionable in-memory stream that counts calls and fails reads or writes on request.
class ProbeStream : public km::NamedStream
{
public:
    explicit ProbeStream(std::vector<uint8_t> bytes = {})
        : km::NamedStream(km::StreamMode_Window, "probe"), data(std::move(bytes))
    {
    }

    int readBytes(void* buffer, uint64_t count) override
    {
        ++reads;
        readSizes.push_back(count);
        if (failReadAt && reads == failReadAt)
            return -7;
        if (position + count > data.size())
            return -1;
        if (count)
            std::memcpy(buffer, data.data() + position, count);
        position += count;
        return 0;
    }
    uint64_t remaining() override { return position < data.size() ? data.size() - position : 0; }
    void skip(uint64_t count) override { position += count; }
    int writeBytes(const void* buffer, uint64_t count) override
    {
        ++writes;
        writeSizes.push_back(count);
        if (failWrites)
            return -3;
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        if (position + count > data.size())
            data.resize(position + count);
        std::copy(p, p + count, data.begin() + position);
        position += count;
        return 0;
    }
    void seek(uint64_t p) override
    {
        ++seeks;
        position = p;
    }
    uint64_t tell() override
    {
        ++tells;
        return position;
    }
    void flush() override { ++flushes; }
    uint32_t getHandle() const override { return 77; }

    std::vector<uint8_t> data;
    uint64_t position = 0;
    int reads = 0, writes = 0, seeks = 0, tells = 0, flushes = 0;
    int failReadAt = 0;
    bool failWrites = false;
    std::vector<uint64_t> readSizes, writeSizes;
};

} // namespace streamtest

#include "Engine/Core/Memory/Allocator.h"

#include <cstdlib>

namespace streamtest
{

// An allocator over the C library that counts what it gives and can refuse.
class CountingAllocator final : public km::Allocator
{
public:
    CountingAllocator() : km::Allocator(0) {}
    const char* getName() const override { return "CountingAllocator"; }
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        if (refuse)
            return nullptr;
        ++allocations;
        lastSize = size;
        live += 1;
        return std::aligned_alloc(alignment < 16 ? 16 : alignment,
                                  (size + 15) / 16 * 16 + (alignment > 16 ? alignment : 0));
    }
    void freeRaw(void* block, uint32_t) override
    {
        ++frees;
        live -= 1;
        std::free(block);
    }

    int allocations = 0;
    int frees = 0;
    int live = 0;
    uint32_t lastSize = 0;
    bool refuse = false;
};

} // namespace streamtest
