// A file system whose directories and files live in memory: a tree of nodes with names that
// compare without regard to ASCII case (only the first 32 segments of a path count), each
// file's content in a growable buffer.
//
// Content is held by counted holders: a reader keeps the content it opened, so a later write
// (which always starts from an empty file) gets a fresh content instead of emptying the one in
// use, and removing a file leaves open readers their bytes. Reading a file while a writer of it
// is open gives a copy of what was written so far. The lock "MemoryFileSystem" guards the tree.
#pragma once

#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/Thread/Sync.h"

namespace km
{

class Allocator;

class MemoryFileSystem : public FileSystem
{
public:
    static constexpr uint32_t kMaxSegments = 32;

    explicit MemoryFileSystem(Allocator* allocator);
    ~MemoryFileSystem() override;

    bool remove(const FileSystemPath& path) override;
    bool getInfo(const FileSystemPath& path, FileInfo& info) override;
    bool setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask) override;
    DirectoryIterator* openDirectory(const FileSystemPath& path) override;
    bool createDirectory(const FileSystemPath& path) override;
    Stream* open(uint32_t flags, const FileSystemPath& path) override;

    struct Node;
    struct Content;

private:
    enum class Create
    {
        None,
        Directory,
        File,
    };
    Node* lookup(const FileSystemPath& path, Create create);
    void refreshSize(Node* node);

    Allocator* m_allocator;
    Node* m_root;
    CriticalSection m_lock{"MemoryFileSystem"};
};

} // namespace km
