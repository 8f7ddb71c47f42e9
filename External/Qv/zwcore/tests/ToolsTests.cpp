#include "External/Qv/zwcore/BulkLoader.h"
#include "External/Qv/zwcore/FileCopier.h"
#include "External/Qv/zwcore/MemMapDeviceDriver.h"
#include "External/Qv/zwcore/Utilities.h"
#include "TestSupport.h"

#include "Platform/System/System.h"

#include <filesystem>
#include <fstream>

using namespace zw::core::filesystem;
using ZwTest::ManagerTest;

namespace
{

std::string makeScratch()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto path = std::filesystem::temp_directory_path() /
                      ("zwt_" + std::to_string(Platform::currentProcessId()) + "_" + info->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct MemCopier final : PageCopier
{
    void copy(void* destination, const void* source, uint32_t bytes) override
    {
        std::memcpy(destination, source, bytes);
        ++copies;
    }
    int copies = 0;
};

// An independent FNV-1 over the lower-cased path with '/' read as '\'.
uint32_t referenceHash(const std::string& path)
{
    uint32_t h = 2166136261u;
    for (char c : path)
    {
        if (c == '/')
            c = '\\';
        h = h * 16777619u ^ uint8_t(std::tolower(uint8_t(c)));
    }
    return h;
}

class ToolsTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        dir = makeScratch();
        drive = "C:" + dir;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        ManagerTest::TearDown();
    }
    std::string dir;   // host path
    std::string drive; // the same through the drive device
};

} // namespace

TEST_F(ToolsTest, PathsAndDirectories)
{
    char out[kMaxPathText];
    EXPECT_STREQ(directoryPart("a/b\\c.txt", out), "a/b\\");
    EXPECT_STREQ(fileNamePart("a/b\\c.txt"), "c.txt");
    EXPECT_STREQ(fileNamePart("plain"), "plain");
    EXPECT_STREQ(directoryPart("plain", out), "");

    EXPECT_TRUE(ensureDirectory((drive + "/a/b/file.txt").c_str(), EnsureParents));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/a/b/file.txt"));
    EXPECT_TRUE(ensureDirectory((drive + "/x/y/z").c_str(), EnsureParents));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/x/y/z"));
    EXPECT_TRUE(directoryExists((drive + "/x").c_str()));

    writeText(dir + "/a/b/file.txt", "data");
    std::filesystem::create_directories(dir + "/outside");
    writeText(dir + "/outside/keep.txt", "keep");
    std::filesystem::create_directory_symlink(dir + "/outside", dir + "/a/link");
    EXPECT_FALSE(removeDirectoryPath((drive + "/a").c_str(), RemoveRecursive)); // holds files
    EXPECT_TRUE(std::filesystem::exists(dir + "/a/b/file.txt"));
    EXPECT_TRUE(removeDirectoryPath((drive + "/a").c_str(), RemoveRecursive | RemoveFiles));
    EXPECT_FALSE(std::filesystem::exists(dir + "/a"));
    EXPECT_EQ(readText(dir + "/outside/keep.txt"), "keep"); // the link was not followed

    Finder finder((drive + "/x").c_str(), "*");
    ASSERT_TRUE(finder.found());
    EXPECT_STREQ(finder.getName(), "y");
    EXPECT_EQ(finder.getAttributes(), uint32_t(DirEntry::Directory));
    char full[kMaxPathText];
    EXPECT_EQ(std::string(finder.getFullPath(full)), drive + "/x/y");
    EXPECT_FALSE(finder.next());
    EXPECT_EQ(finder.getName(), nullptr);
}

