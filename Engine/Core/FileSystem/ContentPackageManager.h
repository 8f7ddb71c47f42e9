// The content package manager as the shell and the file-system start-up see it: made over the
// install folder and the update folder's name at process start, asked until its scan of that
// folder is ready, registered as the process's package manager, then asked for the packages to
// mount in mount order. UpdatePackageManager (UpdatePackageManager.h) is the one that reads
// installed packages; NullContentPackageManager is ready at once and holds no package.
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

// One position of the mount list: the package's folder (ending in a separator), its name, its
// index in the manager's package list, and its authoritative and "hdcontent" flags.
struct MountedPackage
{
    String directory;
    String name;
    uint32_t index = 0;
    uint8_t authoritative = 0;
    uint8_t hdContent = 0;
};

class ContentPackageManager
{
public:
    virtual ~ContentPackageManager() = default;
    // True once the scan of the update folder is done.
    virtual bool isReady(int32_t timeoutMs, bool block) = 0;
    // The package at a position of the mount list; false past its end (and always without
    // packages).
    virtual bool getMountedPackage(uint32_t position, MountedPackage& out);
};

class NullContentPackageManager final : public ContentPackageManager
{
public:
    // The folder is the install folder followed by the folder name and a separator.
    NullContentPackageManager(const char* installFolder, const char* folderName);
    bool isReady(int32_t timeoutMs, bool block) override;
    const char* folder() const { return m_folder.c_str(); }

private:
    String m_folder;
};

// The process's package manager (null clears it); the caller keeps ownership.
void setPackageManager(ContentPackageManager* manager);
ContentPackageManager* getPackageManager();

} // namespace km
