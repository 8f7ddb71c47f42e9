// Byte sinks a report is written through: a caller's fixed buffer, a file, a counter (for the
// measuring pass) and a base64 encoder in front of another stream.
//
// Invariant: a write either succeeds whole or answers false; a memory stream never writes past
// its capacity and a refused write leaves its contents unchanged.
#pragma once

#include "Platform/System/File.h"

#include <cstddef>
#include <cstdint>

namespace Qv::Crashel
{

class ReportStream
{
public:
    virtual ~ReportStream() = default;
    virtual bool Write(const void* data, size_t length) = 0;
    // Where the next byte will go, for streams that write to memory; null otherwise.
    virtual char* GetPosition() { return nullptr; }
};

class MemoryReportStream final : public ReportStream
{
public:
    MemoryReportStream(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    bool Write(const void* data, size_t length) override;
    char* GetPosition() override { return m_buffer + m_used; }
    size_t Used() const { return m_used; }

private:
    char* m_buffer;
    size_t m_capacity;
    size_t m_used = 0;
};

class FileReportStream final : public ReportStream
{
public:
    // Creates or truncates the file; writes fail when it could not be opened.
    explicit FileReportStream(const char* path);
    ~FileReportStream() override;
    bool Write(const void* data, size_t length) override;
    bool IsOpen() const { return m_file != Platform::kInvalidFile; }
    uint64_t Written() const { return m_written; }

private:
    Platform::FileHandle m_file;
    uint64_t m_written = 0; // bytes of complete writes
};

class CountingReportStream final : public ReportStream
{
public:
    bool Write(const void*, size_t length) override
    {
        m_count += length;
        return true;
    }
    size_t Count() const { return m_count; }

private:
    size_t m_count = 0;
};

// Standard base64 ("A-Z a-z 0-9 + /"): every complete group of three bytes becomes four
// characters; up to two bytes wait between writes. Finish completes one or two waiting bytes
// with zero bytes and writes four characters - no "=" fill ("ab" gives "YWIA").
class Base64ReportStream final : public ReportStream
{
public:
    explicit Base64ReportStream(ReportStream& target) : m_target(target) {}
    bool Write(const void* data, size_t length) override;
    bool Finish();

private:
    ReportStream& m_target;
    uint8_t m_pending[2] = {};
    uint32_t m_pendingCount = 0;
};

// Encodes the three bytes as four base64 characters.
void EncodeBase64Group(const uint8_t in[3], char out[4]);
// The length Base64ReportStream gives for n bytes (four characters per started group).
inline size_t Base64Length(size_t n)
{
    return (n + 2) / 3 * 4;
}

} // namespace Qv::Crashel
