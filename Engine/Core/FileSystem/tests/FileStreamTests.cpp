#include "Engine/Core/Stream/tests/StreamTestUtil.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/FileSystem/FileStreams.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Stream/BufferedStreams.h"
#include "Engine/Core/Stream/SegmentedZlibInStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace km;
using streamtest::lcgBytes;
using streamtest::ScratchDir;

namespace
{

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST(FileInStream, OpensReadsAndReportsSize)
{
    ScratchDir dir;
    const auto bytes = lcgBytes(40, 150000);
    writeFile(dir.file("data.bin"), bytes);

    FileInStream in(dir.file("data.bin").c_str());
    ASSERT_TRUE(in.isOpen());
    EXPECT_EQ(in.mode(), 5u);
    EXPECT_EQ(std::string(in.getName()), dir.file("data.bin"));
    EXPECT_NE(in.getHandle(), 0u);
    in.seek(70000);
    EXPECT_EQ(in.size(), 150000u); // the whole size, position kept
    EXPECT_EQ(in.tell(), 70000u);
    std::vector<uint8_t> out(10);
    ASSERT_EQ(in.read(out.data(), 10), 0);
    EXPECT_EQ(out[0], bytes[70000]);
    in.skip(79990);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(in.write(out.data(), 1), -1);
    in.close();
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(in.read(out.data(), 1), -1);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(in.getHandle(), 0u);
}

TEST(FileInStream, FailedOpenLeavesNoFile)
{
    ScratchDir dir;
    FileInStream in;
    EXPECT_FALSE(in.open(dir.file("missing.bin").c_str()));
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(in.tell(), 0u);
    EXPECT_EQ(std::string(in.getName()), dir.file("missing.bin"));
    // A directory is not a file.
    EXPECT_FALSE(in.open(dir.path().string().c_str()));
}

TEST(FileOutBuffer, FlagsOfEachForm)
{
    ScratchDir dir;
    const std::string path = dir.file("out.txt");
    struct Case
    {
        bool plainCreate, keepContents;
        uint32_t flags;
    };
    const Case cases[] = {
        {true, true, 0x2},
        {false, true, 0x00400002},
        {true, false, 0x84000002},
        {false, false, 0x84400002},
    };
    for (const Case& c : cases)
    {
        FileOutBuffer out;
        EXPECT_STREQ(out.getName(), "FileOutBuffer");
        EXPECT_TRUE(out.open(path.c_str(), c.plainCreate, c.keepContents));
        EXPECT_EQ(out.openFlags(), c.flags);
        EXPECT_EQ(std::string(out.getName()), path);
    }
    FileOutBuffer fromString(String(path.c_str()));
    EXPECT_TRUE(fromString.isOpen());
    EXPECT_EQ(fromString.openFlags(), 0x00400002u);
}

TEST(FileOutBuffer, ReplaceOrAppend)
{
    ScratchDir dir;
    const std::string path = dir.file("log.txt");
    {
        FileOutBuffer out(path.c_str(), false, true);
        ASSERT_TRUE(out.isOpen());
        EXPECT_EQ(out.write("first ", 6), 0);
        EXPECT_EQ(out.tell(), 6u);
    }
    {
        // keepContents false: open the existing file and write at its end.
        FileOutBuffer out(path.c_str(), false, false);
        EXPECT_EQ(out.write("second", 6), 0);
        out.flush();
        EXPECT_EQ(readFile(path).size(), 12u);
    }
    EXPECT_EQ(readFile(path),
              (std::vector<uint8_t>{'f', 'i', 'r', 's', 't', ' ', 's', 'e', 'c', 'o', 'n', 'd'}));
    {
        // keepContents true: the file is replaced.
        FileOutBuffer out(path.c_str(), true, true);
        out.write("x", 1);
    }
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{'x'}));
    {
        FileOutBuffer out(path.c_str(), true, true);
        out.write("abcdef", 6);
        out.seek(2);
        out.write("Z", 1);
    }
    EXPECT_EQ(readFile(path), (std::vector<uint8_t>{'a', 'b', 'Z', 'd', 'e', 'f'}));

    FileOutBuffer closed;
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(closed.write("a", 1), -1);
    // Missing parent folders are created; a parent that is a file cannot be.
    EXPECT_FALSE(closed.open((dir.file("log.txt/such/dir/f.txt")).c_str(), true, true));
    FileOutBuffer created;
    EXPECT_TRUE(created.open((dir.file("no/such/dir/f.txt")).c_str(), true, true));
}

TEST(FileQueries, ExistsAndWritable)
{
    ScratchDir dir;
    const std::string file = dir.file("f.bin");
    writeFile(file, {1, 2, 3});
    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_FALSE(fileExists(dir.path().string().c_str()));
    EXPECT_FALSE(fileExists(dir.file("none").c_str()));
    EXPECT_TRUE(isWritablePath(file.c_str()));
    EXPECT_TRUE(isWritablePath(dir.file("none").c_str()));
    EXPECT_FALSE(isWritablePath(dir.path().string().c_str()));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read);
    EXPECT_FALSE(isWritablePath(file.c_str()));
}

TEST(FileInStream, CompressedSegmentsFromAFile)
{
    ScratchDir dir;
    // One segment of 1,000 'k' bytes, then a second header cut short.
    std::vector<uint8_t> raw(1000, 'k');
    uLongf length = compressBound(1000);
    std::vector<uint8_t> packed(length);
    ASSERT_EQ(compress(packed.data(), &length, raw.data(), 1000), Z_OK);
    std::vector<uint8_t> bytes(8 + length + 3, 0);
    const uint8_t header[8] = {0, 0, 3, 0xE8, 0, 0, uint8_t(length >> 8), uint8_t(length)};
    std::copy(header, header + 8, bytes.begin());
    std::copy(packed.begin(), packed.begin() + length, bytes.begin() + 8);
    bytes[8 + length + 2] = 3;
    writeFile(dir.file("seg.bin"), bytes);

    FileInStream in(dir.file("seg.bin").c_str());
    auto stream = std::make_unique<SegmentedZlibInStream>(&in, 2000);
    std::vector<uint8_t> out(1000);
    ASSERT_EQ(stream->read(out.data(), 1000), 0);
    EXPECT_EQ(out, raw);
    EXPECT_EQ(stream->read(out.data(), 1), -1);
}
