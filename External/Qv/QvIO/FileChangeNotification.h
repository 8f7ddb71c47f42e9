// Watches one directory (optionally its subtree) on a thread of its own and calls a callback for
// each changed entry with the entry's directory (separator kept), its name and a change code.
//
// The callback runs on the watcher thread. Directory, change types and options refuse changes
// while a thread exists; set the callback before Start. Stop waits for the thread, so no callback
// runs after it returns. Lifecycle: construct, Init, configure, Start; Stop (and Start again);
// Shutdown or destruction.
#pragma once

#include "External/Qv/QvIO/Allocation.h"
#include "External/Qv/Thread/Thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Platform
{
struct DirectoryWatch;
}

namespace Qv::IO
{

class FileChangeNotification
{
public:
    enum ChangeTypes : uint32_t
    {
        ChangeFile = 1,
        ChangeDirectory = 2,
        ChangeWrite = 4,
        ChangeAttributes = 8,
        ChangeSize = 16,
    };
    enum Options : uint32_t
    {
        OptionWatchSubtree = 1,
        OptionSingleShot = 2,
    };
    // Codes passed to the callback.
    enum ChangeCode : uint32_t
    {
        CodeFileAdded = 1,
        CodeDirectoryAdded = 2,
        CodeRemoved = 3,
        CodeModified = 4,
        CodeModifiedSize = 20,
    };
    static constexpr size_t kDirectoryCapacity = 256;
    static constexpr size_t kNameCapacity = 256;

    using Callback = void (*)(FileChangeNotification* watcher, const char16_t* directory,
                              const char16_t* name, uint32_t code, void* context);

    explicit FileChangeNotification(ICoreAllocator* allocator = nullptr);
    FileChangeNotification(const FileChangeNotification&) = delete;
    FileChangeNotification& operator=(const FileChangeNotification&) = delete;
    virtual ~FileChangeNotification();
    virtual void SetAllocator(ICoreAllocator* allocator) { m_allocator = allocator; }

    bool Init();
    bool SetDirectory(const char16_t* path);
    bool SetDirectory(const char* path);
    const char16_t* GetDirectory() const { return m_directory; }
    void SetCallback(Callback callback, void* context);
    bool SetChangeTypes(uint32_t types);
    uint32_t GetChangeTypes() const { return m_changeTypes; }
    bool SetOptions(uint32_t options);
    uint32_t GetOptions() const { return m_options; }
    bool IsRunning() const { return m_threadExists; }
    void NotifyCallback(const char16_t* directory, const char16_t* name, uint32_t code);

    bool Start();
    bool Stop();
    bool Shutdown();

private:
    static intptr_t threadMain(void* context);
    void report(const char* name, bool isDirectory, uint32_t kind);

    bool m_initialised = false;
    ICoreAllocator* m_allocator;
    char16_t m_directory[kDirectoryCapacity] = {};
    uint32_t m_changeTypes = 0;
    uint32_t m_options = 4;
    Callback m_callback = nullptr;
    void* m_context = nullptr;
    Qv::Thread::Thread m_thread;
    bool m_threadExists = false;
    Platform::DirectoryWatch* m_watch = nullptr;
    std::atomic<bool> m_active{false};
};

} // namespace Qv::IO
