// The content package manager as the shell sees it: made over the install folder and the update
// folder's name at process start, asked until its scan of that folder is ready, registered as
// the process's package manager. No content packages exist yet: NullContentPackageManager is
// ready at once and holds no package.
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

class ContentPackageManager
{
public:
    virtual ~ContentPackageManager() = default;
    // True once the scan of the update folder is done.
    virtual bool isReady(int32_t timeoutMs, bool block) = 0;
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
