// Directory listing over POSIX opendir/readdir. Names are collected and sorted before they are
// visited, so callers see the same order on every file system.
#include "Platform/System/DirectoryList.h"

#include "Platform/System/File.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Platform
{

bool listDirectory(const char* path, DirectoryEntryVisitor visitor, void* context)
{
    if (!path || !visitor)
        return false;
    std::string resolved(4096, '\0');
    if (!resolveFilePath(path, resolved.data(), resolved.size()))
        return false;
    resolved.resize(std::strlen(resolved.c_str()));
    if (resolved.empty())
        resolved = ".";
    DIR* d = ::opendir(resolved.c_str());
    if (!d)
        return false;
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* entry = ::readdir(d))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        bool isDirectory = false;
        if (entry->d_type == DT_DIR)
            isDirectory = true;
        else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
        {
            const std::string full = resolved + "/" + entry->d_name;
            struct stat st;
            isDirectory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.emplace_back(entry->d_name, isDirectory);
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries)
        if (!visitor(context, e.first.c_str(), e.second))
            break;
    return true;
}

} // namespace Platform
