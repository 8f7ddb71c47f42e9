// A memory file system that moves a file to a folder of the virtual file system once it grows
// past a size limit: writes stay in memory while the written total is within the limit; the
// write that passes it copies the memory contents to the folder and continues on disk.
//
// One lock serialises the operations; it is released before calling into the virtual file
// system. Names are outside input: only relative names without ".." segments are accepted.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/Thread/Sync.h"

namespace km
{

class VirtualFileSystem;

class SpillFileSystem final : public FileSystem
{
public:
    static constexpr uint32_t kCopyPiece = 16384;

    // folder is a folder of the virtual file system (a '/' is appended when missing).
    SpillFileSystem(Allocator* allocator, VirtualFileSystem* fileSystem, const char* folder,
                    uint64_t limit);
    // Spilled files stay in the folder.
    ~SpillFileSystem() override;

    bool remove(const FileSystemPath& path) override;
    bool getInfo(const FileSystemPath& path, FileInfo& info) override;
    bool setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask) override;
    DirectoryIterator* openDirectory(const FileSystemPath& path) override;
    bool createDirectory(const FileSystemPath& path) override;
    Stream* open(uint32_t flags, const FileSystemPath& path) override;

    // Removes every spilled file from the folder and from memory.
    void clear();
    bool isSpilled(const char* name);
    uint64_t limit() const { return m_limit; }

    // Called by a spill stream that passes the limit: moves its memory file to disk.
    Stream* spill(const char* name, Stream& memory, uint64_t position);

private:
    bool findSpilledLocked(const char* name, uint32_t* index);
    void diskPath(const char* name, String& out) const;

    MemoryFileSystem m_memory;
    VirtualFileSystem* m_fileSystem;
    String m_folder;
    uint64_t m_limit;
    CriticalSection m_lock{"SpillFileSystem"};
    Array<String*> m_spilled;
};

} // namespace km
