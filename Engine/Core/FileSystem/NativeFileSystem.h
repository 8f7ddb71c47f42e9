// The host file system below a root folder, as a mountable FileSystem (description "Win32").
//
// Two forms: the root as the file system's name (the virtual file system writes it in front of
// every sub-path), or the root held apart (sub-paths arrive relative to it, and getNativePath
// gives root + sub-path). Either way every path is confined under the root: the part below the
// root must be valid UTF-8, relative (no leading separator, no drive), and free of ".."
// segments, so no path handed in (the brace form passes text verbatim) reaches outside it.
// Separators "/" and "\" are both accepted and each component falls back to a
// case-insensitive match (Platform/System/File.h).
#pragma once

#include "Engine/Core/FileSystem/FileSystem.h"

namespace km
{

class NativeFileSystem : public FileSystem
{
public:
    static constexpr uint32_t kRootAsName = FileSystemAttr_BackslashSeparator |
                                            FileSystemAttr_Rename | FileSystemAttr_Copy |
                                            FileSystemAttr_NativeFolder;
    static constexpr uint32_t kRootApart =
        kRootAsName | FileSystemAttr_NativePath | FileSystemAttr_NativePathFinal;

    // root: a host folder ("/" and "\" accepted, a leading "C:" stands for the system root).
    explicit NativeFileSystem(const char* root, bool rootApart = false);

    bool remove(const FileSystemPath& path) override;
    bool rename(const FileSystemPath& from, const FileSystemPath& to) override;
    bool getInfo(const FileSystemPath& path, FileInfo& info) override;
    bool setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask) override;
    DirectoryIterator* openDirectory(const FileSystemPath& path) override;
    void getNativePath(const FileSystemPath& path, String& out) override;
    bool createDirectory(const FileSystemPath& path) override;
    bool copy(const FileSystemPath& from, const FileSystemPath& to, bool failIfExists) override;
    Stream* open(uint32_t flags, const FileSystemPath& path) override;

    // The host path of a sub-path, confined under the root; false when the sub-path is refused
    // or does not fit size bytes.
    bool makeNativePath(const FileSystemPath& path, char* out, uint32_t size) const;

    const char* root() const { return m_root.c_str(); }

private:
    String m_root; // normalised: "\" separators, ending with "\"
};

// The user's special folders, for per-user mounts.
enum SpecialFolder : uint32_t
{
    SpecialFolder_AppData = 0,      // $XDG_CONFIG_HOME, else $HOME/.config
    SpecialFolder_LocalAppData = 1, // $XDG_DATA_HOME, else $HOME/.local/share
    SpecialFolder_Documents = 2,    // $XDG_DOCUMENTS_DIR, else $HOME/Documents
    SpecialFolder_Current = 3,      // "C:" + the process's current directory
    // Any other kind: $XDG_DESKTOP_DIR, else $HOME/Desktop.
};

// Appends the folder of a kind (created when missing, except the current directory); false
// when it cannot be found.
bool getSpecialFolder(uint32_t kind, String& out);

// Checks a relative path below a root: valid UTF-8 without NUL, no leading separator or drive,
// no ".." segment.
bool isConfinedSubPath(const char* text, uint32_t length);

} // namespace km
