// The process-wide file-system objects that exist from the core start-up (the virtual file
// system and two native file systems over the data path) and the path services around them:
// the data path, bundle paths, unique file names, path patterns and the thread's resource
// compartment. The slots are written on the main thread before other threads exist and at
// exit; readers take no lock.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

class FileSystem;
class SuperBundleManager;
class VirtualFileSystem;

// Creates the virtual file system (current directory "/data") and the two native file systems
// over the data path, each held by one counted reference.
void createCoreFileSystems();
// Drops the first native file system, the second and the virtual file system, in this order
// (each native one is destroyed when nobody else holds it), then sets the process quit flag.
void releaseCoreFileSystems();
// The native file systems over the data path (mounted later at "/native_data" and
// "/native_root"); null before createCoreFileSystems and after releaseCoreFileSystems.
FileSystem* getNativeDataFileSystem();
FileSystem* getNativeRootFileSystem();

// The process's super-bundle manager: the one the file-system start-up installed, else the
// process-wide stand-in that only keeps names (never null; no reference taken).
SuperBundleManager* getSuperBundleManager();
// Installs manager (null: back to the stand-in); the caller keeps it alive while installed.
void setSuperBundleManager(SuperBundleManager* manager);
// Hands a super-bundle name to the process's super-bundle manager, which keeps it once.
void registerSuperBundleName(const char* name);

// The data path: the "dataPath" option's value, else the executable's folder, made absolute
// and ending in "/"; null when it cannot be resolved. Computed once.
const char* getDataPath();
// The data path of a folder (relative to the current directory when not absolute) into out:
// false when it cannot be resolved.
bool makeDataPath(const char* folder, String& out);

// A path not beginning with '/' gets "/bundles/" + the platform folder + "/" in front.
void makeBundlePath(const char* path, String& out);

// The path, or when it exists the first free name + number + "." + extension, counting up from
// the digits the name ends in (0 when none).
String makeUniqueFileName(const char* path, VirtualFileSystem& fileSystem);

// Appends the paths that match the wildcard pattern in the path's last part (letter case
// ignored, '*' matching '/' too). A "/**/" in the path lists the folder before it recursively.
void expandPathPattern(VirtualFileSystem& fileSystem, const char* path, Array<String>& out);

// Compartment slots; kNoCompartment means none.
constexpr uint32_t kNoCompartment = 216;
// The compartment the calling thread works for, 0 outside a ThreadContextScope.
uint32_t getThreadContextIndex();

// Makes the calling thread work for one compartment until the scope ends.
class ThreadContextScope
{
public:
    explicit ThreadContextScope(uint32_t index);
    ~ThreadContextScope();
    ThreadContextScope(const ThreadContextScope&) = delete;
    ThreadContextScope& operator=(const ThreadContextScope&) = delete;

private:
    uint32_t m_previous;
};

} // namespace km
