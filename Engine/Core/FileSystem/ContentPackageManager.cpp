#include "Engine/Core/FileSystem/ContentPackageManager.h"

#include <atomic>

namespace km
{
namespace
{
std::atomic<ContentPackageManager*> s_packageManager{nullptr};
}

bool ContentPackageManager::getMountedPackage(uint32_t, MountedPackage&)
{
    return false;
}

NullContentPackageManager::NullContentPackageManager(const char* installFolder,
                                                     const char* folderName)
    : m_folder(installFolder ? installFolder : "")
{
    m_folder.appendCString(folderName);
    m_folder.appendCString("/");
}

bool NullContentPackageManager::isReady(int32_t, bool)
{
    return true;
}

void setPackageManager(ContentPackageManager* manager)
{
    s_packageManager.store(manager);
}

ContentPackageManager* getPackageManager()
{
    return s_packageManager.load();
}

} // namespace km
