// Installed content packages: one folder per package below the install's "Update" folder, each
// with a text manifest "package.mft". The manager scans the folders, reads each manifest,
// picks the authoritative package (the newest of those met by the first scan; of equal versions
// the first met stays) and keeps the list of packages to mount, highest mount order first.
//
// Manifest lines: a key word up to the first blank, then the value to the end of the line;
// lines end in CR, LF or CR LF; empty key words and lines beginning with "#" are ignored; a key
// word names the first key (in table order) that begins with it, letter case ignored; unknown
// key words are ignored; one refused value makes the whole manifest invalid.
//
// Packages come only from real folders directly below the "Update" folder (symbolic links are
// not followed), and their names must be plain folder names that do not shadow the engine's own
// mounts, since each package is mounted at "/" + its name. The "Signature" line is accepted but
// not checked: nothing here verifies a package's origin.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/FileSystem/ContentPackageManager.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstddef>
#include <cstdint>

namespace km
{

enum PackageFlags : uint8_t
{
    PackageFlag_Authoritative = 0x1,
    PackageFlag_Executable = 0x2,
    PackageFlag_MountOrder = 0x4,
    PackageFlag_HdContent = 0x8,
};

enum PackageLocation : uint32_t
{
    PackageLocation_Unset = 0,
    PackageLocation_Hdd = 1,
    PackageLocation_Mu = 2,
};

// The manifest record (the first 84 bytes of a package entry).
struct PackageManifest
{
    static constexpr uint32_t kMaxText = 32;
    static constexpr uint32_t kMaxNumber = 63;
    static constexpr uint32_t kMaxWord = 16;

    uint32_t version = 0;
    uint32_t requireVersion = 0;
    uint32_t mountOrder = 0;
    uint32_t location = PackageLocation_Unset;
    uint8_t flags = 0;
    char executable[kMaxText + 1] = {};
    char name[kMaxText + 1] = {};
};
static_assert(sizeof(PackageManifest) == 84, "the manifest record is 84 bytes");

// Clears the record and parses a whole manifest text; false when a value was refused.
bool parsePackageManifest(const char* text, size_t length, PackageManifest& out);
// One line (without its line end); false when its value is refused.
bool parsePackageManifestLine(const char* line, size_t length, PackageManifest& record);
// Reads "package.mft" at the host path through a 4,096-byte buffer; false when it cannot be
// opened or read, or a value was refused.
bool readPackageManifest(const char* path, PackageManifest& out);
// Whether a package name may become a mount point: a non-empty plain folder name (no
// separators, not "." or "..") that is none of the engine's own mount names.
bool isSafePackageName(const char* name);

class UpdatePackageListener
{
public:
    virtual ~UpdatePackageListener() = default;
    virtual void notice(bool first, bool second) = 0;
};

class UpdatePackageManager : public ContentPackageManager
{
public:
    // The base folder is dataDirectory (ending in a separator) + folder + "/".
    UpdatePackageManager(const char* dataDirectory, const char* folder = "Update");
    ~UpdatePackageManager() override;
    UpdatePackageManager(const UpdatePackageManager&) = delete;
    UpdatePackageManager& operator=(const UpdatePackageManager&) = delete;

    virtual bool setListener(UpdatePackageListener* listener);
    virtual void clearListener();
    // Answers true: the scan runs when asked (scan), not in the background.
    bool isReady(int32_t, bool) override { return true; }
    // The authoritative package's version, 0 without one.
    virtual uint32_t authoritativeVersion();
    virtual int32_t pendingOperation() { return -1; }
    virtual void poll() {}
    // Writes "us" (cut to size with its terminator) and answers its length.
    virtual uint32_t regionCode(char* buffer, uint32_t size);
    // Scans the package folders and resolves the mount list; answers true.
    virtual bool scan(uint32_t, uint32_t);
    virtual void setFlags(uint8_t flags) { m_flags = flags; }
    // The package at a position of the mount list; false past its end.
    bool getMountedPackage(uint32_t position, MountedPackage& out) override;
    virtual uint32_t pendingCount() { return 0; }

    // Adds a package found in a folder (directory path ending in a separator); what a scan does
    // for each valid manifest.
    void addPackage(const char* directory, const PackageManifest& manifest);
    void resolveMountList();

    const char* baseDirectory() const { return m_base.c_str(); }
    uint32_t packageCount() const { return uint32_t(m_packages.size()); }
    uint32_t mountCount();
    uint8_t flags() const { return m_flags; }

private:
    struct Package
    {
        PackageManifest manifest;
        String directory;
        uint32_t generation = 0;
        uint8_t state = 0; // bit 1: superseded
    };
    static constexpr uint8_t kSuperseded = 0x2;

    bool qualifies(uint32_t index) const;

    String m_base;
    bool m_firstScan = false;
    uint32_t m_generation = 0;
    qvstl::vector<Package> m_packages;
    int32_t m_authoritative = -1;
    qvstl::vector<uint32_t> m_mountList;
    UpdatePackageListener* m_listener = nullptr;
    bool m_noticeRaised[2] = {false, false};
    uint8_t m_flags = 0;
    CriticalSection m_lock;
};

// A manager over installFolder + folderName, scanned once (the process start-up's factory).
ContentPackageManager* createUpdatePackageManager(const char* installFolder,
                                                  const char* folderName);

} // namespace km
