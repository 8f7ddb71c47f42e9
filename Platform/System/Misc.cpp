// Fatal stops, debugger output, system information, locks and the 16-byte compare-and-swap.
#include "Platform/System/System.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform
{

void fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("FATAL: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    fflush(stderr);
    raise(SIGTRAP);
    abort();
}

void debugBreak()
{
    raise(SIGTRAP);
}

void debugOutput(const char* text)
{
    if (text)
        fputs(text, stderr);
}

uint32_t processorCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return static_cast<uint32_t>(CPU_COUNT(&set));
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint32_t currentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

const char* executablePath()
{
    static char s_path[4096];
    static bool s_read = false;
    if (!s_read)
    {
        ssize_t n = readlink("/proc/self/exe", s_path, sizeof(s_path) - 1);
        s_path[n > 0 ? n : 0] = 0;
        s_read = true;
    }
    return s_path;
}

size_t getEnvironmentVariable(const char* name, char* out, size_t size)
{
    const char* value = name ? getenv(name) : nullptr;
    if (!value)
        return 0;
    size_t length = strlen(value);
    if (out && size)
    {
        size_t n = length < size - 1 ? length : size - 1;
        memcpy(out, value, n);
        out[n] = 0;
    }
    return length;
}

// ---- CriticalSection -----------------------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= 48, "CriticalSection storage too small");
static_assert(sizeof(pthread_rwlock_t) <= sizeof(SrwLock), "SrwLock storage too small");

static pthread_mutex_t* mutexOf(unsigned char* storage)
{
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

CriticalSection::CriticalSection(uint32_t spinCount) : m_spinCount(spinCount)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutexOf(m_storage), &attr);
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection()
{
    pthread_mutex_destroy(mutexOf(m_storage));
}

void CriticalSection::enter()
{
    for (uint32_t i = 0; i < m_spinCount; ++i)
    {
        if (pthread_mutex_trylock(mutexOf(m_storage)) == 0)
            return;
        __builtin_ia32_pause();
    }
    pthread_mutex_lock(mutexOf(m_storage));
}

bool CriticalSection::tryEnter()
{
    return pthread_mutex_trylock(mutexOf(m_storage)) == 0;
}

void CriticalSection::leave()
{
    pthread_mutex_unlock(mutexOf(m_storage));
}

// ---- SrwLock: glibc's default reader/writer lock is all zero bytes when unlocked -------------

static pthread_rwlock_t* rwOf(SrwLock& lock)
{
    return reinterpret_cast<pthread_rwlock_t*>(lock.storage);
}

void acquireSrwExclusive(SrwLock& lock)
{
    pthread_rwlock_wrlock(rwOf(lock));
}
void releaseSrwExclusive(SrwLock& lock)
{
    pthread_rwlock_unlock(rwOf(lock));
}
void acquireSrwShared(SrwLock& lock)
{
    pthread_rwlock_rdlock(rwOf(lock));
}
void releaseSrwShared(SrwLock& lock)
{
    pthread_rwlock_unlock(rwOf(lock));
}
bool tryAcquireSrwExclusive(SrwLock& lock)
{
    return pthread_rwlock_trywrlock(rwOf(lock)) == 0;
}
bool tryAcquireSrwShared(SrwLock& lock)
{
    return pthread_rwlock_tryrdlock(rwOf(lock)) == 0;
}

} // namespace Platform
