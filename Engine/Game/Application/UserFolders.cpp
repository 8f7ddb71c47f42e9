#include "Engine/Game/Application/UserFolders.h"

#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Platform/System/File.h"
#include "Platform/System/System.h"

#include <cstring>

namespace km
{

bool userDocumentsFolder(String& out)
{
    char buffer[4096];
    if (Platform::getEnvironmentVariable("XDG_DOCUMENTS_DIR", buffer, sizeof(buffer)) > 0)
    {
        out.assignCString(buffer);
        return true;
    }
    if (Platform::getEnvironmentVariable("HOME", buffer, sizeof(buffer)) > 0)
    {
        out.assignCString(buffer);
        out.appendCString("/Documents");
        return true;
    }
    return false;
}

bool isSafeUserFolderName(const char* name)
{
    if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strpbrk(name, "/\\") == nullptr;
}

UserFolders::~UserFolders()
{
    unmount();
}

bool UserFolders::mount(VirtualFileSystem& fileSystem, const char* documentsFolder,
                        const char* name)
{
    if (!documentsFolder || !*documentsFolder || !isSafeUserFolderName(name))
        return false;
    unmount();
    Platform::createDirectory(documentsFolder);
    m_profileFolder.assignCString(documentsFolder);
    m_profileFolder.appendCString("/");
    m_profileFolder.appendCString(name);
    Platform::createDirectory(m_profileFolder.c_str());
    String screenshots(m_profileFolder);
    screenshots.appendCString("/Screenshots");
    Platform::createDirectory(screenshots.c_str());

    m_fileSystem = &fileSystem;
    m_profile = new NativeFileSystem(m_profileFolder.c_str());
    m_screenshots = new NativeFileSystem(screenshots.c_str());
    fileSystem.mount(m_profile, "/user/profile");
    fileSystem.mount(m_screenshots, "/screenshots");
    return true;
}

void UserFolders::unmount()
{
    if (m_fileSystem)
    {
        m_fileSystem->unmountFileSystem(m_profile);
        m_fileSystem->unmountFileSystem(m_screenshots);
    }
    delete m_profile;
    delete m_screenshots;
    m_profile = nullptr;
    m_screenshots = nullptr;
    m_fileSystem = nullptr;
}

} // namespace km
