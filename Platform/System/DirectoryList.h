// Listing the entries of a host directory, for callers that look for content by folder name.
// The path takes "/" or "\" and the case-insensitive component fallback of File.h; "." and ".."
// are never reported.
#pragma once

#include <cstdint>

namespace Platform
{

// Called once per entry with its name and whether it is a directory; answer false to stop.
using DirectoryEntryVisitor = bool (*)(void* context, const char* name, bool isDirectory);

// Visits the entries of a directory in byte order of their names (so the order does not depend
// on the file system). False when the directory cannot be opened.
bool listDirectory(const char* path, DirectoryEntryVisitor visitor, void* context);

} // namespace Platform
