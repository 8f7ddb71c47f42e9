// Linux implementation of directory watching over inotify, with an eventfd to wake the waiter.
#include "Platform/System/DirectoryWatch.h"

#include "Platform/System/File.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{

struct DirectoryWatch
{
    int notify = -1;
    int wake = -1;
    uint32_t mask = 0;
    uint32_t events = 0;
    bool subtree = false;
    std::string root;
    std::map<int, std::string> relativeOf; // watch descriptor -> path below the root ("" for it)
};

namespace
{

void addWatch(DirectoryWatch& watch, const std::string& relative)
{
    const std::string full = relative.empty() ? watch.root : watch.root + "/" + relative;
    const int wd = ::inotify_add_watch(watch.notify, full.c_str(), watch.mask);
    if (wd < 0)
        return;
    watch.relativeOf[wd] = relative;
    if (!watch.subtree)
        return;
    DIR* d = ::opendir(full.c_str());
    if (!d)
        return;
    while (const dirent* entry = ::readdir(d))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st;
        const std::string child = full + "/" + entry->d_name;
        // Links are not followed: a watch never leaves its tree.
        if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            addWatch(watch, relative.empty() ? std::string(entry->d_name)
                                             : relative + "/" + entry->d_name);
    }
    ::closedir(d);
}

} // namespace

DirectoryWatch* directoryWatchOpen(const char* path, uint32_t events, bool subtree)
{
    char resolved[PATH_MAX + 1];
    if (!path || !resolveFilePath(path, resolved, sizeof(resolved)))
        return nullptr;
    DirectoryWatch* watch = new DirectoryWatch;
    watch->root = resolved[0] ? resolved : ".";
    while (watch->root.size() > 1 && watch->root.back() == '/')
        watch->root.pop_back();
    watch->subtree = subtree;
    watch->events = events;
    watch->mask = IN_ONLYDIR | IN_EXCL_UNLINK;
    if (events & DirectoryWatch_Names)
        watch->mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (events & DirectoryWatch_Contents)
        watch->mask |= IN_MODIFY;
    if (events & DirectoryWatch_Attributes)
        watch->mask |= IN_ATTRIB;
    // New subdirectories must be seen to be watched.
    if (subtree)
        watch->mask |= IN_CREATE | IN_MOVED_TO;
    watch->notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watch->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->notify >= 0 && watch->wake >= 0)
        addWatch(*watch, "");
    if (watch->relativeOf.empty())
    {
        recordFileError();
        directoryWatchClose(watch);
        return nullptr;
    }
    return watch;
}

bool directoryWatchWait(DirectoryWatch* watch, DirectoryChangeVisitor visitor, void* context)
{
    if (!watch)
        return false;
    for (;;)
    {
        pollfd fds[2] = {{watch->notify, POLLIN, 0}, {watch->wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Changes already queued are reported before a wake ends the wait.
        const bool woken = fds[1].revents != 0;
        if (!(fds[0].revents & POLLIN))
            return false;
        alignas(inotify_event) char buffer[8192];
        const ssize_t n = ::read(watch->notify, buffer, sizeof(buffer));
        if (n < 0)
        {
            if (!woken && (errno == EINTR || errno == EAGAIN))
                continue;
            return false;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;)
        {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            const auto where = watch->relativeOf.find(event->wd);
            if (where == watch->relativeOf.end() || event->len == 0)
                continue;
            const std::string name =
                where->second.empty() ? event->name : where->second + "/" + event->name;
            const bool isDirectory = (event->mask & IN_ISDIR) != 0;
            if (watch->subtree && isDirectory && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                addWatch(*watch, name);
            DirectoryChangeKind kind;
            if (event->mask & IN_CREATE)
                kind = DirectoryChange_Added;
            else if (event->mask & IN_DELETE)
                kind = DirectoryChange_Removed;
            else if (event->mask & IN_MOVED_FROM)
                kind = DirectoryChange_RenamedFrom;
            else if (event->mask & IN_MOVED_TO)
                kind = DirectoryChange_RenamedTo;
            else if (event->mask & IN_MODIFY)
                kind = DirectoryChange_Modified;
            else if (event->mask & IN_ATTRIB)
                kind = DirectoryChange_Attributes;
            else
                continue;
            // Creations watched only to follow new subdirectories are not reported.
            if ((kind == DirectoryChange_Added || kind == DirectoryChange_RenamedTo) &&
                !(watch->events & DirectoryWatch_Names))
                continue;
            visitor(context, name.c_str(), isDirectory, kind);
        }
        if (woken)
            return false;
    }
}

void directoryWatchWake(DirectoryWatch* watch)
{
    if (!watch)
        return;
    const uint64_t one = 1;
    ssize_t ignored = ::write(watch->wake, &one, sizeof(one));
    (void)ignored;
}

void directoryWatchClose(DirectoryWatch* watch)
{
    if (!watch)
        return;
    if (watch->notify >= 0)
        ::close(watch->notify);
    if (watch->wake >= 0)
        ::close(watch->wake);
    delete watch;
}

} // namespace Platform
