// The per-user folders: the profile folder (the documents folder and the user folder name)
// mounted at "/user/profile", its "Screenshots" sub-folder at "/screenshots". The folder name
// comes from settings: a name holding a separator or being "." or ".." is refused, so it can
// only name a folder directly inside the documents folder.
#pragma once

#include "Engine/Core/Container/String.h"

namespace km
{

class NativeFileSystem;
class VirtualFileSystem;

// The user's documents folder: $XDG_DOCUMENTS_DIR, else $HOME/Documents; false when neither
// can be told.
bool userDocumentsFolder(String& out);

// True for a name that names exactly one folder level (not empty, no "/" or "\", not "." or
// "..").
bool isSafeUserFolderName(const char* name);

class UserFolders
{
public:
    UserFolders() = default;
    ~UserFolders();
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

    // Creates the documents folder, the user folder and its "Screenshots" folder (failures to
    // create are ignored) and mounts the two. False, with nothing mounted, for a refused name.
    bool mount(VirtualFileSystem& fileSystem, const char* documentsFolder, const char* name);
    // Takes the mounts down; done before the file system goes.
    void unmount();

    const String& profileFolder() const { return m_profileFolder; }

private:
    VirtualFileSystem* m_fileSystem = nullptr;
    NativeFileSystem* m_profile = nullptr;
    NativeFileSystem* m_screenshots = nullptr;
    String m_profileFolder;
};

} // namespace km
