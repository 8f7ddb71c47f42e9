// Whether a file name or a full path could be created on a given type of file system, by the
// library's own rules and whatever the host allows, so the answer is the same on every platform.
// Nothing here touches the file system.
//
// File-system types 2 to 6 follow the Windows character rules (types 2, 3, 5 and 6 also refuse
// reserved device names and get the full path analysis); types 0, 1 and 7 to 9 allow every
// character but the slash.
#pragma once

#include "External/Qv/QvIO/Path.h"

#include <cstddef>
#include <cstdint>

namespace Qv::IO
{

constexpr size_t kMaxFileNameLength = 255;
constexpr size_t kMaxPathComponentLength = 256;
constexpr size_t kMaxPathLength = 260;

bool IsValidPathChar(char16_t unit, int32_t fileSystemType);
bool IsValidFileName(const char16_t* name, int32_t fileSystemType);
bool IsValidPath(const char16_t* path, int32_t fileSystemType);
// The 8-bit forms convert from RFC 3629 text first.
bool IsValidFileName(const char* name, int32_t fileSystemType);
bool IsValidPath(const char* path, int32_t fileSystemType);

// The text from index up to the next "/", "\" or ":" (or the end); index moves past that
// delimiter. False when index is at or past the end.
bool NextPathComponent(const PathString& path, PathString& component, size_t& index);

} // namespace Qv::IO
