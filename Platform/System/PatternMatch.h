// Shell wildcard matching of names by the system's fnmatch, and absolute paths by realpath.
//
// Entry points: matchWildcard, fullPath.
#pragma once

#include <cstddef>

namespace Platform
{

// fnmatch of text against pattern with '\' as an ordinary character and '*' matching '/' too;
// foldCase ignores letter case.
bool matchWildcard(const char* pattern, const char* text, bool foldCase);

// The absolute, resolved form of an existing path into out (size bytes); false when the path
// cannot be resolved or does not fit.
bool fullPath(const char* path, char* out, size_t size);

} // namespace Platform
