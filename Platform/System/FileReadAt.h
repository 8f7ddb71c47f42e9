// Reads and writes of a file region at an explicit 64-bit offset, leaving the file position alone
// (so one handle may serve several readers and writers of different regions).
#pragma once

#include "Platform/System/File.h"

#include <cstdint>

namespace Platform
{

// Reads up to count bytes at offset; answers the bytes read (fewer at the end of the file), or
// -1 on failure (a bad handle, a negative offset).
int64_t fileReadAt(FileHandle file, void* buffer, uint64_t count, int64_t offset);
// Writes all count bytes at offset; answers count, or -1 on failure (fileLastError tells why).
int64_t fileWriteAt(FileHandle file, const void* data, uint64_t count, int64_t offset);

} // namespace Platform
