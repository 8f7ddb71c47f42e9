// Content packages: manifest lines, length limits, scans of package folders, the authoritative
// package and the mount order.
#include "Engine/Core/FileSystem/UpdatePackageManager.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace km;
namespace fs = std::filesystem;

namespace
{

bool parse(const std::string& text, PackageManifest& out)
{
    return parsePackageManifest(text.data(), text.size(), out);
}

TEST(PackageManifest, KeysByPrefixIgnoringCaseCommentsAndLineEnds)
{
    PackageManifest m;
    ASSERT_TRUE(parse("# comment\r\n\r\nname Patch1\nVERS 12\rrequirever 3\r\n"
                      "mount 7\nExecutable game.exe\nloc HDD\nFlag hdcontent\n"
                      "Authoritative\nSignature abc\nUnknownKey whatever\n",
                      m));
    EXPECT_STREQ(m.name, "Patch1");
    EXPECT_EQ(m.version, 12u);
    EXPECT_EQ(m.requireVersion, 3u);
    EXPECT_EQ(m.mountOrder, 7u);
    EXPECT_STREQ(m.executable, "game.exe");
    EXPECT_EQ(m.location, uint32_t(PackageLocation_Hdd));
    EXPECT_EQ(m.flags, PackageFlag_Authoritative | PackageFlag_Executable | PackageFlag_MountOrder |
                           PackageFlag_HdContent);
    // "R" is the first letter of "RequireVersion" only; "V" of "Version" (table order).
    ASSERT_TRUE(parse("V 4\nR 2\n", m));
    EXPECT_EQ(m.version, 4u);
    EXPECT_EQ(m.requireVersion, 2u);
    EXPECT_EQ(m.flags, 0u); // a new record clears the flags
}

TEST(PackageManifest, RefusedValuesInvalidateTheManifest)
{
    const std::string name32(32, 'n'), name33(33, 'n'), digits63(63, '1'), digits64(64, '1');
    const struct
    {
        std::string text;
        bool valid;
    } cases[] = {
        {"Name " + name32, true},        {"Name " + name33, false},
        {"Executable " + name33, false}, {"Version " + digits63, true},
        {"Version " + digits64, false},  {"Location mu", true},
        {"Location disc", false},        {"Location " + std::string(17, 'h'), false},
        {"Flag hdcontent", true},        {"Flag HDCONTENT", false},
        {"Flag other", false},           {"Signature " + name33 + name33, true},
    };
    for (const auto& c : cases)
    {
        PackageManifest m;
        EXPECT_EQ(parse(c.text + "\n", m), c.valid) << c.text;
    }
}

TEST(PackageManifest, SafeNames)
{
    for (const char* name : {"Patch1", "dlc-2", "Xpack.01"})
        EXPECT_TRUE(isSafePackageName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "Data", "native_data", "BUNDLES", "c:x"})
        EXPECT_FALSE(isSafePackageName(name)) << name;
}