TEST_F(ToolsTest, FilesVersionMarkersAndValidation)
{
    EXPECT_TRUE(writeVersionFile(drive.c_str(), 7));
    const std::string marker = drive + "/7.ver";
    EXPECT_EQ(readText(dir + "/7.ver"), marker);
    EXPECT_TRUE(versionFileExists(drive.c_str(), 7));
    EXPECT_FALSE(versionFileExists(drive.c_str(), 8));
    EXPECT_EQ(getFileSize(marker.c_str()), marker.size());
    uint64_t media = 1, size = 0;
    EXPECT_TRUE(getFileInfo(marker.c_str(), &media, &size));
    EXPECT_EQ(media, 0u);
    EXPECT_EQ(size, marker.size());

    EXPECT_EQ(writeFile((drive + "/w.bin").c_str(), "hello", 5), Request::kStatusDone);
    EXPECT_EQ(readText(dir + "/w.bin"), "hello");
    EXPECT_TRUE(renameFile((drive + "/w.bin").c_str(), (drive + "/v.bin").c_str()));
    EXPECT_TRUE(fileExists((drive + "/v.bin").c_str()));
    EXPECT_TRUE(removeFile((drive + "/v.bin").c_str()));
    EXPECT_FALSE(fileExists((drive + "/v.bin").c_str()));
    EXPECT_EQ(writeFile((drive + "/none/w.bin").c_str(), "x", 1), Request::kStatusOpenFailed);

    writeText(dir + "/good.bin", "content");
    writeText(dir + "/empty.bin", "");
    const char* onlyGood[] = {"good.bin", "missing.bin", nullptr};
    EXPECT_TRUE(validateFiles(drive.c_str(), onlyGood));
    const char* withEmpty[] = {"good.bin", "empty.bin", nullptr};
    EXPECT_FALSE(validateFiles(drive.c_str(), withEmpty));
    EXPECT_FALSE(std::filesystem::exists(dir + "/empty.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/good.bin"));
    EXPECT_TRUE(validateFiles(drive.c_str(), nullptr));
}

TEST_F(ToolsTest, ShortWritesAreFailures)
{
    // A device whose writes stop short: writeFile must not answer success.
    struct ShortDriver final : DeviceDriver
    {
        ShortDriver() { addPrefix("short:"); }
        DriverHandle open(const char*, uint32_t) override { return 1; }
        void close(DriverHandle) override {}
        uint32_t read(DriverHandle, void*, uint32_t) override { return 0; }
        uint32_t write(DriverHandle, const void*, uint32_t size) override { return size / 2; }
        uint64_t seek(DriverHandle, uint64_t p) override { return p; }
        uint64_t getSize(DriverHandle) override { return 0; }
    };
    ShortDriver* driver = new ShortDriver;
    Device* device = manager->addDevice(driver, 0);
    EXPECT_NE(writeFile("short:f", "abcdef", 6), Request::kStatusDone);
    manager->removeDevice(device);
    delete driver;
}

TEST_F(ToolsTest, Win32FileStream)
{
    Win32FileStream stream;
    EXPECT_EQ(stream.open((drive + "/s.bin").c_str(), OpenExisting), -1);
    ASSERT_EQ(stream.open((drive + "/s.bin").c_str(), kOpenWrite), 0);
    EXPECT_EQ(stream.write("0123456789", 10), 10u);
    EXPECT_EQ(stream.seek(2, 1), 0);
    EXPECT_EQ(stream.tell(), 2u);
    char text[4] = {};
    EXPECT_EQ(stream.read(text, 3), 3u);
    EXPECT_STREQ(text, "234");
    EXPECT_EQ(stream.seek(0, 9), -1);
    EXPECT_EQ(stream.getSize(), 10u);
    EXPECT_EQ(stream.getBytesMoved(), 13u);
    stream.close();
}

