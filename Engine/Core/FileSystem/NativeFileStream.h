// A stream over one open host file. Reads and writes answer 0 only when every byte moved; a
// read that meets the end of the file delivers what there was and answers -1. The OS handle is
// the stream's handle. Closing happens in the destructor.
#pragma once

#include "Engine/Core/Stream/NamedStream.h"
#include "Platform/System/File.h"

namespace km
{

class NativeFileStream : public NamedStream
{
public:
    // Takes ownership of file. Mode: 5 read, 6 write, 7 both. With forceFlush a flush pushes
    // the data to the device.
    NativeFileStream(Platform::FileHandle file, uint32_t mode, bool forceFlush, const char* name);
    ~NativeFileStream() override;
    NativeFileStream(const NativeFileStream&) = delete;
    NativeFileStream& operator=(const NativeFileStream&) = delete;

    int readBytes(void* buffer, uint64_t count) override;
    uint64_t remaining() override;
    void skip(uint64_t count) override;
    int writeBytes(const void* buffer, uint64_t count) override;
    void seek(uint64_t position) override;
    uint64_t tell() override;
    void flush() override;

    // The host file, for positioned reads that leave the stream's position alone.
    Platform::FileHandle file() const { return m_file; }

private:
    Platform::FileHandle m_file;
    bool m_forceFlush;
};

// The native file that the native file system's open hands out.
using NativeFile = NativeFileStream;

} // namespace km
