#include "Engine/Network/Socket/ServerUrl.h"

#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

namespace km
{
namespace
{

TEST(ServerUrl, DefaultIsRecordedAsOption)
{
    CommandLine::reset();
    CommandLine defaults;
    coreSettings().Host = "127.0.0.1";
    String url;
    getServerUrl(url);
    EXPECT_STREQ(url.c_str(), "http://127.0.0.1:1338/");
    const int32_t n = CommandLine::argumentCount();
    ASSERT_GE(n, 2);
    EXPECT_STREQ(CommandLine::argument(n - 2), "-url");
    EXPECT_STREQ(CommandLine::argument(n - 1), "http://127.0.0.1:1338/");
    // A second call finds the option and adds nothing.
    String again;
    getServerUrl(again);
    EXPECT_STREQ(again.c_str(), "http://127.0.0.1:1338/");
    EXPECT_EQ(CommandLine::argumentCount(), n);
    CommandLine::reset();
}

TEST(ServerUrl, OptionGetsASlash)
{
    const char* args[] = {"game", "-url", "http://content:8080/base"};
    CommandLine::reset();
    CommandLine line(3, args);
    String url("x=");
    getServerUrl(url);
    EXPECT_STREQ(url.c_str(), "x=http://content:8080/base/");
    EXPECT_EQ(CommandLine::argumentCount(), 3);
    CommandLine::reset();
}

} // namespace
} // namespace km
