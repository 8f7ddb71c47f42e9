#include "Engine/Network/Socket/SocketStartup.h"

#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace km
{
namespace
{

TEST(SocketStartup, DefaultsAndOptions)
{
    ::setenv("USERNAME", "ada", 1);
    ::unsetenv("USERDOMAIN");
    CommandLine::reset();
    CommandLine defaults;
    initSockets();
    EXPECT_STREQ(socketHostOptions().host.c_str(), "127.0.0.1");
    EXPECT_STREQ(socketHostOptions().hostUser.c_str(), "ada");
    EXPECT_STREQ(socketHostOptions().hostUserDomain.c_str(), "");
    EXPECT_STREQ(socketHostOptions().instanceName.c_str(), "");
    EXPECT_FALSE(socketHostOptions().secure);

    const char* args[] = {"game", "-host",         "10.0.0.2", "-hostUser",
                          "bob",  "-instanceName", "i1",       "-secure"};
    CommandLine::reset();
    CommandLine line(8, args);
    initSockets();
    EXPECT_STREQ(socketHostOptions().host.c_str(), "10.0.0.2");
    EXPECT_STREQ(socketHostOptions().hostUser.c_str(), "bob");
    EXPECT_STREQ(socketHostOptions().instanceName.c_str(), "i1");
    EXPECT_TRUE(socketHostOptions().secure);
    EXPECT_STREQ(coreSettings().Host, "10.0.0.2");
    EXPECT_STREQ(coreSettings().HostUser, "bob");
    CommandLine::reset();
}

} // namespace
} // namespace km