class Packages : public ::testing::Test
{
protected:
    Packages()
    {
        m_root = fs::temp_directory_path() /
                 ("km_packages_" + std::to_string(Platform::currentProcessId()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Update");
    }
    ~Packages() override { fs::remove_all(m_root); }

    void package(const std::string& folder, const std::string& manifest)
    {
        fs::create_directories(m_root / "Update" / folder);
        std::ofstream(m_root / "Update" / folder / "package.mft") << manifest;
    }
    std::string dataDirectory() const { return m_root.string() + "/"; }

    std::vector<std::string> mountedNames(UpdatePackageManager& manager)
    {
        std::vector<std::string> names;
        MountedPackage out;
        for (uint32_t i = 0; manager.getMountedPackage(i, out); ++i)
            names.push_back(out.name.c_str());
        return names;
    }

    fs::path m_root;
};

TEST_F(Packages, FilesLongerThanTheReadBufferReadAsTheirText)
{
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "# padding line " + std::to_string(i) + "\r\n";
    text += "Name Big\nMountOrder 3\nVersion 12";
    ASSERT_GT(text.size(), 8192u);
    package("big", text);
    PackageManifest fromFile, fromText;
    ASSERT_TRUE(readPackageManifest((m_root / "Update/big/package.mft").c_str(), fromFile));
    ASSERT_TRUE(parse(text, fromText));
    EXPECT_STREQ(fromFile.name, "Big");
    EXPECT_EQ(fromFile.mountOrder, 3u);
    EXPECT_EQ(fromFile.version, 12u);
    EXPECT_STREQ(fromFile.name, fromText.name);
    EXPECT_EQ(fromFile.mountOrder, fromText.mountOrder);
    EXPECT_EQ(fromFile.version, fromText.version);
    EXPECT_EQ(fromFile.flags, fromText.flags);
    EXPECT_FALSE(readPackageManifest((m_root / "Update/none/package.mft").c_str(), fromFile));
}

TEST_F(Packages, MountOrderDecidesAndPackagesWithoutItAreNotAdded)
{
    package("a", "Name One\nMountOrder 1\n");
    package("b", "Name Nine\nMountOrder 9\n");
    package("c", "Name Five\nMountOrder 5\nFlag hdcontent\n");
    package("d", "Name NoOrder\n");
    package("e", "Name Bad\nMountOrder 3\nLocation moon\n");
    package("f", "Name data\nMountOrder 4\n"); // would shadow "/data"
    UpdatePackageManager manager(dataDirectory().c_str());
    ASSERT_TRUE(manager.scan(0, 0));
    EXPECT_EQ(mountedNames(manager), (std::vector<std::string>{"Nine", "Five", "One"}));
    MountedPackage out;
    ASSERT_TRUE(manager.getMountedPackage(1, out));
    EXPECT_EQ(out.hdContent, 1);
    EXPECT_EQ(std::string(out.directory.c_str()), m_root.string() + "/Update/c/");
    EXPECT_EQ(manager.authoritativeVersion(), 0u);
    char region[3];
    EXPECT_EQ(manager.regionCode(region, sizeof(region)), 2u);
    EXPECT_STREQ(region, "us");
}

TEST_F(Packages, TheNewestAuthoritativePackageWinsAndRequireVersionFollowsIt)
{
    package("a", "Name Old\nAuthoritative\nVersion 3\n");
    package("b", "Name New\nAuthoritative\nVersion 7\n");
    package("c", "Name Same\nAuthoritative\nVersion 7\n");
    package("d", "Name Needs5\nMountOrder 1\nRequireVersion 5\n");
    package("e", "Name Needs9\nMountOrder 1\nRequireVersion 9\n");
    UpdatePackageManager manager(dataDirectory().c_str());
    manager.scan(0, 0);
    EXPECT_EQ(manager.authoritativeVersion(), 7u);
    EXPECT_EQ(mountedNames(manager), (std::vector<std::string>{"Needs5", "New"}));
}

TEST_F(Packages, TheStartUpFactoryScansAtOnce)
{
    package("a", "Name Ready\nMountOrder 1\n");
    ContentPackageManager* manager = createUpdatePackageManager(dataDirectory().c_str(), "Update");
    EXPECT_TRUE(manager->isReady(-1, false));
    MountedPackage out;
    ASSERT_TRUE(manager->getMountedPackage(0, out));
    EXPECT_STREQ(out.name.c_str(), "Ready");
    EXPECT_FALSE(manager->getMountedPackage(1, out));
    delete manager;
    NullContentPackageManager none(dataDirectory().c_str(), "Update");
    EXPECT_FALSE(none.getMountedPackage(0, out));
}

TEST_F(Packages, RequireVersionWithoutAnAuthoritativePackageDoesNotQualify)
{
    package("a", "Name Needs5\nMountOrder 1\nRequireVersion 5\n");
    package("b", "Name Free\nMountOrder 1\n");
    UpdatePackageManager manager(dataDirectory().c_str());
    manager.scan(0, 0);
    EXPECT_EQ(mountedNames(manager), (std::vector<std::string>{"Free"}));
}

TEST_F(Packages, LaterScansAddNewPackagesOnlyAndSymbolicLinksAreNotFollowed)
{
    package("a", "Name First\nMountOrder 2\n");
    const fs::path outside = m_root / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "package.mft") << "Name Linked\nMountOrder 8\n";
    fs::create_directory_symlink(outside, m_root / "Update" / "link");
    UpdatePackageManager manager(dataDirectory().c_str());
    manager.scan(0, 0);
    EXPECT_EQ(mountedNames(manager), (std::vector<std::string>{"First"}));
    package("b", "Name Second\nMountOrder 1\n");
    package("c", "Name LateAuthority\nAuthoritative\nVersion 50\n");
    manager.scan(0, 0);
    EXPECT_EQ(mountedNames(manager), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(manager.authoritativeVersion(), 0u);
    EXPECT_EQ(manager.packageCount(), 3u);
}

} // namespace
