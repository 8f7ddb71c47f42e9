// The memory file system: case-insensitive nodes, write semantics, listings and counted content.
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/Stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace km;

namespace
{

FileSystemPath view(const std::string& text)
{
    FileSystemPath p;
    p.text = text.c_str();
    p.length = uint32_t(text.size());
    return p;
}

void put(MemoryFileSystem& fs, const std::string& path, const std::string& text,
         uint32_t flags = kBcfWriteFile)
{
    std::unique_ptr<Stream> s(fs.open(flags, view(path)));
    ASSERT_TRUE(s) << path;
    ASSERT_EQ(s->write(text.data(), text.size()), 0);
}

std::string get(MemoryFileSystem& fs, const std::string& path)
{
    std::unique_ptr<Stream> s(fs.open(kBcfReadFile, view(path)));
    if (!s)
        return "<null>";
    std::string out(s->remaining(), '\0');
    EXPECT_EQ(s->read(out.data(), out.size()), 0);
    return out;
}

} // namespace

TEST(MemoryFileSystem, NamesIgnoreCaseAndWritesStartEmpty)
{
    MemoryFileSystem fs(&g_defaultAllocator);
    EXPECT_EQ(fs.attributes(), 0u);
    put(fs, "Dir/File.txt", "hello");
    EXPECT_EQ(get(fs, "dir/FILE.TXT"), "hello");
    EXPECT_TRUE(fs.createDirectory(view("DIR")));
    EXPECT_TRUE(fs.createDirectory(view("dir/file.txt"))); // an existing file counts
    for (uint32_t flags : {uint32_t(kBcfWriteFile), uint32_t(kBcfWriteFile | BcfDontOverwrite),
                           uint32_t(kBcfWriteFile | BcfDontOverwrite | BcfAppend)})
    {
        put(fs, "dir/file.txt", "0123456789");
        put(fs, "dir/file.txt", "ab", flags);
        EXPECT_EQ(get(fs, "dir/file.txt"), "ab") << flags;
    }
    FileInfo info;
    ASSERT_TRUE(fs.getInfo(view("dir/file.txt"), info));
    EXPECT_EQ(info.size, 2u);
    EXPECT_EQ(info.flags, 0);
    EXPECT_GT(info.time, 116444736000000000ull);
    EXPECT_EQ(info.time % 10000000, 0u);
    ASSERT_TRUE(fs.getInfo(view(""), info));
    EXPECT_EQ(info.flags, FileInfo_Directory);
}

TEST(MemoryFileSystem, NeverWrittenReadsEmptyAndDirectoriesDoNotOpen)
{
    MemoryFileSystem fs(&g_defaultAllocator);
    EXPECT_TRUE(fs.createDirectory(view("a/b")));
    EXPECT_EQ(get(fs, "a/b"), "<null>");
    EXPECT_EQ(fs.open(kBcfWriteFile, view("a/b")), nullptr);
    EXPECT_EQ(get(fs, "missing"), "<null>");
    delete fs.open(kBcfWriteFile, view("a/b/empty"));
    EXPECT_EQ(get(fs, "a/b/empty"), "");
    // A file is not a directory: nothing is created below it.
    EXPECT_EQ(fs.open(kBcfWriteFile, view("a/b/empty/x")), nullptr);
    EXPECT_EQ(fs.open(kBcfWriteFile, view("a/../x")), nullptr);
}

