#include "External/Qv/QvIO/FileStream.h"
#include "External/Qv/QvIO/StreamBuffer.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace Qv::IO;

namespace
{

class ScratchDir
{
public:
    ScratchDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("qvio_" + std::to_string(Platform::currentProcessId()) + "_" + info->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(QvIOFileStream, Dispositions)
{
    ScratchDir dir;
    const std::string path = dir.file("a.bin");
    struct Case
    {
        CreationDisposition creation;
        bool exists;
        bool opens;
        std::string after; // contents after opening, "-" when no file
    };
    const Case cases[] = {
        {CreateNew, false, true, ""},       {CreateNew, true, false, "old"},
        {CreateAlways, true, true, ""},     {CreateAlways, false, true, ""},
        {OpenExisting, false, false, "-"},  {OpenExisting, true, true, "old"},
        {OpenAlways, false, true, ""},      {OpenAlways, true, true, "old"},
        {TruncateExisting, true, true, ""}, {TruncateExisting, false, false, "-"},
        {CreationDefault, false, true, ""}, {CreationDisposition(42), false, false, "-"},
    };
    for (const Case& c : cases)
    {
        std::filesystem::remove(path);
        if (c.exists)
            writeFile(path, "old");
        FileStream stream(path.c_str());
        EXPECT_EQ(stream.Open(AccessRead | AccessWrite, c.creation, ShareRead), c.opens)
            << c.creation << " exists " << c.exists;
        stream.Close();
        if (c.after == "-")
            EXPECT_FALSE(std::filesystem::exists(path)) << c.creation;
        else
            EXPECT_EQ(readFile(path), c.after) << c.creation;
    }
}

TEST(QvIOFileStream, StatesAndErrors)
{
    ScratchDir dir;
    FileStream never;
    EXPECT_EQ(never.GetState(), -2);
    EXPECT_EQ(never.GetAccessFlags(), 0u);

    FileStream missing(dir.file("missing.bin").c_str());
    EXPECT_FALSE(missing.Open(AccessRead, OpenExisting));
    EXPECT_EQ(missing.GetState(), 2); // file not found
    EXPECT_FALSE(missing.Open(0, OpenAlways));

    const std::string path = dir.file("b.bin");
    FileStream stream(path.c_str());
    ASSERT_TRUE(stream.Open(AccessWrite, CreateAlways));
    EXPECT_TRUE(stream.Open(AccessRead, OpenExisting)); // already open: flags stay
    EXPECT_EQ(stream.GetAccessFlags(), uint32_t(AccessWrite));
    EXPECT_EQ(stream.GetState(), 0);
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(stream.GetState(), -2);
    uint8_t byte;
    EXPECT_EQ(stream.Read(&byte, 1), 0xFFFFFFFFu);
    EXPECT_FALSE(stream.Write(&byte, 1));
    EXPECT_EQ(stream.GetPosition(), -1);
}

TEST(QvIOFileStream, ReadWriteSizeAndPosition)
{
    ScratchDir dir;
    const std::string path = dir.file("c.bin");
    FileStream stream(path.c_str());
    ASSERT_TRUE(stream.Open(AccessRead | AccessWrite, CreateAlways));
    std::string bytes(100, 'x');
    EXPECT_TRUE(stream.Write(bytes.data(), 100));
    EXPECT_EQ(stream.GetSize(), 100u);
    EXPECT_TRUE(stream.SetPosition(10));
    EXPECT_EQ(stream.GetAvailable(), 90u);
    EXPECT_EQ(stream.GetPosition(PositionEnd), -90);
    EXPECT_TRUE(stream.SetSize(50));
    EXPECT_EQ(stream.GetPosition(), 10); // the position is kept
    EXPECT_EQ(stream.GetSize(), 50u);
    char out[100];
    EXPECT_EQ(stream.Read(out, 100), 40u);
    EXPECT_EQ(stream.Read(out, 100), 0u);
    EXPECT_TRUE(stream.SetPosition(-5, PositionEnd));
    EXPECT_EQ(stream.GetPosition(), 45);
    EXPECT_TRUE(stream.Flush());
}

TEST(QvIOFileStream, SizeIsCachedOnlyWithoutWriters)
{
    ScratchDir dir;
    const std::string path = dir.file("d.bin");
    writeFile(path, "0123456789");
    FileStream reader(path.c_str());
    ASSERT_TRUE(reader.Open(AccessRead, OpenExisting, ShareRead));
    FileStream writer(path.c_str());
    ASSERT_TRUE(writer.Open(AccessRead | AccessWrite, OpenExisting, ShareRead | ShareWrite));
    EXPECT_EQ(reader.GetSize(), 10u);
    EXPECT_EQ(writer.GetSize(), 10u);
    writeFile(path, "0123456789abcdef");
    EXPECT_EQ(reader.GetSize(), 10u); // cached: no second query
    EXPECT_EQ(writer.GetSize(), 16u);

    FileStream shared(path.c_str());
    ASSERT_TRUE(shared.Open(AccessRead, OpenExisting, ShareRead | ShareWrite));
    EXPECT_EQ(shared.GetSize(), 16u);
    writeFile(path, "01");
    EXPECT_EQ(shared.GetSize(), 2u);
}

TEST(QvIOFileStream, PathsInBothWidths)
{
    ScratchDir dir;
    const std::string path = dir.file("Caf\xC3\xA9.txt");
    FileStream stream(path.c_str());
    char16_t wide[FileStream::kMaxPath];
    const uint32_t units = stream.GetPath(wide, FileStream::kMaxPath);
    EXPECT_EQ(units, uint32_t(path.size() - 1)); // one character took two bytes
    EXPECT_EQ(stream.GetPath(static_cast<char*>(nullptr), 0), uint32_t(path.size()));
    char narrow[FileStream::kMaxPath * 3];
    EXPECT_EQ(stream.GetPath(narrow, sizeof(narrow)), uint32_t(path.size()));
    EXPECT_EQ(std::string(narrow), path);
    char16_t cut[4];
    EXPECT_EQ(stream.GetPath(cut, 4), units);
    EXPECT_EQ(cut[3], 0);

    // Case-insensitive fallback, backslashes and the drive prefix all reach the same file.
    ASSERT_TRUE(stream.Open(AccessWrite, CreateAlways));
    stream.Close();
    std::string variant = "C:" + dir.file("CAF\xC3\xA9.TXT");
    for (char& c : variant)
        if (c == '/')
            c = '\\';
    FileStream other(variant.c_str());
    EXPECT_TRUE(other.Open(AccessRead, OpenExisting));

    // A path too long for the path field is refused, never cut to another name.
    FileStream tooLong(std::string(300, 'a').c_str());
    EXPECT_FALSE(tooLong.Open(AccessRead | AccessWrite, CreateAlways));
    EXPECT_EQ(tooLong.GetState(), 206);
}

TEST(QvIOFileStream, BufferedFileWritesLandInOrder)
{
    ScratchDir dir;
    const std::string path = dir.file("memory.csv");
    FileStream* file = new FileStream(path.c_str());
    ASSERT_TRUE(file->Open(AccessWrite, CreateAlways, ShareRead));
    uint8_t memory[4096];
    {
        StreamBuffer buffer(StreamBuffer::kBufferSizeUnchanged, StreamBuffer::kBufferSizeUnchanged);
        buffer.SetBuffers(nullptr, 0, memory, sizeof(memory));
        buffer.SetStream(file);
        std::string expected;
        for (int i = 0; i < 1000; ++i)
        {
            const std::string line = std::to_string(i) + ",row\n";
            EXPECT_TRUE(WriteLine(&buffer, line.c_str(), int32_t(line.size() - 1), LineEndAuto));
            expected += line;
        }
        EXPECT_TRUE(buffer.SetStream(nullptr)); // flushes and releases the file
        EXPECT_EQ(readFile(path), expected);
    }
}
