// Other processes: the per-user instance lock, the list of this user's processes by executable
// name, ending one of them, starting a program without a shell, and watching processes end.
//
// The instance lock is a file under $XDG_RUNTIME_DIR (else a 0700 folder "kelmor-<uid>" under
// /tmp that must belong to this user) opened with O_NOFOLLOW, mode 0600, and held with flock:
// the first holder is the first instance; the lock goes with the process.
//
// Process ids are only looked at through pidfds where something is done to the process, so a
// reused id is never signalled by mistake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{

struct InstanceLock
{
    int32_t fd = -1;
    bool isFirstInstance = false;
};

// The lock file's name is the given name with every character outside [A-Za-z0-9._{}-]
// replaced by "_". False (and no lock) when no private folder can be had; otherwise the lock is
// open and isFirstInstance tells whether this process holds it.
bool acquireInstanceLock(const char* name, InstanceLock& out);
void releaseInstanceLock(InstanceLock& lock);
// The folder lock files go into (for tests); false when none is usable.
bool instanceLockFolder(char* out, size_t size);

struct ProcessListEntry
{
    char name[256]; // the executable's file name
    uint32_t id;
};

// This user's processes other than the caller whose executable file name equals one of the
// names without regard to ASCII case; at most capacity are written. Answers the number found
// (which may exceed capacity).
uint32_t findUserProcesses(const char* const* names, uint32_t nameCount, ProcessListEntry* out,
                           uint32_t capacity);
// Ends a process of this user (never the caller) through a pidfd; false when it cannot be
// opened or signalled.
bool terminateUserProcess(uint32_t id);

// Starts the program at path with the arguments (argv[0] is the path) and no shell; answers the
// process id, or 0 when it cannot be started.
uint32_t spawnProcess(const char* path, const char* const* arguments, uint32_t argumentCount);
// Waits for a child started by spawnProcess; false when it cannot be waited for.
bool waitChildProcess(uint32_t id, int32_t& exitCode);

// Copies a file into a new file of this user's private folder (the instance lock's folder) that
// only the user can read, write and run; writes its path. Checking and running the copy cannot
// be raced by a change of the source.
bool copyToPrivateExecutable(const char* from, char* outPath, size_t size);

// SHA-256 of a file's bytes; false when the file cannot be read.
bool fileSha256(const char* path, uint8_t (&digest)[32]);

// Watches processes end. Disabled until a process is added; allEnded answers true once every
// watched process has ended, never while disabled.
class ProcessWatcher
{
public:
    static constexpr uint32_t kCapacity = 16;

    ProcessWatcher() = default;
    ~ProcessWatcher();
    ProcessWatcher(const ProcessWatcher&) = delete;
    ProcessWatcher& operator=(const ProcessWatcher&) = delete;

    // False when the process cannot be opened (or the watcher is full).
    bool watch(uint32_t id);
    bool allEnded();

private:
    int32_t m_fds[kCapacity];
    uint32_t m_count = 0;
};

} // namespace Platform
