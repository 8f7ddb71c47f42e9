#include "Engine/Core/FileSystem/NativeFileStream.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/BufferedStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace km;

namespace
{

class ScratchDir
{
public:
    ScratchDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("km_vfs_" + std::to_string(Platform::currentProcessId()) + "_" +
                  info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    std::string root() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string readAll(Stream& s)
{
    std::string out(s.remaining(), '\0');
    EXPECT_EQ(s.read(out.data(), out.size()), 0);
    return out;
}

// A file system that serves one in-memory file, optionally as a range of a larger block.
class RangeFileSystem : public FileSystem
{
public:
    bool openFile(uint32_t, const char* path, MountedFile& out) override
    {
        lastPath = path;
        out.stream = new MemoryInBuffer(block.data(), block.size(), "range");
        out.hasRange = withRange;
        out.offset = 4;
        out.length = 3;
        return true;
    }
    bool getFileInfo(const char* path, FileInfo& info, uint32_t) override
    {
        lastPath = path;
        info = FileInfo{block.size(), 0, 0};
        return true;
    }

    std::string block = "0123456789";
    bool withRange = true;
    std::string lastPath;
};

} // namespace

TEST(VirtualFileSystem, ReadOpenIsBufferedWithAWholeBlock)
{
    ScratchDir dir;
    writeText(dir.file("a.txt"), "hello");
    VirtualFileSystem& vfs = getVirtualFileSystem();
    EXPECT_EQ(&vfs, &getVirtualFileSystem());
    std::unique_ptr<Stream> s(vfs.openFile(dir.file("a.txt").c_str()));
    ASSERT_TRUE(s);
    auto* buffered = dynamic_cast<BufferedInStream*>(s.get());
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(buffered->blockSize(), 65536u);
    EXPECT_NE(dynamic_cast<NativeFileStream*>(buffered->inner()), nullptr);
    EXPECT_NE(s->getHandle(), 0u); // the OS handle of the native stream
    EXPECT_EQ(readAll(*s), "hello");
    EXPECT_EQ(vfs.open(1, dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(vfs.open(1, nullptr), nullptr);
}

TEST(VirtualFileSystem, WrappingByFlags)
{
    ScratchDir dir;
    const std::string path = dir.file("w.bin");
    VirtualFileSystem& vfs = getVirtualFileSystem();
    {
        std::unique_ptr<Stream> s(vfs.open(FileOpen_Write, path.c_str()));
        auto* buffered = dynamic_cast<BufferedOutStream*>(s.get());
        ASSERT_NE(buffered, nullptr);
        EXPECT_EQ(buffered->blockSize(), 65536u);
        EXPECT_EQ(s->write("abc", 3), 0);
    }
    EXPECT_EQ(readText(path), "abc");
    {
        std::unique_ptr<Stream> s(
            vfs.open(FileOpen_Read | FileOpen_Write | FileOpen_OpenExisting, path.c_str()));
        ASSERT_NE(dynamic_cast<NativeFileStream*>(s.get()), nullptr);
        EXPECT_EQ(s->mode(), 7u);
        s->seek(1);
        char c = 0;
        EXPECT_EQ(s->read(&c, 1), 0);
        EXPECT_EQ(c, 'b');
        EXPECT_EQ(s->write("Z", 1), 0);
    }
    EXPECT_EQ(readText(path), "abZ");
    {
        std::unique_ptr<Stream> s(vfs.open(FileOpen_Read | FileOpen_NoBuffering, path.c_str()));
        ASSERT_NE(dynamic_cast<NativeFileStream*>(s.get()), nullptr);
        EXPECT_EQ(s->write("x", 1), -1);
        char out[4];
        EXPECT_EQ(s->read(out, 4), -1); // past the end
    }
}

TEST(VirtualFileSystem, ReplaceOpenExistingAndAtEnd)
{
    ScratchDir dir;
    const std::string path = dir.file("f.txt");
    VirtualFileSystem& vfs = getVirtualFileSystem();
    writeText(path, "123456");
    delete vfs.open(FileOpen_Write, path.c_str());
    EXPECT_EQ(readText(path), ""); // replaced
    writeText(path, "123456");
    {
        std::unique_ptr<Stream> s(vfs.open(FileOpen_Write | FileOpen_OpenExisting, path.c_str()));
        s->write("ab", 2);
    }
    EXPECT_EQ(readText(path), "ab3456");
    {
        std::unique_ptr<Stream> s(vfs.open(FileOpen_Write | FileOpen_OpenExisting | FileOpen_AtEnd |
                                               FileOpen_NoForcedFlush,
                                           path.c_str()));
        s->write("!", 1);
        s->flush();
    }
    EXPECT_EQ(readText(path), "ab3456!");
    {
        // Opening an existing file for writing creates it when missing.
        std::unique_ptr<Stream> s(
            vfs.open(FileOpen_Write | FileOpen_OpenExisting, dir.file("new.txt").c_str()));
        ASSERT_TRUE(s);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("new.txt")));
}

TEST(VirtualFileSystem, SeparatorsAndLetterCase)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("Data/Sub"));
    writeText(dir.file("Data/Sub/File.TXT"), "found");
    VirtualFileSystem& vfs = getVirtualFileSystem();
    std::string path = dir.root() + "\\data\\SUB/file.txt";
    std::unique_ptr<Stream> s(vfs.openFile(path.c_str()));
    ASSERT_TRUE(s);
    EXPECT_EQ(readAll(*s), "found");
    FileInfo info{};
    ASSERT_TRUE(getFileInfo((dir.root() + "/DATA/sub").c_str(), info, 0));
    EXPECT_EQ(info.attributes & FileAttribute_Directory, FileAttribute_Directory);
    ASSERT_TRUE(getFileInfo(path.c_str(), info, 0));
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.attributes, 0);
    EXPECT_FALSE(getFileInfo((dir.root() + "/data/nothing").c_str(), info, 0));
}

