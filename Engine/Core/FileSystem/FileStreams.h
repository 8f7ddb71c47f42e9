// File streams over the virtual file system: a positionable reader and a writer. Each owns the
// stream the file system hands it and can be reopened; opening closes the previous file first.
// Without a file the data operations answer as an empty stream (0, or -1 for transfers).
#pragma once

#include "Engine/Core/Stream/NamedStream.h"

namespace km
{

class String;

class FileInStream : public InBuffer
{
public:
    FileInStream();
    // Opens at once.
    explicit FileInStream(const char* path);
    ~FileInStream() override;
    FileInStream(const FileInStream&) = delete;
    FileInStream& operator=(const FileInStream&) = delete;

    // Opens the path for reading; true when the file system gave a stream.
    bool open(const char* path);
    bool isOpen() const { return m_file != nullptr; }
    void close();

    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override { return m_file ? m_file->remaining() : 0; }
    void skip(uint64_t count) override;
    void seek(uint64_t position) override;
    uint64_t tell() override { return m_file ? m_file->tell() : 0; }
    uint32_t getHandle() const override { return m_file ? m_file->getHandle() : 0; }

private:
    Stream* m_file = nullptr;
};

class FileOutBuffer : public OutBuffer
{
public:
    static constexpr uint32_t kPlainFlags = 0x2;          // write, a new file replaces an old one
    static constexpr uint32_t kDefaultFlags = 0x00400002; // the same, flush not forced to disk
    static constexpr uint32_t kAppendFlags = 0x84000000;  // open the existing file, at its end

    FileOutBuffer();
    // Open at once: the first as open(path, plainCreate, keepContents), the second with
    // kDefaultFlags.
    FileOutBuffer(const char* path, bool plainCreate, bool keepContents);
    explicit FileOutBuffer(const String& path);
    ~FileOutBuffer() override;
    FileOutBuffer(const FileOutBuffer&) = delete;
    FileOutBuffer& operator=(const FileOutBuffer&) = delete;

    // Flags: kPlainFlags with plainCreate, else kDefaultFlags; keepContents false adds
    // kAppendFlags (the existing file is kept and written at its end), keepContents true
    // replaces the file. True when the file system gave a stream.
    bool open(const char* path, bool plainCreate, bool keepContents);
    bool isOpen() const { return m_file != nullptr; }
    // The flags of the last open (0 before the first).
    uint32_t openFlags() const { return m_flags; }

    int writeBytes(const void* buffer, uint64_t count) override;
    void seek(uint64_t position) override;
    uint64_t tell() override { return m_file ? m_file->tell() : 0; }
    void flush() override;

private:
    bool openWithFlags(const char* path, uint32_t flags);

    Stream* m_file = nullptr;
    uint32_t m_flags = 0;
};

// The path names something that is not a directory.
bool fileExists(const char* path);
// The path does not exist, or it is neither a directory nor read-only.
bool isWritablePath(const char* path);

// The bit streams' trace-file opener, installed with the virtual file system: a new
// FileOutBuffer named after path and opened there for writing (a new file replacing an old one);
// null when the path is not writable or does not open.
Stream* openTraceFileStream(const char* path);

} // namespace km
