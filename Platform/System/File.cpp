// Native file access over POSIX descriptors. Path resolution walks the path one component at a
// time and only scans a directory when the exact spelling is missing, so ordinary opens cost one
// stat per component at most.
#include "Platform/System/File.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{

constexpr size_t kMaxPath = 4096;
// 1601-01-01 to 1970-01-01 in 100 ns units.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

thread_local uint32_t t_lastError = 0;

uint32_t systemErrorFromErrno(int error)
{
    switch (error)
    {
    case ENOENT:
        return 2;
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5;
    case EBADF:
        return 6;
    case EEXIST:
        return 80;
    case EINVAL:
        return 87;
    case ENOSPC:
        return 112;
    case ENAMETOOLONG:
        return 206;
    default:
        return 31;
    }
}

// Records errno as the thread's last file error; answers fallback so failures read as one line.
template <typename T> T failWith(T fallback, int error = errno)
{
    t_lastError = systemErrorFromErrno(error);
    return fallback;
}

bool exists(const char* path)
{
    struct stat st;
    return ::lstat(path, &st) == 0;
}

// Finds the entry of directory dir whose name equals name without regard to ASCII case; the
// smallest such name in byte order, so the choice does not depend on directory order.
bool findNoCase(const char* dir, const char* name, size_t nameLength, char* match, size_t size)
{
    DIR* d = ::opendir(dir[0] ? dir : ".");
    if (!d)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(d))
    {
        const size_t length = std::strlen(entry->d_name);
        if (length != nameLength || ::strncasecmp(entry->d_name, name, nameLength) != 0)
            continue;
        if (length + 1 > size)
            continue;
        if (!found || std::strcmp(entry->d_name, match) < 0)
        {
            std::memcpy(match, entry->d_name, length + 1);
            found = true;
        }
    }
    ::closedir(d);
    return found;
}

void fillStatus(const struct stat& st, FileStatus& out)
{
    out.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    const uint64_t seconds = st.st_mtim.tv_sec > 0 ? uint64_t(st.st_mtim.tv_sec) : 0;
    out.lastWriteTime =
        kUnixEpochAsFileTime + seconds * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100;
    out.isDirectory = S_ISDIR(st.st_mode);
    out.isReadOnly = (st.st_mode & S_IWUSR) == 0;
    out.isLink = false;
}

} // namespace

bool resolveFilePath(const char* path, char* out, size_t size)
{
    if (!path || !out || size == 0)
        return false;
    size_t used = 0;
    const char* p = path;
    if ((p[0] == 'C' || p[0] == 'c') && p[1] == ':')
        p += 2;
    const bool absolute = *p == '/' || *p == '\\';
    if (absolute)
    {
        if (size < 2)
            return false;
        out[used++] = '/';
        while (*p == '/' || *p == '\\')
            ++p;
    }
    out[used] = 0;

    // Once a component is missing, the rest cannot exist: keep them as given.
    bool missing = false;
    while (*p)
    {
        const char* start = p;
        while (*p && *p != '/' && *p != '\\')
            ++p;
        const size_t length = size_t(p - start);
        while (*p == '/' || *p == '\\')
            ++p;

        const size_t dirLength = used;
        const bool needSlash = used > 0 && out[used - 1] != '/';
        if (used + (needSlash ? 1 : 0) + length + 1 > size)
            return false;
        if (needSlash)
            out[used++] = '/';
        std::memcpy(out + used, start, length);
        used += length;
        out[used] = 0;

        const bool special =
            (length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.');
        if (missing || special || exists(out))
            continue;

        // Look the component up in its directory without regard to case.
        char dir[kMaxPath];
        if (dirLength + 1 > sizeof(dir))
            return false;
        std::memcpy(dir, out, dirLength);
        dir[dirLength] = 0;
        char match[256];
        if (length < sizeof(match) && findNoCase(dir, start, length, match, sizeof(match)))
            std::memcpy(out + used - length, match, length);
        else
            missing = true;
    }
    if (used == 0)
    {
        if (size < 2)
            return false;
        out[used++] = '.';
        out[used] = 0;
    }
    return true;
}

FileHandle fileOpen(const char* path, uint32_t access)
{
    char resolved[kMaxPath];
    if (!resolveFilePath(path, resolved, sizeof(resolved)))
        return failWith(kInvalidFile, ENAMETOOLONG);
    int flags = O_CLOEXEC;
    const bool read = (access & FileAccess_Read) != 0;
    const bool write = (access & FileAccess_Write) != 0;
    if (read && write)
        flags |= O_RDWR;
    else if (write)
        flags |= O_WRONLY;
    else if (read)
        flags |= O_RDONLY;
    else
        return failWith(kInvalidFile, EINVAL);
    if (write && (access & FileAccess_Create))
        flags |= O_CREAT;
    if (write && (access & FileAccess_Create) && (access & FileAccess_Exclusive))
        flags |= O_EXCL;
    if (write && (access & FileAccess_Truncate))
        flags |= O_TRUNC;
    if (write && (access & FileAccess_WriteThrough))
        flags |= O_DSYNC;
    int fd;
    do
        fd = ::open(resolved, flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failWith(kInvalidFile);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
    {
        ::close(fd);
        return failWith(kInvalidFile, EACCES);
    }
    if (access & FileAccess_SequentialScan)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int64_t fileRead(FileHandle file, void* buffer, uint64_t count)
{
    if (file < 0)
        return failWith<int64_t>(-1, EBADF);
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count)
    {
        const uint64_t chunk = count - done < (1u << 30) ? count - done : (1u << 30);
        const ssize_t n = ::read(file, dst + done, size_t(chunk));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return failWith<int64_t>(-1);
        }
        if (n == 0)
            break;
        done += uint64_t(n);
    }
    return int64_t(done);
}

int64_t fileWrite(FileHandle file, const void* buffer, uint64_t count)
{
    if (file < 0)
        return failWith<int64_t>(-1, EBADF);
    const uint8_t* src = static_cast<const uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count)
    {
        const uint64_t chunk = count - done < (1u << 30) ? count - done : (1u << 30);
        const ssize_t n = ::write(file, src + done, size_t(chunk));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return failWith<int64_t>(-1);
        }
        if (n == 0)
            return failWith<int64_t>(-1, ENOSPC);
        done += uint64_t(n);
    }
    return int64_t(done);
}

