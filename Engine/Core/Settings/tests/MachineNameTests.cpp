// The cached machine name and the text kept for each query answer.
#include "Engine/Core/Settings/MachineName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/utsname.h>

using namespace km;

TEST(MachineName, KeptTextForQueryAnswers)
{
    struct Case
    {
        const char* queried;
        const char* kept;
    };
    const Case cases[] = {
        {"racebox", "racebox"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},  // 15 characters fit
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"}, // 16 are cut to 15
        {"a-very-long-host.example.org", "a-very-long-hos"},
        {"", "WIN32UNKNOWN"},
        {nullptr, "WIN32UNKNOWN"},
    };
    for (const Case& c : cases)
    {
        char out[kMachineNameLength + 1];
        std::memset(out, 'x', sizeof(out));
        makeMachineName(c.queried, out);
        EXPECT_STREQ(out, c.kept) << (c.queried ? c.queried : "(null)");
    }
}

TEST(MachineName, MatchesTheSystemNodeName)
{
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    std::string expected =
        names.nodename[0] ? std::string(names.nodename).substr(0, 15) : std::string("WIN32UNKNOWN");
    EXPECT_EQ(std::string(getMachineName()), expected);
    EXPECT_EQ(getMachineName(), getMachineName()); // cached: the same text every time
}
