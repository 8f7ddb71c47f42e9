// Linux implementation of directory watching over inotify, with an eventfd to wake the waiter.
// Memory comes from malloc: this layer never allocates through the global new.
#include "Platform/System/DirectoryWatch.h"

#include "Platform/System/File.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{

namespace
{

struct WatchEntry
{
    int wd;
    char* relative; // the path below the root ("" for the root itself)
};

} // namespace

struct DirectoryWatch
{
    int notify;
    int wake;
    uint32_t mask;
    uint32_t events;
    bool subtree;
    WatchEntry* entries;
    size_t count;
    size_t capacity;
    char root[PATH_MAX + 1];
};

namespace
{

const char* relativeOf(const DirectoryWatch& watch, int wd)
{
    for (size_t i = 0; i < watch.count; ++i)
        if (watch.entries[i].wd == wd)
            return watch.entries[i].relative;
    return nullptr;
}

// Joins a relative path and a name with "/" (the name alone below the root); false when too long.
bool joinRelative(char* out, size_t size, const char* relative, const char* name)
{
    const int n = *relative ? std::snprintf(out, size, "%s/%s", relative, name)
                            : std::snprintf(out, size, "%s", name);
    return n >= 0 && size_t(n) < size;
}

void addWatch(DirectoryWatch& watch, const char* relative)
{
    char full[PATH_MAX + 1];
    const int n = *relative ? std::snprintf(full, sizeof(full), "%s/%s", watch.root, relative)
                            : std::snprintf(full, sizeof(full), "%s", watch.root);
    if (n < 0 || size_t(n) >= sizeof(full))
        return;
    const int wd = ::inotify_add_watch(watch.notify, full, watch.mask);
    if (wd < 0)
        return;
    // A directory seen again (renamed back into the tree) keeps one record per descriptor.
    bool known = false;
    for (size_t i = 0; i < watch.count && !known; ++i)
    {
        if (watch.entries[i].wd == wd)
        {
            char* copy = ::strdup(relative);
            if (copy)
            {
                std::free(watch.entries[i].relative);
                watch.entries[i].relative = copy;
            }
            known = true;
        }
    }
    if (!known)
    {
        if (watch.count == watch.capacity)
        {
            const size_t grown = watch.capacity ? watch.capacity * 2 : 16;
            void* block = std::realloc(watch.entries, grown * sizeof(WatchEntry));
            if (!block)
                return;
            watch.entries = static_cast<WatchEntry*>(block);
            watch.capacity = grown;
        }
        char* copy = ::strdup(relative);
        if (!copy)
            return;
        watch.entries[watch.count++] = WatchEntry{wd, copy};
    }
    if (!watch.subtree)
        return;
    DIR* d = ::opendir(full);
    if (!d)
        return;
    while (const dirent* entry = ::readdir(d))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        char child[PATH_MAX + 1];
        char childRelative[PATH_MAX + 1];
        struct stat st;
        if (std::snprintf(child, sizeof(child), "%s/%s", full, entry->d_name) >= int(sizeof(child)))
            continue;
        // Links are not followed: a watch never leaves its tree.
        if (::lstat(child, &st) == 0 && S_ISDIR(st.st_mode) &&
            joinRelative(childRelative, sizeof(childRelative), relative, entry->d_name))
            addWatch(watch, childRelative);
    }
    ::closedir(d);
}

} // namespace

DirectoryWatch* directoryWatchOpen(const char* path, uint32_t events, bool subtree)
{
    DirectoryWatch* watch = static_cast<DirectoryWatch*>(std::calloc(1, sizeof(DirectoryWatch)));
    if (!watch)
        return nullptr;
    watch->notify = -1;
    watch->wake = -1;
    if (!path || !resolveFilePath(path, watch->root, sizeof(watch->root)))
    {
        std::free(watch);
        return nullptr;
    }
    if (!watch->root[0])
        std::strcpy(watch->root, ".");
    size_t length = std::strlen(watch->root);
    while (length > 1 && watch->root[length - 1] == '/')
        watch->root[--length] = 0;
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
    if (watch->count == 0)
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
            const char* relative = relativeOf(*watch, event->wd);
            char name[PATH_MAX + 1];
            if (!relative || event->len == 0 ||
                !joinRelative(name, sizeof(name), relative, event->name))
                continue;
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
            visitor(context, name, isDirectory, kind);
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
    for (size_t i = 0; i < watch->count; ++i)
        std::free(watch->entries[i].relative);
    std::free(watch->entries);
    std::free(watch);
}

} // namespace Platform
