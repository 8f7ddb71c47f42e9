// Synchronous helpers of the asynchronous file library: tests and sizes of files, directory
// searches, removing, renaming and creating paths, version marker files, a validation pass, a
// one-call file writer, path splitting, and a small file stream that works without the manager.
//
// They run on the caller's thread and talk to the drivers directly, or submit requests and wait.
// Paths formatted by them are at most 255 characters; longer ones fail rather than being cut.
#pragma once

#include "External/Qv/zwcore/Request.h"

#include <cstdint>

namespace zw::core::filesystem
{

constexpr size_t kMaxPathText = 256;

bool fileExists(const char* path);
uint64_t getFileSize(const char* path);
bool getFileInfo(const char* path, uint64_t* mediaPosition, uint64_t* size);
bool removeFile(const char* path);
bool renameFile(const char* from, const char* to);
bool directoryExists(const char* path);

enum EnsureFlags : uint32_t
{
    // Create the parents of a file path (a last component with a '.' is a file name).
    EnsureParents = 1,
};
bool ensureDirectory(const char* path, uint32_t flags);

enum RemoveFlags : uint32_t
{
    RemoveRecursive = 1, // subdirectories too
    RemoveFiles = 2,     // and the files in them
};
// Removes a directory; with RemoveRecursive its tree. Symbolic links are removed as links and
// never followed, so the walk never leaves the tree.
bool removeDirectoryPath(const char* path, uint32_t flags);

bool versionFileExists(const char* directory, int32_t number);
// "<directory>/<number>.ver" holding its own path as text.
bool writeVersionFile(const char* directory, int32_t number);
// Checks each listed file opens and holds data (it reads the first 64 bytes); removes what fails
// and answers false. Files that cannot be opened at all are removed without failing the pass.
bool validateFiles(const char* directory, const char* const* names);
// Creates or replaces path with size bytes of data; the final status (1), the open's status
// (-2) when it cannot be created, or -1 when fewer bytes than asked were written.
int32_t writeFile(const char* path, const void* data, uint64_t size);

const char* lastSeparator(const char* path);
const char* fileNamePart(const char* path);
// Copies the path up to and including its last separator into out (kMaxPathText bytes).
char* directoryPart(const char* path, char* out);

// A directory search through the driver of the directory's device (or of each search path).
class Finder
{
public:
    Finder() = default;
    Finder(const char* directory, const char* pattern) { open(directory, pattern); }
    ~Finder() { close(); }
    Finder(const Finder&) = delete;
    Finder& operator=(const Finder&) = delete;

    bool open(const char* directory, const char* pattern);
    bool next();
    void close();

    bool found() const { return m_found; }
    uint32_t getAttributes() const { return m_found ? m_entry.attributes : 0; }
    const char* getName() const { return m_found ? m_entry.name : nullptr; }
    uint64_t getSize() const
    {
        return m_found ? (uint64_t(m_entry.sizeHigh) << 32) | m_entry.sizeLow : 0;
    }
    uint64_t getCreationTime() const { return m_found ? m_entry.creationTime : 0; }
    uint64_t getLastAccessTime() const { return m_found ? m_entry.lastAccessTime : 0; }
    uint64_t getLastWriteTime() const { return m_found ? m_entry.lastWriteTime : 0; }
    // The directory text followed by the entry's name (kMaxPathText bytes); null without one.
    char* getFullPath(char* buffer) const;

private:
    bool m_found = false;
    DeviceDriver* m_driver = nullptr;
    uintptr_t m_handle = 0;
    char m_directory[kMaxPathText] = {};
    DirEntry m_entry;
};

class FileStreamInterface
{
public:
    virtual ~FileStreamInterface() = default;
    virtual uint64_t read(void* buffer, uint64_t count) = 0;
    virtual uint64_t write(const void* data, uint64_t count) = 0;
    virtual uint64_t tell() = 0;
    virtual int32_t seek(int64_t distance, int32_t mode) = 0;
    virtual uint64_t getSize() = 0;
};

// A file stream straight over the host's files, without the manager. Seek modes: 0 from the
// current position, 1 from the beginning, 2 from the end.
class Win32FileStream final : public FileStreamInterface
{
public:
    Win32FileStream() = default;
    ~Win32FileStream() override { close(); }
    Win32FileStream(const Win32FileStream&) = delete;
    Win32FileStream& operator=(const Win32FileStream&) = delete;

    // 0, or -1 when the file cannot be opened. Flags as the drivers' open flags.
    int32_t open(const char* path, uint32_t flags);
    void close();
    uint64_t read(void* buffer, uint64_t count) override;
    uint64_t write(const void* data, uint64_t count) override;
    uint64_t tell() override;
    int32_t seek(int64_t distance, int32_t mode) override;
    uint64_t getSize() override;
    uint64_t getBytesMoved() const { return m_moved; }

private:
    int32_t m_file = -1;
    uint64_t m_moved = 0;
};

} // namespace zw::core::filesystem
