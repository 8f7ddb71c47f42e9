#include "External/Qv/QvIO/FileChangeNotification.h"

#include "External/Qv/QvIO/Path.h"
#include "External/Qv/QvIO/Text.h"
#include "Platform/System/DirectoryWatch.h"
#include "Platform/System/File.h"

namespace Qv::IO
{

FileChangeNotification::FileChangeNotification(ICoreAllocator* allocator) : m_allocator(allocator)
{
}

FileChangeNotification::~FileChangeNotification()
{
    Shutdown();
    // A watcher started without Init must not leave its thread running on a destroyed object.
    Stop();
    Platform::directoryWatchClose(m_watch);
}

bool FileChangeNotification::Init()
{
    m_initialised = true;
    return true;
}

bool FileChangeNotification::SetDirectory(const char16_t* path)
{
    if (m_threadExists || !path)
        return false;
    StringCopyBounded(m_directory, path, kDirectoryCapacity);
    return true;
}

bool FileChangeNotification::SetDirectory(const char* path)
{
    PathString wide;
    return AssignPathExact(wide, path) && SetDirectory(wide.c_str());
}

void FileChangeNotification::SetCallback(Callback callback, void* context)
{
    m_callback = callback;
    m_context = context;
}

bool FileChangeNotification::SetChangeTypes(uint32_t types)
{
    if (m_threadExists)
        return false;
    m_changeTypes = types;
    return true;
}

bool FileChangeNotification::SetOptions(uint32_t options)
{
    if (m_threadExists)
        return false;
    m_options = options;
    return true;
}

void FileChangeNotification::NotifyCallback(const char16_t* directory, const char16_t* name,
                                            uint32_t code)
{
    if (m_callback)
        m_callback(this, directory, name, code, m_context);
}

bool FileChangeNotification::Start()
{
    if (m_threadExists || m_changeTypes == 0 || m_directory[0] == 0)
        return false;
    if (!m_allocator)
        m_allocator = GetAllocator();
    if (!m_watch)
    {
        uint32_t events = 0;
        if (m_changeTypes & (ChangeFile | ChangeDirectory))
            events |= Platform::DirectoryWatch_Names;
        if (m_changeTypes & (ChangeWrite | ChangeSize))
            events |= Platform::DirectoryWatch_Contents;
        if (m_changeTypes & ChangeAttributes)
            events |= Platform::DirectoryWatch_Attributes;
        PathString8 native;
        if (!AssignPath(native, m_directory))
            return false;
        m_watch = Platform::directoryWatchOpen(native.c_str(), events,
                                               (m_options & OptionWatchSubtree) != 0);
        if (!m_watch)
            return false;
    }
    m_active.store(true);
    if (!m_thread.Begin(&FileChangeNotification::threadMain, this))
    {
        m_active.store(false);
        return false;
    }
    m_threadExists = true;
    return true;
}

bool FileChangeNotification::Stop()
{
    if (!m_threadExists)
        return false;
    m_active.store(false);
    Platform::directoryWatchWake(m_watch);
    m_thread.WaitForEnd();
    m_thread = Qv::Thread::Thread();
    m_threadExists = false;
    // The wake stays pending on the watch: a later Start watches afresh.
    Platform::directoryWatchClose(m_watch);
    m_watch = nullptr;
    return true;
}

bool FileChangeNotification::Shutdown()
{
    if (!m_initialised)
        return false;
    m_initialised = false;
    Stop();
    Platform::directoryWatchClose(m_watch);
    m_watch = nullptr;
    return true;
}

intptr_t FileChangeNotification::threadMain(void* context)
{
    FileChangeNotification& self = *static_cast<FileChangeNotification*>(context);
    if (self.m_changeTypes == 0)
        return 0;
    // Stop clears the active flag and wakes the wait; the wait reports what was queued before
    // the wake, so the flag is checked only after it.
    for (;;)
    {
        if (!Platform::directoryWatchWait(
                self.m_watch,
                [](void* c, const char* name, bool isDirectory, Platform::DirectoryChangeKind kind)
                {
                    static_cast<FileChangeNotification*>(c)->report(name, isDirectory,
                                                                    uint32_t(kind));
                },
                &self))
            break;
        if (!self.m_active.load())
            break;
    }
    return 0;
}

void FileChangeNotification::report(const char* name, bool isDirectory, uint32_t kind)
{
    const uint32_t types = m_changeTypes;
    // Each change only under its own change type.
    uint32_t code;
    switch (kind)
    {
    case Platform::DirectoryChange_Added:
    case Platform::DirectoryChange_RenamedTo:
        if (!(types & (isDirectory ? ChangeDirectory : ChangeFile)))
            return;
        code = isDirectory ? CodeDirectoryAdded : CodeFileAdded;
        break;
    case Platform::DirectoryChange_Removed:
    case Platform::DirectoryChange_RenamedFrom:
        if (!(types & (isDirectory ? ChangeDirectory : ChangeFile)))
            return;
        code = CodeRemoved;
        break;
    case Platform::DirectoryChange_Modified:
        if (!(types & (ChangeWrite | ChangeSize)))
            return;
        code = (types & ChangeSize) ? CodeModifiedSize : CodeModified;
        break;
    case Platform::DirectoryChange_Attributes:
        if (!(types & ChangeAttributes))
            return;
        code = (types & ChangeSize) ? CodeModifiedSize : CodeModified;
        break;
    default:
        return;
    }
    if (isDirectory && !(types & ChangeDirectory))
        return;

    PathString relative;
    if (!AssignPath(relative, name))
        return;
    PathString full(m_directory);
    if (!JoinPathCanonical(full, relative.c_str()))
        return;
    const char16_t* nameStart = GetFileName(full.begin(), full.end());
    char16_t entry[kNameCapacity];
    StringCopyBounded(entry, nameStart, kNameCapacity);
    full.truncate(nameStart);
    NotifyCallback(full.c_str(), entry, code);
}

} // namespace Qv::IO