TEST_F(ToolsTest, MemoryMappedDriver)
{
    EXPECT_EQ(memMapPathHash("memmap:Data/A.BIN"), memMapPathHash("memmap:data\\a.bin"));
    EXPECT_EQ(memMapPathHash("memmap:Data/A.BIN"), referenceHash("memmap:Data/A.BIN"));
    EXPECT_EQ(memMapPathHash(""), 2166136261u);

    ZwTest::CountingAllocator foreign;
    MemCopier copier;
    MemMapDeviceDriverParams params;
    params.foreignAllocator = &foreign;
    params.copier = &copier;
    params.pageSize = 4096;
    {
        MemMapDeviceDriver driver(params);
        ASSERT_TRUE(driver.isValid());
        EXPECT_EQ(driver.open("memmap:a", kOpenRead), 0u); // no such file
        DriverHandle h = driver.open("memmap:a", kOpenWrite);
        ASSERT_NE(h, 0u);
        std::vector<uint8_t> data(5000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 3);
        EXPECT_EQ(driver.write(h, data.data(), 5000), 5000u);
        EXPECT_EQ(foreign.live.load(), 1); // one 8192-byte pool
        EXPECT_EQ(driver.getFreePageCount(), 0u);

        // A read across the page boundary.
        driver.seek(h, 4090);
        uint8_t out[100];
        EXPECT_EQ(driver.read(h, out, 100), 100u);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 100),
                  std::vector<uint8_t>(data.begin() + 4090, data.begin() + 4190));

        // A shorter rewrite gives its second page back.
        driver.seek(h, 0);
        EXPECT_EQ(driver.write(h, data.data(), 100), 100u);
        EXPECT_EQ(driver.getSize(h), 100u);
        EXPECT_EQ(driver.getFreePageCount(), 1u);

        // A seek past the end and a write zero-fill the gap.
        driver.seek(h, 110);
        const uint8_t one = 0xAB;
        EXPECT_EQ(driver.write(h, &one, 1), 1u);
        EXPECT_EQ(driver.getSize(h), 111u);
        driver.seek(h, 100);
        uint8_t gap[11];
        EXPECT_EQ(driver.read(h, gap, 11), 11u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(gap[i], 0) << i;
        EXPECT_EQ(gap[10], 0xAB);

        // Creating what exists fails; truncating needs write access and an existing file.
        EXPECT_EQ(driver.open("memmap:A", OpenCreateNew | OpenReadWrite), 0u);
        EXPECT_EQ(driver.open("memmap:b", OpenTruncate | OpenReadWrite), 0u);
        EXPECT_EQ(driver.open("memmap:a", OpenTruncate), 0u);
        // A file with an open handle is neither removed nor replaced.
        EXPECT_FALSE(driver.remove("memmap:a"));
        driver.close(h);
        DriverHandle readOnly = driver.open("memmap:a", kOpenRead);
        EXPECT_EQ(driver.write(readOnly, &one, 1), 0u); // no write access
        driver.close(readOnly);
        EXPECT_TRUE(driver.rename("memmap:a", "memmap:c"));
        EXPECT_TRUE(driver.remove("memmap:C"));
        EXPECT_FALSE(driver.remove("memmap:c"));
        EXPECT_EQ(driver.getFreePageCount(), 2u);
        EXPECT_EQ(driver.releaseUnusedStorage(), 8192u);
        EXPECT_EQ(foreign.live.load(), 0);
    }
    EXPECT_EQ(foreign.live.load(), 0);
}

