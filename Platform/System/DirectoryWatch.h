// Watching a directory (optionally its subtree) for changes: the changed entries are reported
// one by one with their names relative to the watched directory. One thread waits; any thread may
// wake it.
#pragma once

#include <cstdint>

namespace Platform
{

enum DirectoryWatchEvents : uint32_t
{
    DirectoryWatch_Names = 1u << 0,      // entries created, deleted or renamed
    DirectoryWatch_Contents = 1u << 1,   // file contents written
    DirectoryWatch_Attributes = 1u << 2, // permissions, times, extended attributes
};

enum DirectoryChangeKind : uint32_t
{
    DirectoryChange_Added = 1,
    DirectoryChange_Removed = 2,
    DirectoryChange_RenamedFrom = 3,
    DirectoryChange_RenamedTo = 4,
    DirectoryChange_Modified = 5,
    DirectoryChange_Attributes = 6,
};

// Called per change with the entry's path relative to the watched directory ("/" between levels).
using DirectoryChangeVisitor = void (*)(void* context, const char* name, bool isDirectory,
                                        DirectoryChangeKind kind);

struct DirectoryWatch;

// Null when the directory cannot be watched. With subtree, subdirectories (also those created
// later) are watched too.
DirectoryWatch* directoryWatchOpen(const char* path, uint32_t events, bool subtree);
// Waits without limit for changes and reports them; false once woken or when the watch fails.
bool directoryWatchWait(DirectoryWatch* watch, DirectoryChangeVisitor visitor, void* context);
// Makes the current or next wait return false; safe from any thread.
void directoryWatchWake(DirectoryWatch* watch);
void directoryWatchClose(DirectoryWatch* watch);

} // namespace Platform
