// The file-system start-up: the mounts it makes, the initial file system, content packages as
// data roots and search directories, and its two failure texts.
#include "Engine/Core/Settings/Runtime/FileSystemStartup.h"

#include "Engine/Core/FileSystem/ScrambledFile.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/FileSystem/UpdatePackageManager.h"
#include "Engine/Core/FileSystem/tests/ContentFixtures.h"
#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"

using namespace km;
using namespace km::testing;

namespace
{

// Super-bundle names as the layout tables give them: the platform directory, then the name.
std::string superBundleName(const char* name)
{
    const char* platform = getPlatformName();
    return std::string(platform ? platform : "Win32") + "/" + name;
}

// The virtual path of a bundle named below the platform folder.
std::string bundlePath(const char* name)
{
    String out;
    makeBundlePath(name, out);
    return out.c_str();
}

Bytes initialFileSystem(const std::vector<std::pair<std::string, std::string>>& files)
{
    DbObjectBuilder list;
    for (const auto& [name, payload] : files)
    {
        DbObjectBuilder file;
        file.appendString("name", name.c_str());
        file.appendBlob("payload", payload.data(), uint32_t(payload.size()));
        DbObjectBuilder element;
        element.appendChild("$file", file);
        list.appendChild(nullptr, element);
    }
    return bytesOf(list.finishArray());
}

class Startup : public ::testing::Test
{
protected:
    Startup() : m_root(m_data.path("")), m_native(m_root.c_str()), m_nativeRoot(m_root.c_str())
    {
        const char* args[] = {"kelmor"};
        CommandLine::reset();
        CommandLine::append(1, args);
        const std::string globals = superBundleName("Globals");
        m_data.write("Data/layout.toc", layoutBytes({{globals, false, false}}));
        m_data.write("Data/" + globals + ".toc",
                     tocBytes(false, {{bundlePath("g").substr(9), 0, 4}}, {}));
        m_data.write("Data/" + globals + ".sb", bytesOf("GLOB"));
    }
    ~Startup() override
    {
        CommandLine::reset();
        coreSettings().UseStorageServer = false;
    }

    std::string read(const std::string& path) { return read(path.c_str()); }
    std::string read(const char* path)
    {
        const Bytes bytes = readAll(m_data.vfs().openFile(path));
        return std::string(bytes.begin(), bytes.end());
    }
    void package(const std::string& folder, const std::string& manifest)
    {
        m_data.write("Update/" + folder + "/package.mft", bytesOf(manifest));
    }