TEST(MemoryFileSystem, SetInfoRemoveAndListing)
{
    MemoryFileSystem fs(&g_defaultAllocator);
    put(fs, "d/f", "x");
    put(fs, "d/a-long-name", "yy");
    FileInfo info;
    info.time = 42;
    info.flags = FileInfo_ReadOnly;
    for (uint32_t mask : {1u, 3u, 5u, 7u})
        EXPECT_FALSE(fs.setInfo(view("d/f"), info, mask)) << mask;
    FileInfo now;
    ASSERT_TRUE(fs.getInfo(view("d/f"), now));
    EXPECT_NE(now.time, 42u);
    EXPECT_TRUE(fs.setInfo(view("d/f"), info, FileInfoChange_Time | FileInfoChange_ReadOnly));
    ASSERT_TRUE(fs.getInfo(view("d/f"), now));
    EXPECT_EQ(now.time, 42u);
    EXPECT_EQ(now.flags, FileInfo_ReadOnly);
    EXPECT_EQ(fs.open(kBcfWriteFile, view("d/f")), nullptr); // read-only

    std::unique_ptr<DirectoryIterator> it(fs.openDirectory(view("D")));
    ASSERT_TRUE(it);
    char name[5];
    std::vector<std::pair<std::string, uint8_t>> listed;
    while (it->next(name, sizeof(name), info))
        listed.emplace_back(name, info.flags);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, uint8_t>>{{"a-lo", 0},
                                                                    {"f", FileInfo_ReadOnly}}));
    std::unique_ptr<DirectoryIterator> file(fs.openDirectory(view("d/f")));
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->next(name, sizeof(name), info));

    EXPECT_FALSE(fs.remove(view("d"))); // not empty
    EXPECT_FALSE(fs.remove(view("")));  // the root stays
    EXPECT_FALSE(fs.remove(view("/")));
    EXPECT_TRUE(fs.remove(view("d/f")));
    EXPECT_TRUE(fs.remove(view("d/a-long-name")));
    EXPECT_TRUE(fs.remove(view("d")));
    EXPECT_FALSE(fs.getInfo(view("d"), info));
    EXPECT_FALSE(fs.rename(view("x"), view("y")));
    uint64_t size;
    EXPECT_FALSE(fs.getSize(view("x"), size));
}

TEST(MemoryFileSystem, OnlyTheFirst32SegmentsCount)
{
    MemoryFileSystem fs(&g_defaultAllocator);
    std::string first32;
    for (int i = 0; i < 32; ++i)
        first32 += "s" + std::to_string(i) + "/";
    first32.pop_back();
    put(fs, first32, "deep");
    std::string path40 = first32;
    for (int i = 32; i < 40; ++i)
        path40 += "/t" + std::to_string(i);
    EXPECT_EQ(get(fs, path40), "deep");
}

TEST(MemoryFileSystem, ReadersKeepTheContentTheyOpened)
{
    MemoryFileSystem fs(&g_defaultAllocator);
    put(fs, "f", std::string(1000, 'a'));
    std::unique_ptr<Stream> reader(fs.open(kBcfReadFile, view("f")));
    ASSERT_TRUE(reader);
    // A write empties the file and grows it far; the reader still sees what it opened.
    put(fs, "f", std::string(100000, 'b'));
    std::string out(1000, '\0');
    EXPECT_EQ(reader->read(out.data(), out.size()), 0);
    EXPECT_EQ(out, std::string(1000, 'a'));
    EXPECT_EQ(get(fs, "f"), std::string(100000, 'b'));
    // Removing the file leaves an open reader its bytes.
    std::unique_ptr<Stream> last(fs.open(kBcfReadFile, view("f")));
    EXPECT_TRUE(fs.remove(view("f")));
    std::string tail(10, '\0');
    EXPECT_EQ(last->read(tail.data(), 10), 0);
    EXPECT_EQ(tail, std::string(10, 'b'));
    // A reader opened while a writer is open reads what was written so far.
    std::unique_ptr<Stream> writer(fs.open(kBcfWriteFile, view("g")));
    ASSERT_EQ(writer->write("abc", 3), 0);
    std::unique_ptr<Stream> snapshot(fs.open(kBcfReadFile, view("g")));
    ASSERT_EQ(writer->write(std::string(5000, 'z').data(), 5000), 0);
    EXPECT_EQ(snapshot->remaining(), 3u);
    char three[3];
    EXPECT_EQ(snapshot->read(three, 3), 0);
    EXPECT_EQ(std::string(three, 3), "abc");
}