TEST_F(ToolsTest, ReleasingStorageMovesPagesOutOfThePoolItFrees)
{
    ZwTest::CountingAllocator foreign;
    MemCopier copier;
    MemMapDeviceDriverParams params{&foreign, &copier, 4096};
    MemMapDeviceDriver driver(params);
    // Pools of 8, 4 and 2 pages: three files written in turn, each needing a new pool.
    auto fill = [&](const char* path, uint32_t pages, uint8_t value)
    {
        DriverHandle h = driver.open(path, kOpenWrite);
        std::vector<uint8_t> bytes(size_t(pages) * 4096, value);
        driver.write(h, bytes.data(), uint32_t(bytes.size()));
        driver.close(h);
    };
    fill("memmap:eight", 8, 1);
    fill("memmap:four", 4, 2);
    fill("memmap:two", 2, 3);
    EXPECT_EQ(driver.getPoolCount(), 3u);
    // Free 5 pages: 3 of the eight-page file (shrinking it) and the two-page file.
    DriverHandle h = driver.open("memmap:eight", OpenReadWrite);
    std::vector<uint8_t> five(5 * 4096, 1);
    driver.write(h, five.data(), uint32_t(five.size()));
    driver.close(h);
    EXPECT_TRUE(driver.remove("memmap:two"));
    EXPECT_EQ(driver.getFreePageCount(), 5u);
    EXPECT_EQ(driver.releaseUnusedStorage(), 4u * 4096);
    EXPECT_EQ(driver.getPoolCount(), 2u);
    EXPECT_EQ(driver.getFreePageCount(), 1u);
    // The moved file still reads its contents.
    h = driver.open("memmap:four", kOpenRead);
    std::vector<uint8_t> back(4 * 4096);
    EXPECT_EQ(driver.read(h, back.data(), uint32_t(back.size())), back.size());
    EXPECT_EQ(back, std::vector<uint8_t>(4 * 4096, 2));
    driver.close(h);
    EXPECT_TRUE(driver.reset());
    EXPECT_EQ(driver.getFileCount(), 0u);
    EXPECT_EQ(driver.getPoolCount(), 0u);
    EXPECT_EQ(foreign.live.load(), 0);
}

TEST_F(ToolsTest, MemoryMappedFilesThroughRequests)
{
    ZwTest::CountingAllocator foreign;
    MemCopier copier;
    MemMapDeviceDriverParams params{&foreign, &copier, 1024};
    auto* driver = new MemMapDeviceDriver(params);
    Device* device = manager->addDevice(driver, 0);
    EXPECT_EQ(writeFile("memmap:Saves/Slot1.dat", "racing", 6), Request::kStatusDone);
    EXPECT_EQ(getFileSize("memmap:saves\\slot1.DAT"), 6u);
    manager->removeDevice(device);
    delete driver;
    EXPECT_EQ(foreign.live.load(), 0);
}

namespace
{
std::vector<std::pair<uint64_t, uint64_t>> s_progress;
std::vector<std::string> s_copied;
std::vector<int32_t> s_errors;
std::atomic<bool> s_finished{false};
} // namespace

