// Wildcard matching over fnmatch.
#include "Platform/System/PatternMatch.h"

#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

namespace Platform
{

bool matchWildcard(const char* pattern, const char* text, bool foldCase)
{
    if (!pattern || !text)
        return false;
    int flags = FNM_NOESCAPE | (foldCase ? FNM_CASEFOLD : 0);
    return ::fnmatch(pattern, text, flags) == 0;
}

bool fullPath(const char* path, char* out, size_t size)
{
    char resolved[PATH_MAX];
    if (!path || !out || !::realpath(path, resolved))
        return false;
    size_t length = std::strlen(resolved);
    if (length >= size)
        return false;
    std::memcpy(out, resolved, length + 1);
    return true;
}

} // namespace Platform