TEST(VirtualFileSystem, MountsWithRangesAndRawAccess)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    RangeFileSystem ranged;
    ASSERT_TRUE(vfs.mount("/game/", &ranged, false));
    {
        std::unique_ptr<Stream> s(vfs.openFile("\\GAME\\levels/one.bin"));
        ASSERT_TRUE(s);
        EXPECT_EQ(ranged.lastPath, "levels/one.bin");
        auto* buffered = dynamic_cast<BufferedInStream*>(s.get());
        ASSERT_NE(buffered, nullptr);
        auto* window = dynamic_cast<StreamWindow*>(buffered->inner());
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->offset(), 4u);
        EXPECT_EQ(window->windowSize(), 3u);
        EXPECT_EQ(readAll(*s), "456");
    }
    {
        // Opened for writing: no window.
        std::unique_ptr<Stream> s(vfs.open(FileOpen_Write, "/game/x"));
        auto* buffered = dynamic_cast<BufferedOutStream*>(s.get());
        ASSERT_NE(buffered, nullptr);
        EXPECT_NE(dynamic_cast<MemoryInBuffer*>(buffered->inner()), nullptr);
    }
    // Not a component boundary: the native fallback answers.
    EXPECT_EQ(vfs.openFile("/gamex/none-such-file"), nullptr);

    RangeFileSystem raw;
    raw.withRange = false;
    ASSERT_TRUE(vfs.mount("/game/raw", &raw, true));
    {
        std::unique_ptr<Stream> s(vfs.openFile("/game/raw/a"));
        EXPECT_NE(dynamic_cast<MemoryInBuffer*>(s.get()), nullptr); // longest prefix, raw
        EXPECT_EQ(raw.lastPath, "a");
    }
    FileInfo info{};
    EXPECT_TRUE(vfs.getFileInfo("/game/raw/b", info, 0));
    EXPECT_EQ(info.size, 10u);
    EXPECT_TRUE(vfs.unmount("/game/raw"));
    EXPECT_FALSE(vfs.unmount("/game/raw"));
    {
        std::unique_ptr<Stream> s(vfs.openFile("/game/raw/a"));
        EXPECT_NE(dynamic_cast<BufferedInStream*>(s.get()), nullptr);
        EXPECT_EQ(ranged.lastPath, "raw/a");
    }
    EXPECT_FALSE(vfs.mount("", &raw, false));
    EXPECT_FALSE(vfs.mount("/x", nullptr, false));
}