TEST_F(ToolsTest, FileCopierCopiesThroughTemporaryNames)
{
    char temporary[kMaxPathText];
    ASSERT_TRUE(FileCopier::makeTemporaryName("D:/out/level.big", temporary));
    EXPECT_STREQ(temporary, "D:/out/level.tmp");
    ASSERT_TRUE(FileCopier::makeTemporaryName("D:/out.old/level.big", temporary));
    EXPECT_STREQ(temporary, "D:/out.old/level.tmp"); // a dotted folder stays whole
    ASSERT_TRUE(FileCopier::makeTemporaryName("D:/out/noext", temporary));
    EXPECT_STREQ(temporary, "D:/out/noext.tmp");

    std::filesystem::create_directories(dir + "/src");
    std::string big(100000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    writeText(dir + "/src/big.bin", big);
    writeText(dir + "/src/empty.bin", "");
    writeText(dir + "/src/skip.bin", "skip");
    const std::string source = drive + "/src";
    const std::string destination = drive + "/dst.d/inner";

    FileCopierParams params;
    params.chunkSize = 65536;
    params.filter = [](const char* from, const char*)
    { return std::strstr(from, "skip") == nullptr; };
    params.progress = [](const char*, const char*, uint64_t bytes, uint64_t total)
    { s_progress.emplace_back(bytes, total); };
    params.copied = [](const char*, const char* to) { s_copied.push_back(fileNamePart(to)); };
    params.error = [](const char*, const char*, int32_t code) { s_errors.push_back(code); };
    params.finished = [] { s_finished = true; };
    s_progress.clear();
    s_copied.clear();
    s_errors.clear();
    s_finished = false;
    {
        FileCopier copier(params);
        const char* names[] = {"big.bin", "empty.bin", "skip.bin", "missing.bin", nullptr};
        ASSERT_NE(copier.start(names, source.c_str(), destination.c_str()), nullptr);
        copier.waitUntilDone();
        // The finished function follows the done signal on the copier's thread.
        for (int i = 0; i < 5000 && !s_finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(copier.getTotal(), 100000u);
    }
    EXPECT_EQ(readText(dir + "/dst.d/inner/big.bin"), big);
    EXPECT_TRUE(std::filesystem::exists(dir + "/dst.d/inner/empty.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/dst.d/inner/skip.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/dst.d/inner/big.tmp"));
    EXPECT_EQ(s_progress, (std::vector<std::pair<uint64_t, uint64_t>>{
                              {0, 0}, {65536, 65536}, {34464, 100000}}));
    EXPECT_EQ(s_copied, (std::vector<std::string>{"big.bin", "empty.bin"}));
    EXPECT_EQ(s_errors, std::vector<int32_t>{0}); // the missing source
    EXPECT_TRUE(s_finished);

    // A name part of 256 characters is refused with code 2 and touches nothing.
    s_errors.clear();
    FileCopier copier(params);
    const std::string longName = std::string(256, 'n');
    EXPECT_FALSE(
        copier.copyFile((source + "/" + longName).c_str(), (drive + "/x/" + longName).c_str()));
    EXPECT_EQ(s_errors, std::vector<int32_t>{2});
}

TEST_F(ToolsTest, FileCopierStopsAndPausesFromAnotherThread)
{
    std::filesystem::create_directories(dir + "/src");
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
    {
        names.push_back("f" + std::to_string(i) + ".bin");
        writeText(dir + "/src/" + names.back(), std::string(300000, char('a' + i)));
    }
    std::vector<const char*> list;
    for (const std::string& name : names)
        list.push_back(name.c_str());
    list.push_back(nullptr);
    const std::string source = drive + "/src";
    const std::string destination = drive + "/dst";
    FileCopierParams params;
    params.chunkSize = 4096;
    params.filter = [](const char*, const char*) { return true; };
    s_finished = false;
    params.finished = [] { s_finished = true; };
    FileCopier copier(params);
    ASSERT_NE(copier.start(list.data(), source.c_str(), destination.c_str()), nullptr);
    std::thread other(
        [&]
        {
            EXPECT_FALSE(copier.pause());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            copier.resume();
            copier.stop();
        });
    other.join();
    EXPECT_FALSE(s_finished);
    // No temporary file is left behind by the copy that was stopped.
    if (std::filesystem::exists(dir + "/dst"))
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/dst"))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

TEST_F(ToolsTest, BulkLoaderBoundsFilesInFlight)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i)
    {
        paths.push_back(drive + "/b" + std::to_string(i) + ".bin");
        writeText(dir + "/b" + std::to_string(i) + ".bin", std::string(1000, char('0' + i)));
    }
    writeText(dir + "/big.bin", std::string(10000, 'z'));
    ZwTest::CountingAllocator buffers;
    {
        BulkLoadDescriptor descriptors[3];
        for (int i = 0; i < 3; ++i)
            descriptors[i].path = paths[i].c_str();
        descriptors[1].openFlags = OpenUnbuffered;
        descriptors[2].alignment = 3;
        BulkLoader loader;
        ASSERT_TRUE(loader.start(descriptors, 3, BulkLoader::PadBuffers, &buffers, 5));
        EXPECT_EQ(loader.getSlotsStarted(), 3u);
        EXPECT_TRUE(loader.wait());
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(descriptors[i].done);
            EXPECT_EQ(descriptors[i].size, 1000u);
            ASSERT_NE(descriptors[i].buffer, nullptr);
            EXPECT_EQ(static_cast<char*>(descriptors[i].buffer)[999], char('0' + i));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(descriptors[i].buffer) % 4, 0u);
        }
        loader.release();
        for (auto& d : descriptors)
            buffers.Free(d.buffer, 0);
    }
    EXPECT_EQ(buffers.live.load(), 0);

    // A caller's buffer smaller than the file gets what fits; the full size is reported.
    std::vector<char> small(4096);
    const std::string bigPath = drive + "/big.bin";
    const std::string missing = drive + "/missing.bin";
    BulkLoadDescriptor two[2];
    two[0].path = bigPath.c_str();
    two[0].buffer = small.data();
    two[0].size = small.size();
    two[1].path = missing.c_str();
    BulkLoader loader;
    ASSERT_TRUE(loader.start(two, 2, 0, &buffers, 1));
    EXPECT_EQ(loader.getSlotsStarted(), 1u);
    EXPECT_TRUE(loader.wait()); // the failed open still counts towards the end
    EXPECT_TRUE(two[0].done);
    EXPECT_EQ(two[0].size, 10000u);
    EXPECT_EQ(small[4095], 'z');
    EXPECT_FALSE(two[1].done);
}