    NativeData m_data;
    std::string m_root;
    NativeFileSystem m_native;
    NativeFileSystem m_nativeRoot;
};

TEST_F(Startup, MountsTheNameSpaceAndFillsDataFromTheInitialFileSystem)
{
    m_data.write("Data/initfs_Win32",
                 initialFileSystem({{"Scripts/Game/Startup.lua", "print('hi')"},
                                    {"readme.txt", "data"},
                                    {"../escape.txt", "no"},
                                    {"Scripts/../../up.txt", "no"},
                                    {"/abs.txt", "no"}}));
    {
        FileSystemStartup startup(m_data.vfs(), &m_native, &m_nativeRoot, nullptr);
        ASSERT_TRUE(startup.initFileSystem());
        EXPECT_EQ(read("/data/Scripts/Game/Startup.lua"), "print('hi')");
        EXPECT_EQ(read("/data/readme.txt"), "data");
        EXPECT_FALSE(m_data.vfs().exists("/data/escape.txt"));
        EXPECT_FALSE(m_data.vfs().exists("/escape.txt"));
        EXPECT_FALSE(m_data.vfs().exists("/data/up.txt"));
        EXPECT_FALSE(m_data.vfs().exists("/data/abs.txt"));
        EXPECT_EQ(read("/fs/" + superBundleName("Globals") + ".sb"), "GLOB");
        EXPECT_EQ(read("/native_root/Data/" + superBundleName("Globals") + ".sb"), "GLOB");
        EXPECT_EQ(read(bundlePath("g")), "GLOB"); // "Globals" is mounted at once
        EXPECT_EQ(getSuperBundleManager(), startup.superBundleManager());
        EXPECT_TRUE(superBundleMount("Globals", 0, 0));
        superBundleUnmount("Globals");
        EXPECT_TRUE(startup.superBundleManager()->isMounted("Globals"));
        EXPECT_EQ(superBundleChunkOwnerValue(guidOf(1)), 2u);
        EXPECT_NE(m_data.vfs().getFileSystem("/local/x"), m_data.vfs().getFileSystem("/data/x"));
    }
    EXPECT_NE(dynamic_cast<NullSuperBundleManager*>(getSuperBundleManager()), nullptr);
}

TEST_F(Startup, NamesRegisteredBeforeTheStoreAreHandedOn)
{
    m_data.write("Data/initfs_Win32", initialFileSystem({}));
    ASSERT_NE(dynamic_cast<NullSuperBundleManager*>(getSuperBundleManager()), nullptr);
    registerSuperBundleName("Loc/French");
    FileSystemStartup startup(m_data.vfs(), &m_native, &m_nativeRoot, nullptr);
    ASSERT_TRUE(startup.initFileSystem());
    EXPECT_TRUE(startup.superBundleManager()->hasSuperBundleName("loc/french"));
    registerSuperBundleName("Loc/German"); // now the store's own
    EXPECT_TRUE(startup.superBundleManager()->hasSuperBundleName("Loc/German"));
}

TEST_F(Startup, TheTwoFailureTextsGoToStandardOutput)
{
    {
        FileSystemStartup startup(m_data.vfs(), &m_native, &m_nativeRoot, nullptr);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(startup.initFileSystem());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Failed to open /fs/initfs_Win32\n");
    }
    m_data.write("Data/initfs_Win32", bytesOf("\x07garbage"));
    {
        FileSystemStartup startup(m_data.vfs(), &m_native, &m_nativeRoot, nullptr);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(startup.initFileSystem());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Failed to read from /fs/initfs_Win32\n");
    }
}

TEST_F(Startup, AScrambledInitialFileSystemAndStorageServerScripts)
{
    const Bytes plain = initialFileSystem({{"Scripts/a.lua", "return 1"}});
    Array<uint8_t> scrambled;
    scrambleFile(plain.data(), plain.size(), 99, scrambled);
    ASSERT_EQ(scrambled.size(), plain.size() + kScrambledHeaderSize);
    m_data.write("Data/initfs_Win32", Bytes(scrambled.data(), scrambled.data() + scrambled.size()));
    coreSettings().UseStorageServer = true;
    FileSystemStartup startup(m_data.vfs(), &m_native, &m_nativeRoot, nullptr);
    ASSERT_TRUE(startup.initFileSystem());
    EXPECT_EQ(read("/local/a.lua"), "return 1");
}

TEST_F(Startup, TheSuperOptionNamesTheLayoutAndTheLocalFolder)
{
    m_data.write("Data/custom.toc", layoutBytes({{superBundleName("Other"), false, false}}));
    m_data.write("Data/initfs_Win32", initialFileSystem({}));
    m_data.write("Local/note.txt", bytesOf("local"));
    const std::string super = m_root + "/Local/custom.toc";
    const char* args[] = {"-super", super.c_str()};
    CommandLine::append(2, args);
    FileSystemStartup startup(m_data.vfs(), &m_native, &m_nativeRoot, nullptr);
    ASSERT_TRUE(startup.initFileSystem());
    // The layout name is the option's whole value below "/native_data/Data/".
    EXPECT_EQ(startup.superBundleManager()->dataRootCount(), 0u);
    EXPECT_EQ(read("/local/note.txt"), "local");
}

TEST_F(Startup, PackagesBecomeReadOnlyDataRootsAndSearchDirectories)
{
    package("main", "Name Main\nAuthoritative\nVersion 2\n");
    package("extra", "Name Extra\nMountOrder 4\n");
    const std::string globals = superBundleName("Globals");
    m_data.write("Update/main/Data/layout.toc", layoutBytes({{globals, true, false}}));
    m_data.write("Update/main/Data/initfs_Win32", initialFileSystem({{"from.txt", "package"}}));
    m_data.write("Update/main/Data/" + globals + ".toc",
                 tocBytes(false, {{bundlePath("p").substr(9), 0, 3}}, {}));
    m_data.write("Update/main/Data/" + globals + ".sb", bytesOf("PKG"));
    m_data.write("Data/initfs_Win32", initialFileSystem({{"from.txt", "base"}}));
    UpdatePackageManager packages((m_root + "/").c_str());
    ASSERT_TRUE(packages.scan(0, 0));
    FileSystemStartup startup(m_data.vfs(), &m_native, &m_nativeRoot, &packages);
    ASSERT_TRUE(startup.initFileSystem());
    EXPECT_EQ(read("/data/from.txt"), "package");
    SuperBundleManagerImpl& manager = *startup.superBundleManager();
    ASSERT_EQ(manager.dataRootCount(), 2u);
    EXPECT_STREQ(manager.dataRootDirectory(0), "/Main/Data/");
    EXPECT_STREQ(manager.dataRootDirectory(1), "/native_data/Data/");
    EXPECT_STREQ(manager.searchDirectory(1, 0), "/Extra/Data/");
    EXPECT_EQ(read(bundlePath("p")), "PKG");
    EXPECT_EQ(read(bundlePath("g")), "GLOB");
    // Package folders are mounted read-only.
    EXPECT_EQ(m_data.vfs().open(kBcfWriteFile, "/Main/Data/new.txt"), nullptr);
    EXPECT_EQ(startup.mountedPackageCount(), 2u);

    package("late", "Name Late\nMountOrder 1\n");
    packages.scan(0, 0);
    startup.mountNewPackages();
    startup.mountNewPackages();
    EXPECT_EQ(startup.mountedPackageCount(), 3u);
    EXPECT_STREQ(manager.searchDirectory(1, 1), "/Late/Data/");
    EXPECT_EQ(manager.searchDirectoryCount(1), 2u);
}

} // namespace
