// Page ranges from configuration texts, checked through the system layer's region queries.
#include "Engine/Core/Memory/Linear/PageAllocation.h"

#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace km;

namespace
{

size_t committedSize(void* pages)
{
    Platform::VmRegionInfo info{};
    if (!Platform::vmQuery(pages, info) || info.state != Platform::VmState::Committed)
        return 0;
    return info.allocationSize;
}

} // namespace

TEST(AllocatePages, TheSizeTextOfTheCompanion)
{
    char text[kPageRequestTextSize];
    formatPageRequest(text, 131072, 4096);
    EXPECT_STREQ(text, "size=131072, pagesize=4096");
    formatPageRequest(text, 0, 0);
    EXPECT_STREQ(text, "size=0, pagesize=0");
}

TEST(AllocatePages, CommitsTheRequestedSize)
{
    struct Case
    {
        const char* text;
        size_t reserved; // 0: refused
    };
    const Case cases[] = {
        {"size=131072, pagesize=4096", 131072},
        {"size=100000", 131072},
        {"pagesize=4096, size=64k", 65536},
        {"  size = 2M ", 2097152},
        {"size=0, pagesize=4096", 0},
        {"pagesize=4096", 0},
        {"", 0},
        {"size=-4096", 0},
        {"size=4294967296", 0},
        {"size=banana", 0},
        {"size", 0},
    };
    for (const Case& c : cases)
    {
        void* pages = allocatePages(c.text);
        if (c.reserved == 0)
        {
            EXPECT_EQ(pages, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(pages, nullptr) << c.text;
        EXPECT_EQ(committedSize(pages), c.reserved) << c.text;
        std::memset(pages, 0x11, c.reserved);
        EXPECT_TRUE(releasePages(pages));
    }
    EXPECT_EQ(allocatePages(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_FALSE(releasePages(nullptr));
}

TEST(AllocatePages, TheCompanionTakesSizeAndPageSize)
{
    void* pages = allocatePages(65536u * 3, 4096u);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(committedSize(pages), 65536u * 3);
    static_cast<uint8_t*>(pages)[65536 * 3 - 1] = 1;
    EXPECT_TRUE(releasePages(pages));
    // Sizes a "%d" cannot carry are refused.
    EXPECT_EQ(allocatePages(0x80000000u, 4096u), nullptr);
    EXPECT_EQ(allocatePages(0u, 4096u), nullptr);
}

TEST(AllocatePages, WritesFuzzSeeds)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path("fuzz-corpus") / "AllocatePagesFuzz";
    std::error_code error;
    fs::create_directories(dir, error);
    ASSERT_FALSE(error) << error.message();
    const char* seeds[] = {"size=131072, pagesize=4096",
                           "pagesize=4096, size=64k",
                           "size=-1",
                           "size=0x10000",
                           "size = 2M , pagesize = 65536",
                           "size"};
    int n = 0;
    for (const char* seed : seeds)
    {
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out << seed;
        ASSERT_TRUE(out.good());
    }
}
