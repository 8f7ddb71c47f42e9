#include "Platform/System/MachineInfo.h"
#include "Platform/System/PatternMatch.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace
{

TEST(MachineInfo, UserNameMatchesPasswordDatabase)
{
    char name[256];
    ASSERT_TRUE(Platform::queryUserName(name, sizeof(name)));
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(name, entry->pw_name);
    char tiny[3];
    Platform::queryUserName(tiny, sizeof(tiny));
    EXPECT_EQ(std::string(tiny), std::string(entry->pw_name).substr(0, 2));
}

TEST(MachineInfo, CpuInfoAndMemory)
{
    EXPECT_EQ(Platform::parseCpuInfoMhz("model name\t: x\ncpu MHz\t\t: 3400.012\ncpu MHz : 1"),
              3400u);
    EXPECT_EQ(Platform::parseCpuInfoMhz("cpu MHz\t\t: nonsense\n"), 0u);
    EXPECT_EQ(Platform::parseCpuInfoMhz(""), 0u);
    uint64_t total = 0;
    uint64_t available = 0;
    Platform::queryPhysicalMemory(total, available);
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
    uint32_t packages = 0;
    uint32_t cores = 0;
    if (Platform::queryProcessorTopology(packages, cores))
    {
        EXPECT_GE(packages, 1u);
        EXPECT_GE(cores, packages);
    }
}

TEST(PatternMatch, WildcardsFoldCaseAndCrossSeparators)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool fold;
        bool match;
    } cases[] = {
        {"*.lua", "a.lua", true, true},       {"*.LUA", "sub/b.lua", true, true},
        {"*.LUA", "sub/b.lua", false, false}, {"*.lua", "x.lua.bak", true, false},
        {"a\\b", "a\\b", true, true},         {"?.lua", "ab.lua", true, false},
        {"[ab]*", "B1", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::matchWildcard(c.pattern, c.text, c.fold), c.match) << c.pattern;
    EXPECT_FALSE(Platform::matchWildcard(nullptr, "a", true));
}

TEST(PatternMatch, FullPathAgreesWithRealpath)
{
    char ours[PATH_MAX];
    char theirs[PATH_MAX];
    ASSERT_TRUE(Platform::fullPath(".", ours, sizeof(ours)));
    ASSERT_NE(::realpath(".", theirs), nullptr);
    EXPECT_STREQ(ours, theirs);
    EXPECT_FALSE(Platform::fullPath("/no/such/path/here", ours, sizeof(ours)));
    char small[2];
    EXPECT_FALSE(Platform::fullPath("/tmp", small, sizeof(small)));
}

} // namespace
