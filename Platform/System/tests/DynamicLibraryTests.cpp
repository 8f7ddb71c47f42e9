#include "Platform/System/DynamicLibrary.h"
#include "Platform/System/FileReadAt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

TEST(DynamicLibrary, OpenFindClose)
{
    Platform::LibraryHandle m = Platform::openLibrary("libm.so.6");
    ASSERT_NE(m, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(Platform::findLibrarySymbol(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(Platform::findLibrarySymbol(m, "no_such_symbol_here"), nullptr);
    EXPECT_TRUE(Platform::closeLibrary(m));
}

TEST(DynamicLibrary, MissingIsAnAnswer)
{
    EXPECT_EQ(Platform::openLibrary("Engine.BuildInfo_Win32_retail_dll.dll"), nullptr);
    EXPECT_EQ(Platform::openLibrary(""), nullptr);
    EXPECT_EQ(Platform::openLibrary(nullptr), nullptr);
    EXPECT_EQ(Platform::findLibrarySymbol(nullptr, "cos"), nullptr);
    EXPECT_FALSE(Platform::closeLibrary(nullptr));
}

TEST(FileReadAt, ReadsRegionsWithoutMovingThePosition)
{
    char path[] = "/tmp/km_readat_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string content = "abcdefghijklmnop";
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    ASSERT_EQ(lseek(fd, 2, SEEK_SET), 2);
    char out[8] = {};
    EXPECT_EQ(Platform::fileReadAt(fd, out, 4, 10), 4);
    EXPECT_EQ(std::string(out, 4), "klmn");
    EXPECT_EQ(Platform::fileReadAt(fd, out, 8, 12), 4); // short at the end
    EXPECT_EQ(Platform::fileReadAt(fd, out, 1, 100), 0);
    EXPECT_EQ(Platform::fileReadAt(fd, out, 1, -1), -1);
    EXPECT_EQ(Platform::fileReadAt(-1, out, 1, 0), -1);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
    close(fd);
    unlink(path);
}
