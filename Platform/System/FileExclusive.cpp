// Exclusive, link-refusing file creation over POSIX open flags.
#include "Platform/System/FileExclusive.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{

FileHandle fileCreateExclusive(const char* path)
{
    if (!path || !*path)
        return kInvalidFile;
    int fd;
    do
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? kInvalidFile : FileHandle(fd);
}

FileHandle fileReplaceExclusive(const char* path)
{
    if (!path || !*path)
        return kInvalidFile;
    struct stat st;
    if (::lstat(path, &st) == 0)
    {
        if (S_ISDIR(st.st_mode))
            return kInvalidFile;
        if (::unlink(path) != 0 && errno != ENOENT)
            return kInvalidFile;
    }
    return fileCreateExclusive(path);
}

} // namespace Platform
