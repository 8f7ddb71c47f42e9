// Dump paths, the dump comment and the dump of the calling thread.
#include "Engine/Core/Settings/Runtime/Minidump.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Thread/Sync.h"
#include "Platform/System/Calendar.h"
#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km
{
namespace
{

std::atomic<bool> s_fullAllowed{false};

// The extra comment text, guarded by its own lock.
CriticalSection& commentLock()
{
    static CriticalSection s_lock("MinidumpComment");
    return s_lock;
}
String& extraComment()
{
    static String* s_text = new String();
    return *s_text;
}

// Dumps are written one at a time.
CriticalSection& dumpLock()
{
    static CriticalSection s_lock("Minidump");
    return s_lock;
}

bool hasDotDotSegment(const char* path)
{
    const char* segment = path;
    for (const char* p = path;; ++p)
    {
        if (*p == '/' || *p == '\\' || *p == 0)
        {
            if (p - segment == 2 && segment[0] == '.' && segment[1] == '.')
                return true;
            if (*p == 0)
                return false;
            segment = p + 1;
        }
    }
}

} // namespace

bool makeDumpPath(const char* name, VirtualFileSystem& fileSystem, String& out, MinidumpClock clock)
{
    const uint64_t now = clock ? clock() : Platform::systemTimeAsFileTime();
    Platform::FileTime fileTime{uint32_t(now), uint32_t(now >> 32)};
    Platform::SystemTime t{};
    if (!Platform::fileTimeToSystemTime(fileTime, t))
        return false;
    char stamp[128];
    std::snprintf(stamp, sizeof(stamp), "%02hu.%02hu.%hu_%02hu.%02hu.%02hu.%03hu", t.month, t.day,
                  t.year, t.hour, t.minute, t.second, t.milliseconds);
    for (char& c : stamp)
    {
        if (c == ':')
            c = '.';
        else if (c == ' ')
            c = '_';
    }
    if (!fileSystem.getFileSystem("/temp"))
        return false;
    out.assignCString("/temp/");
    out.append(name ? name : "");
    out.append("_");
    out.append(stamp);
    out.append(".dmp");
    return true;
}

bool minidumpNativePath(const char* virtualPath, String& out)
{
    if (!virtualPath || !*virtualPath || hasDotDotSegment(virtualPath))
        return false;
    char home[1024];
    const size_t length = Platform::getEnvironmentVariable("HOME", home, sizeof(home));
    if (length == 0 || length >= sizeof(home))
        return false;
    out.assignCString(home);
    out.append("/Documents/pc");
    if (virtualPath[0] != '/' && virtualPath[0] != '\\')
        out.append("/");
    const size_t start = out.size();
    out.append(virtualPath);
    for (size_t i = start; i < out.size(); ++i)
        if (out[i] == '\\')
            out[i] = '/';
    return true;
}

void formatMinidumpComment(const void* address, String& out)
{
    char head[128];
    std::snprintf(head, sizeof(head), "Kelmor MiniDump. Address: %p (In Windbg type: .ecxr)\r\n",
                  address);
    out.assignCString(head);
    commentLock().lock();
    out.append(extraComment().c_str());
    commentLock().unlock();
    out.append("[EOF]");
}

bool writeMinidumpHere(const char* virtualPath, bool full)
{
    String native;
    if (!minidumpNativePath(virtualPath, native))
        return false;
    const uint32_t type =
        full && fullMinidumpsAllowed() ? kMinidumpFullMemory : kMinidumpWithProcessData;
    String comment;
    formatMinidumpComment(__builtin_return_address(0), comment);
    dumpLock().lock();
    const bool written = Platform::writeDumpFileHere(native.c_str(), comment.c_str(), type);
    dumpLock().unlock();
    return written;
}

void setMinidumpComment(const char* text)
{
    commentLock().lock();
    extraComment().assignCString(text ? text : "");
    commentLock().unlock();
}

void setFullMinidumpsAllowed(bool allowed)
{
    s_fullAllowed.store(allowed, std::memory_order_relaxed);
}

bool fullMinidumpsAllowed()
{
    return s_fullAllowed.load(std::memory_order_relaxed);
}

bool setDataBreakpoint(const void*, uint32_t, uint32_t, uint32_t)
{
    return false;
}

bool clearDataBreakpointInOtherThreads(const void*)
{
    return false;
}

} // namespace km
