// Host name texts and the look-up of "localhost" (answered from the hosts file, no traffic).
#include "Platform/System/HostName.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(HostName, WhichTextsAreNames)
{
    const std::string longest(253, 'a');
    const struct
    {
        const char* text;
        bool name;
    } cases[] = {
        {"localhost", true},
        {"game-server.example", true},
        {"a1.b2", true},
        {"1.2.3.4", false},
        {"1.2.3", false},
        {"", false},
        {nullptr, false},
        {"bad name", false},
        {"a/b", false},
        {"host:80", false},
        {"\xc3\xa9t\xc3\xa9", false},
        {longest.c_str(), true},
        {"x%00y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::isHostNameText(c.text), c.name) << (c.text ? c.text : "(null)");
    EXPECT_FALSE(Platform::isHostNameText((longest + "a").c_str()));
}

TEST(HostName, LocalhostResolvesToALoopbackAddress)
{
    uint8_t ip[4] = {0, 0, 0, 0};
    ASSERT_TRUE(Platform::resolveHostIpv4("localhost", ip));
    EXPECT_EQ(ip[0], 127);
    uint8_t untouched[4] = {9, 9, 9, 9};
    EXPECT_FALSE(Platform::resolveHostIpv4("1.2.3", untouched));
    EXPECT_FALSE(Platform::resolveHostIpv4("bad name", untouched));
    EXPECT_EQ(untouched[0], 9);
    EXPECT_EQ(untouched[3], 9);
}

} // namespace
