#include "Platform/System/ProcessControl.h"

#include "Platform/System/System.h"

#include <openssl/evp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform
{
namespace
{
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSignal(int fd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
}

// A folder of this user, not a link, not reachable for others.
bool privateFolder(const char* path, bool create)
{
    if (create)
        ::mkdir(path, 0700);
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 0077) == 0;
}

bool caseEqual(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The executable's file name of a process: the link target of /proc/<id>/exe, else the first
// word of its command line.
bool executableName(uint32_t id, char (&out)[256])
{
    char path[64], target[4096];
    std::snprintf(path, sizeof(path), "/proc/%u/exe", id);
    ssize_t n = ::readlink(path, target, sizeof(target) - 1);
    if (n <= 0)
    {
        std::snprintf(path, sizeof(path), "/proc/%u/cmdline", id);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        n = ::read(fd, target, sizeof(target) - 1);
        ::close(fd);
        if (n <= 0)
            return false;
    }
    target[n] = 0;
    const char* base = target;
    for (const char* p = target; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    // A name too long for the caller's buffer is not cut short: it could match another.
    const int written = std::snprintf(out, sizeof(out), "%s", base);
    return written > 0 && size_t(written) < sizeof(out);
}

bool ownedByUser(uint32_t id)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u", id);
    struct stat st;
    return ::stat(path, &st) == 0 && st.st_uid == ::getuid();
}
} // namespace

bool instanceLockFolder(char* out, size_t size)
{
    char runtime[512];
    if (getEnvironmentVariable("XDG_RUNTIME_DIR", runtime, sizeof(runtime)) && runtime[0] == '/' &&
        privateFolder(runtime, false))
    {
        return size_t(std::snprintf(out, size, "%s", runtime)) < size;
    }
    char folder[64];
    std::snprintf(folder, sizeof(folder), "/tmp/kelmor-%u", unsigned(::getuid()));
    if (!privateFolder(folder, true))
        return false;
    return size_t(std::snprintf(out, size, "%s", folder)) < size;
}

bool acquireInstanceLock(const char* name, InstanceLock& out)
{
    out = InstanceLock();
    char folder[512];
    if (!name || !instanceLockFolder(folder, sizeof(folder)))
        return false;
    char file[128];
    size_t n = 0;
    for (const char* p = name; *p && n + 1 < sizeof(file); ++p)
    {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '{' ||
                          c == '}';
        file[n++] = keep ? c : '_';
    }
    file[n] = 0;
    if (n == 0 || file[0] == '.')
        return false;
    char path[700];
    if (size_t(std::snprintf(path, sizeof(path), "%s/%s.lock", folder, file)) >= sizeof(path))
        return false;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
    {
        ::close(fd);
        return false;
    }
    out.fd = fd;
    out.isFirstInstance = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    return true;
}

void releaseInstanceLock(InstanceLock& lock)
{
    if (lock.fd >= 0)
        ::close(lock.fd); // closing drops the flock
    lock = InstanceLock();
}

uint32_t findUserProcesses(const char* const* names, uint32_t nameCount, ProcessListEntry* out,
                           uint32_t capacity)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    const uint32_t self = uint32_t(::getpid());
    uint32_t found = 0;
    while (const dirent* entry = ::readdir(proc))
    {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (!end || *end != 0 || id == 0 || id > 0xFFFFFFFFul || uint32_t(id) == self)
            continue;
        if (!ownedByUser(uint32_t(id)))
            continue;
        char name[256];
        if (!executableName(uint32_t(id), name))
            continue;
        for (uint32_t i = 0; i < nameCount; ++i)
        {
            if (names[i] && caseEqual(name, names[i]))
            {
                if (found < capacity)
                {
                    std::memcpy(out[found].name, name, sizeof(name));
                    out[found].id = uint32_t(id);
                }
                ++found;
                break;
            }
        }
    }
    ::closedir(proc);
    return found;
}

bool terminateUserProcess(uint32_t id)
{
    if (id == 0 || id == uint32_t(::getpid()) || id > 0x7FFFFFFFu)
        return false;
    const int fd = pidfdOpen(pid_t(id));
    if (fd < 0)
        return false;
    // Checked through the pidfd's process: the id cannot have been reused since it was opened.
    const bool ok = ownedByUser(id) && pidfdSignal(fd, SIGKILL);
    ::close(fd);
    return ok;
}

uint32_t spawnProcess(const char* path, const char* const* arguments, uint32_t argumentCount)
{
    if (!path || !path[0])
        return 0;
    const uint32_t count = argumentCount + 2;
    char** argv = static_cast<char**>(std::calloc(count, sizeof(char*)));
    if (!argv)
        return 0;
    argv[0] = const_cast<char*>(path);
    for (uint32_t i = 0; i < argumentCount; ++i)
        argv[i + 1] = const_cast<char*>(arguments[i] ? arguments[i] : "");
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, path, nullptr, nullptr, argv, environ);
    std::free(argv);
    return result == 0 ? uint32_t(pid) : 0;
}

bool waitChildProcess(uint32_t id, int32_t& exitCode)
{
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid_t(id), &status, 0);
    while (r < 0 && errno == EINTR);
    if (r != pid_t(id))
        return false;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool copyToPrivateExecutable(const char* from, char* outPath, size_t size)
{
    char folder[512];
    if (!from || !outPath || !instanceLockFolder(folder, sizeof(folder)))
        return false;
    char path[600];
    if (size_t(std::snprintf(path, sizeof(path), "%s/kelmor-run-XXXXXX", folder)) >= sizeof(path) ||
        std::strlen(path) >= size)
        return false;
    const int source = ::open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    const int target = ::mkstemp(path); // 0600, this user's
    bool ok = target >= 0;
    char buffer[16384];
    while (ok)
    {
        const ssize_t n = ::read(source, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;)
        {
            const ssize_t w = ::write(target, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ::close(source);
    if (target >= 0)
    {
        ok = ok && ::fchmod(target, 0700) == 0;
        ::close(target);
        if (!ok)
            ::unlink(path);
    }
    if (ok)
        std::snprintf(outPath, size, "%s", path);
    return ok;
}

bool fileSha256(const char* path, uint8_t (&digest)[32])
{
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    unsigned char buffer[16384];
    while (ok)
    {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = EVP_DigestUpdate(context, buffer, size_t(n)) == 1;
    }
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1 && length == 32;
    EVP_MD_CTX_free(context);
    ::close(fd);
    return ok;
}

ProcessWatcher::~ProcessWatcher()
{
    for (uint32_t i = 0; i < m_count; ++i)
        ::close(m_fds[i]);
}

bool ProcessWatcher::watch(uint32_t id)
{
    if (id == 0 || id > 0x7FFFFFFFu || m_count == kCapacity)
        return false;
    const int fd = pidfdOpen(pid_t(id));
    if (fd < 0)
        return false;
    m_fds[m_count++] = fd;
    return true;
}

bool ProcessWatcher::allEnded()
{
    if (m_count == 0)
        return false;
    for (uint32_t i = 0; i < m_count; ++i)
    {
        pollfd p{m_fds[i], POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            return false; // a pidfd becomes readable when its process ends
    }
    return true;
}

} // namespace Platform