int64_t fileSeek(FileHandle file, int64_t offset, FileSeekOrigin origin)
{
    if (file < 0)
        return failWith<int64_t>(-1, EBADF);
    const int whence = origin == FileSeek_Begin     ? SEEK_SET
                       : origin == FileSeek_Current ? SEEK_CUR
                                                    : SEEK_END;
    const off_t position = ::lseek(file, off_t(offset), whence);
    return position < 0 ? failWith<int64_t>(-1) : int64_t(position);
}

int64_t fileTell(FileHandle file)
{
    return fileSeek(file, 0, FileSeek_Current);
}

bool fileFlushToDisk(FileHandle file)
{
    if (file < 0)
        return failWith(false, EBADF);
    return ::fsync(file) == 0 || failWith(false);
}

bool fileSetSize(FileHandle file, uint64_t size)
{
    if (file < 0)
        return failWith(false, EBADF);
    if (size > uint64_t(INT64_MAX))
        return failWith(false, EINVAL);
    int result;
    do
        result = ::ftruncate(file, off_t(size));
    while (result != 0 && errno == EINTR);
    return result == 0 || failWith(false);
}

uint32_t fileLastError()
{
    return t_lastError;
}

void recordFileError()
{
    failWith(0);
}

bool removeDirectory(const char* path)
{
    char resolved[kMaxPath];
    if (!resolveFilePath(path, resolved, sizeof(resolved)))
        return failWith(false, ENAMETOOLONG);
    return ::rmdir(resolved) == 0 || failWith(false);
}

bool fileRename(const char* from, const char* to)
{
    char source[kMaxPath];
    char target[kMaxPath];
    if (!resolveFilePath(from, source, sizeof(source)) ||
        !resolveFilePath(to, target, sizeof(target)))
        return failWith(false, ENAMETOOLONG);
    return ::rename(source, target) == 0 || failWith(false);
}

bool fileClose(FileHandle file)
{
    return file >= 0 && ::close(file) == 0;
}

bool fileStatusOf(FileHandle file, FileStatus& out)
{
    struct stat st;
    if (file < 0 || ::fstat(file, &st) != 0)
        return false;
    fillStatus(st, out);
    return true;
}

bool fileStatus(const char* path, FileStatus& out)
{
    char resolved[kMaxPath];
    struct stat st;
    if (!resolveFilePath(path, resolved, sizeof(resolved)) || ::stat(resolved, &st) != 0)
        return false;
    fillStatus(st, out);
    return true;
}

bool fileLinkStatus(const char* path, FileStatus& out)
{
    char resolved[kMaxPath];
    struct stat st;
    if (!resolveFilePath(path, resolved, sizeof(resolved)))
        return failWith(false, ENAMETOOLONG);
    if (::lstat(resolved, &st) != 0)
        return failWith(false);
    fillStatus(st, out);
    if (S_ISLNK(st.st_mode))
    {
        out.isLink = true;
        out.isDirectory = false;
        out.isReadOnly = false;
        out.size = 0;
    }
    return true;
}

bool fileDelete(const char* path)
{
    char resolved[kMaxPath];
    if (!resolveFilePath(path, resolved, sizeof(resolved)))
        return failWith(false, ENAMETOOLONG);
    return ::unlink(resolved) == 0 || failWith(false);
}

bool createDirectory(const char* path)
{
    char resolved[kMaxPath];
    if (!resolveFilePath(path, resolved, sizeof(resolved)))
        return false;
    if (::mkdir(resolved, 0777) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::stat(resolved, &st) == 0 && S_ISDIR(st.st_mode);
}

FileHandle standardOutput()
{
    return STDOUT_FILENO;
}

bool fileRenameNoReplace(const char* from, const char* to)
{
    char source[kMaxPath];
    char target[kMaxPath];
    if (!resolveFilePath(from, source, sizeof(source)) ||
        !resolveFilePath(to, target, sizeof(target)))
        return failWith(false, ENAMETOOLONG);
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) != 0)
        return failWith(false);
    return true;
}

bool fileSetLastWriteTime(const char* path, uint64_t lastWriteTime)
{
    char resolved[kMaxPath];
    if (!resolveFilePath(path, resolved, sizeof(resolved)))
        return failWith(false, ENAMETOOLONG);
    const int64_t units = int64_t(lastWriteTime - kUnixEpochAsFileTime);
    int64_t seconds = units / 10000000;
    int64_t rest = units % 10000000;
    if (rest < 0)
    {
        rest += 10000000;
        --seconds;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = long(rest * 100);
    return ::utimensat(AT_FDCWD, resolved, times, 0) == 0 || failWith(false);
}

bool fileSetReadOnly(const char* path, bool readOnly)
{
    char resolved[kMaxPath];
    struct stat st;
    if (!resolveFilePath(path, resolved, sizeof(resolved)) || ::stat(resolved, &st) != 0)
        return failWith(false);
    const mode_t mode = readOnly ? (st.st_mode & ~mode_t(S_IWUSR)) : (st.st_mode | S_IWUSR);
    return ::chmod(resolved, mode & 07777) == 0 || failWith(false);
}

} // namespace Platform