TEST_F(ToolsTest, BulkLoaderBufferSizesAndMediaOrder)
{
    // A driver that reports a media position per file and logs opens in order.
    struct MediaDriver final : DeviceDriver
    {
        MediaDriver() { addPrefix("disc:"); }
        DriverHandle open(const char* path, uint32_t) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            opens.push_back(path);
            return uintptr_t(path[5] - '0' + 1);
        }
        void close(DriverHandle) override {}
        uint32_t read(DriverHandle, void* buffer, uint32_t size) override
        {
            std::memset(buffer, 'd', size < 1000 ? size : 1000);
            return size < 1000 ? size : 1000;
        }
        uint64_t seek(DriverHandle, uint64_t p) override { return p; }
        uint64_t getSize(DriverHandle) override { return 1000; }
        uint64_t getMediaPosition(DriverHandle handle) override { return 1000 - handle * 100; }
        std::mutex mutex;
        std::vector<std::string> opens;
    };
    MediaDriver* driver = new MediaDriver;
    Device* device = manager->addDevice(driver, 0);
    struct SizeRecorder final : Qv::Allocator::ICoreAllocator
    {
        void* Alloc(size_t size, const char* name, uint32_t flags, uint32_t, uint32_t) override
        {
            return Alloc(size, name, flags);
        }
        void* Alloc(size_t size, const char*, uint32_t) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            sizes.push_back(size);
            ++live;
            return std::malloc(size);
        }
        void Free(void* block, size_t) override
        {
            if (block)
            {
                --live;
                std::free(block);
            }
        }
        std::mutex mutex;
        std::vector<size_t> sizes;
        std::atomic<int> live{0};
    } buffers;
    {
        BulkLoadDescriptor d[3];
        d[0].path = "disc:0";
        d[1].path = "disc:1";
        d[2].path = "disc:2";
        d[2].openFlags = OpenUnbuffered;
        BulkLoader loader;
        ASSERT_TRUE(
            loader.start(d, 3, BulkLoader::PadBuffers | BulkLoader::MediaOrder, &buffers, 1));
        EXPECT_TRUE(loader.wait());
        EXPECT_EQ(driver->opens.size(), 6u); // measured, then loaded
        EXPECT_EQ(std::vector<std::string>(driver->opens.begin() + 3, driver->opens.end()),
                  (std::vector<std::string>{"disc:2", "disc:1", "disc:0"}));
        EXPECT_EQ(buffers.live.load(), 3);
        // Padded by 20 bytes; the unbuffered file rounded up to whole sectors.
        EXPECT_EQ(buffers.sizes, (std::vector<size_t>{1024, 1020, 1020}));
        for (auto& descriptor : d)
            buffers.Free(descriptor.buffer, 0);
    }
    manager->removeDevice(device);
    delete driver;
}
