// Linux implementation of the extra file operations.
#include "Platform/System/FileExtras.h"

#include "Platform/System/File.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Platform
{

namespace
{

constexpr const char* kFlagsAttribute = "user.qv.flags";

// The host path of a path (on the stack: this layer never allocates through the global new).
struct HostPath
{
    char text[PATH_MAX + 1];
    const char* c_str() const { return text; }
};

bool resolve(const char* path, HostPath& out)
{
    if (!path)
    {
        errno = EINVAL;
        recordFileError();
        return false;
    }
    if (!resolveFilePath(path, out.text, sizeof(out.text)))
    {
        errno = ENAMETOOLONG;
        recordFileError();
        return false;
    }
    if (!out.text[0])
        std::strcpy(out.text, ".");
    return true;
}

bool fail()
{
    recordFileError();
    return false;
}

bool copyBytes(int in, int out)
{
    for (;;)
    {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        break;
    }
    // The kernel cannot copy between these files: copy through a buffer.
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n == 0)
            return true;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

// Removes the directory `name` in the directory parent (which stays open), and its contents.
bool removeTreeAt(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail();
    DIR* d = ::fdopendir(fd);
    if (!d)
    {
        const bool result = fail();
        ::close(fd);
        return result;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(d))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        {
            ok = fail();
            continue;
        }
        if (S_ISDIR(st.st_mode))
            ok = removeTreeAt(::dirfd(d), entry->d_name) && ok;
        else if (::unlinkat(::dirfd(d), entry->d_name, 0) != 0)
            ok = fail();
    }
    ::closedir(d);
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0)
        ok = fail();
    return ok;
}

} // namespace

bool removeDirectoryTree(const char* path)
{
    HostPath host;
    if (!resolve(path, host))
        return false;
    return removeTreeAt(AT_FDCWD, host.c_str());
}

bool fileOwnerWritable(const char* path, bool& writable)
{
    HostPath host;
    struct stat st;
    if (!resolve(path, host) || ::stat(host.c_str(), &st) != 0)
        return fail();
    writable = (st.st_mode & S_IWUSR) != 0;
    return true;
}

bool fileSetOwnerWritable(const char* path, bool writable)
{
    HostPath host;
    struct stat st;
    if (!resolve(path, host) || ::stat(host.c_str(), &st) != 0)
        return fail();
    const mode_t mode = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~mode_t(S_IWUSR));
    if (::chmod(host.c_str(), mode & 07777) != 0)
        return fail();
    return true;
}

bool fileGetFlagsAttribute(const char* path, uint32_t& flags)
{
    HostPath host;
    if (!resolve(path, host))
        return false;
    uint32_t value = 0;
    const ssize_t n = ::getxattr(host.c_str(), kFlagsAttribute, &value, sizeof(value));
    if (n < 0)
    {
        if (errno == ENODATA)
        {
            flags = 0;
            return true;
        }
        return fail();
    }
    flags = n == sizeof(value) ? value : 0;
    return true;
}

bool fileSetFlagsAttribute(const char* path, uint32_t flags)
{
    HostPath host;
    if (!resolve(path, host))
        return false;
    if (::setxattr(host.c_str(), kFlagsAttribute, &flags, sizeof(flags), 0) != 0)
        return fail();
    return true;
}

bool fileGetTimes(const char* path, FileTimes& times)
{
    HostPath host;
    struct statx st;
    if (!resolve(path, host) ||
        ::statx(AT_FDCWD, host.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return fail();
    times.creation = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
    times.modification = st.stx_mtime.tv_sec;
    times.access = st.stx_atime.tv_sec;
    return true;
}

bool fileSetTimes(const char* path, int64_t modification, int64_t access)
{
    HostPath host;
    if (!resolve(path, host))
        return false;
    struct timespec values[2] = {};
    values[0].tv_sec = time_t(access);
    values[1].tv_sec = time_t(modification);
    if (::utimensat(AT_FDCWD, host.c_str(), values, 0) != 0)
        return fail();
    return true;
}

bool fileCopy(const char* from, const char* to, bool exclusive)
{
    HostPath source, target;
    if (!resolve(from, source) || !resolve(to, target))
        return false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail();
    struct stat st = {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
    {
        if (S_ISDIR(st.st_mode))
            errno = EISDIR;
        const bool result = fail();
        ::close(in);
        return result;
    }
    // Not truncated at open: a destination that is the source itself must keep its bytes.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    const int out = ::open(target.c_str(), flags, st.st_mode & 0777);
    if (out < 0)
    {
        const bool result = fail();
        ::close(in);
        return result;
    }
    struct stat outStatus = {};
    if (::fstat(out, &outStatus) != 0 ||
        (outStatus.st_dev == st.st_dev && outStatus.st_ino == st.st_ino) ||
        ::ftruncate(out, 0) != 0)
    {
        if (outStatus.st_dev == st.st_dev && outStatus.st_ino == st.st_ino)
            errno = EINVAL;
        const bool result = fail();
        ::close(in);
        ::close(out);
        return result;
    }
    bool ok = copyBytes(in, out);
    if (!ok)
        recordFileError();
    if (ok && ::fchmod(out, st.st_mode & 07777) != 0)
        ok = fail();
    ::close(in);
    if (::close(out) != 0 && ok)
        ok = fail();
    if (!ok)
        ::unlink(target.c_str());
    return ok;
}

bool fileCreateNewPrivate(const char* path)
{
    HostPath host;
    if (!resolve(path, host))
        return false;
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail();
    ::close(fd);
    return true;
}

bool fileMove(const char* from, const char* to, bool noReplace)
{
    HostPath source, target;
    if (!resolve(from, source) || !resolve(to, target))
        return false;
    const unsigned flags = noReplace ? RENAME_NOREPLACE : 0;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0)
        return true;
    if (errno == EINVAL && noReplace)
    {
        // A file system without the no-replace rename: a hard link fails on an existing name.
        if (::link(source.c_str(), target.c_str()) == 0)
        {
            ::unlink(source.c_str());
            return true;
        }
        if (errno != EXDEV)
            return fail();
    }
    if (errno != EXDEV)
        return fail();
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        errno = EXDEV;
        return fail();
    }
    if (!fileCopy(from, to, noReplace))
        return false;
    if (::unlink(source.c_str()) != 0)
        return fail();
    return true;
}

bool volumeInfo(const char* path, VolumeInfo& info)
{
    HostPath host;
    struct statvfs st;
    if (!resolve(path, host) || ::statvfs(host.c_str(), &st) != 0)
        return fail();
    info.freeBytes = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    const uint64_t id = uint64_t(st.f_fsid);
    info.id = uint32_t(id ^ (id >> 32));
    return true;
}

bool setCurrentDirectory(const char* path)
{
    HostPath host;
    if (!resolve(path, host) || ::chdir(host.c_str()) != 0)
        return fail();
    return true;
}

bool systemTempDirectory(char* out, size_t size)
{
    const char* value = std::getenv("TMPDIR");
    if (!value || !*value)
        value = "/tmp";
    const size_t length = std::strlen(value);
    if (!out || length + 1 > size)
        return false;
    std::memcpy(out, value, length + 1);
    return true;
}

} // namespace Platform
