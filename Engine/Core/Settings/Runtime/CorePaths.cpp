// The core file-system slots and the process path services.
#include "Engine/Core/Settings/Runtime/CorePaths.h"

#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Platform/System/PatternMatch.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace km
{

namespace
{

FileSystem* g_nativeData = nullptr;
FileSystem* g_nativeRoot = nullptr;
VirtualFileSystem* g_virtual = nullptr;
std::atomic<SuperBundleManager*> g_superBundleManager{nullptr};

thread_local uint32_t t_compartmentWord = 0;
constexpr uint32_t kCompartmentSet = 0x80000000u;

void dropNative(FileSystem*& slot)
{
    FileSystem* fileSystem = slot;
    slot = nullptr;
    if (!fileSystem)
        return;
    fileSystem->release();
    if (fileSystem->referenceCount() <= 0)
        delete fileSystem;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

void createCoreFileSystems()
{
    g_virtual = &getVirtualFileSystem();
    const char* dataPath = getDataPath();
    const char* root = dataPath ? dataPath : "./";
    g_nativeData = new NativeFileSystem(root);
    g_nativeData->addRef();
    g_nativeRoot = new NativeFileSystem(root);
    g_nativeRoot->addRef();
}

void releaseCoreFileSystems()
{
    dropNative(g_nativeData);
    dropNative(g_nativeRoot);
    // The virtual file system is the process's static object: dropping the slot is all.
    g_virtual = nullptr;
    setQuitFlag();
}

FileSystem* getNativeDataFileSystem()
{
    return g_nativeData;
}

FileSystem* getNativeRootFileSystem()
{
    return g_nativeRoot;
}

SuperBundleManager* getSuperBundleManager()
{
    if (SuperBundleManager* installed = g_superBundleManager.load(std::memory_order_acquire))
        return installed;
    // Never destroyed: names may be registered until the process ends.
    static NullSuperBundleManager* s_standIn = new NullSuperBundleManager();
    return s_standIn;
}

void setSuperBundleManager(SuperBundleManager* manager)
{
    g_superBundleManager.store(manager, std::memory_order_release);
}

void registerSuperBundleName(const char* name)
{
    getSuperBundleManager()->registerSuperBundleName(name);
}

bool makeDataPath(const char* folder, String& out)
{
    String text(folder ? folder : "");
    text.append("/");
    char resolved[4096];
    if (!Platform::fullPath(text.c_str(), resolved, sizeof(resolved)))
        return false;
    out.assignCString(resolved);
    if (out.empty() || out.c_str()[out.size() - 1] != '/')
        out.append("/");
    return true;
}

const char* getDataPath()
{
    static std::once_flag s_once;
    static String* s_path = nullptr;
    std::call_once(s_once,
                   []
                   {
                       String folder;
                       if (const char* option = CommandLine::getOption("dataPath"))
                       {
                           folder.assignCString(option);
                       }
                       else
                       {
                           const char* executable = Platform::executablePath();
                           const char* end = nullptr;
                           for (const char* p = executable; *p; ++p)
                               if (isSeparator(*p))
                                   end = p;
                           if (end)
                               folder.assignRange(executable, end);
                       }
                       String path;
                       if (makeDataPath(folder.c_str(), path))
                           s_path = new String(path);
                   });
    return s_path ? s_path->c_str() : nullptr;
}

void makeBundlePath(const char* path, String& out)
{
    if (path[0] != '/')
    {
        // Before the shell names the platform, the platform this build runs as.
        const char* platform = getPlatformNameLower();
        if (!platform)
            platform = platformFolderName(Platform_Win32);
        out.append("/bundles/").append(platform).append("/");
    }
    out.append(path);
}

String makeUniqueFileName(const char* path, VirtualFileSystem& fileSystem)
{
    size_t length = std::strlen(path);
    size_t nameEnd = length;
    for (size_t i = length; i > 0 && !isSeparator(path[i - 1]); --i)
        if (path[i - 1] == '.')
        {
            nameEnd = i - 1;
            break;
        }
    size_t digits = nameEnd;
    while (digits > 0 && path[digits - 1] >= '0' && path[digits - 1] <= '9' &&
           !isSeparator(path[digits - 1]))
        --digits;
    uint64_t number = 0;
    for (size_t i = digits; i < nameEnd; ++i)
        number = number * 10 + uint64_t(path[i] - '0');
    const bool hasExtension = nameEnd < length;

    String candidate(path);
    while (fileSystem.exists(candidate.c_str()))
    {
        ++number;
        candidate.assignRange(path, path + digits);
        char text[24];
        std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(number));
        candidate.append(text);
        // A name without extension gets none, rather than a bare trailing ".".
        if (hasExtension)
            candidate.append(path + nameEnd);
    }
    return candidate;
}

void expandPathPattern(VirtualFileSystem& fileSystem, const char* path, Array<String>& out)
{
    const char* pattern = path;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p))
            pattern = p + 1;
    String folder;
    const char* recursive = std::strstr(path, "/**/");
    if (recursive)
        folder.assignRange(path, recursive + 1);
    else
        folder.assignRange(path, pattern);

    Array<DirectoryEntry*> entries;
    if (!fileSystem.listDirectory(folder.c_str(), recursive != nullptr, entries))
    {
        VirtualFileSystem::freeListing(entries);
        return;
    }
    for (DirectoryEntry* entry : entries)
    {
        if (!Platform::matchWildcard(pattern, entry->path.c_str(), true))
            continue;
        String match(folder);
        match.append(entry->path.c_str());
        out.insertOne(out.end(), match);
    }
    VirtualFileSystem::freeListing(entries);
}

uint32_t getThreadContextIndex()
{
    uint32_t word = t_compartmentWord;
    if (!(word & kCompartmentSet))
        return 0;
    uint32_t index = word & ~kCompartmentSet;
    return index < kNoCompartment ? index : 0;
}

ThreadContextScope::ThreadContextScope(uint32_t index)
{
    uint32_t word = t_compartmentWord;
    m_previous = (word & kCompartmentSet) ? (word & ~kCompartmentSet) : kNoCompartment;
    t_compartmentWord = kCompartmentSet | index;
}

ThreadContextScope::~ThreadContextScope()
{
    t_compartmentWord = kCompartmentSet | m_previous;
}

} // namespace km
