// A stream over a file of the host file system. The path is held as 16-bit text (at most 259
// units); 8-bit paths are RFC 3629 text. Paths accept "/" and "\", a "C:" drive prefix, and
// match each component without regard to case when the exact spelling is missing.
//
// Every failing system call stores the system error code, which `GetState` reports; the stream
// stays open. Calls on a closed stream fail without touching the error code.
#pragma once

#include "External/Qv/QvIO/Stream.h"

namespace Qv::IO
{

enum CreationDisposition : int32_t
{
    CreateNew = 1,
    CreateAlways = 2,
    OpenExisting = 3,
    OpenAlways = 4,
    TruncateExisting = 5,
    // Open always when writing, else open existing.
    CreationDefault = 6,
};

enum ShareFlags : uint32_t
{
    ShareRead = 1,
    ShareWrite = 2,
};

enum UsageHints : uint32_t
{
    UsageSequential = 1,
    UsageRandom = 2,
};

class FileStream : public RefCounted<IStream>
{
public:
    static constexpr uint32_t kTypeFileStream = 0x34722300;
    static constexpr uint32_t kMaxPath = 260;
    static constexpr int32_t kStateClosed = -2;

    explicit FileStream(const char* path = nullptr);
    explicit FileStream(const char16_t* path);
    FileStream(const FileStream& other);
    FileStream& operator=(const FileStream& other);
    ~FileStream() override;

    uint32_t GetType() const override { return kTypeFileStream; }
    uint32_t GetAccessFlags() const override { return isOpen() ? m_access : 0; }
    int32_t GetState() const override;
    bool Close() override;
    uint32_t GetSize() const override;
    bool SetSize(uint32_t size) override;
    int32_t GetPosition(PositionType type = PositionBegin) const override;
    bool SetPosition(int32_t offset, PositionType type = PositionBegin) override;
    uint32_t GetAvailable() const override;
    uint32_t Read(void* buffer, uint32_t count) override;
    bool Flush() override;
    bool Write(const void* data, uint32_t count) override;

    // Only while closed. A path of 260 or more units is not cut: it is kept as too long, and
    // `Open` then fails with the name-too-long error.
    void SetPath(const char16_t* path);
    void SetPath(const char* path);
    // Copies at most capacity units, the last one a NUL; answers the path's length in units.
    uint32_t GetPath(char16_t* buffer, uint32_t capacity) const;
    // Converts to RFC 3629 text into buffer; answers the bytes stored (NUL excluded), or without
    // a buffer the bytes the whole path takes.
    uint32_t GetPath(char* buffer, uint32_t capacity) const;
    bool Open(uint32_t access = AccessRead, CreationDisposition creation = CreationDefault,
              uint32_t sharing = ShareRead, uint32_t usage = 0);

private:
    bool isOpen() const { return m_handle >= 0; }
    bool fail();
    uint32_t querySize() const;

    int32_t m_handle = -1;
    char16_t m_path[kMaxPath] = {};
    bool m_pathTooLong = false;
    uint32_t m_access = 0;
    int32_t m_creation = 0;
    uint32_t m_sharing = 0;
    uint32_t m_usage = 0;
    mutable int32_t m_error = 0;
    mutable uint32_t m_cachedSize = kSizeTypeError;
};

} // namespace Qv::IO
