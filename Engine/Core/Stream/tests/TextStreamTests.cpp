#include "StreamTestUtil.h"

#include "Engine/Core/Stream/TextStreams.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;
using streamtest::ProbeStream;

TEST(StringOutBuffer, AppendsAndKeepsItsName)
{
    StringOutBuffer out;
    EXPECT_EQ(out.mode(), 2u);
    EXPECT_STREQ(out.getName(), "StringOutBuffer");
    out.setName("other");
    EXPECT_STREQ(out.getName(), "StringOutBuffer");
    const std::string big(1000, 'x');
    EXPECT_EQ(out.write("hello ", 6), 0);
    EXPECT_EQ(out.write(big.data(), big.size()), 0);
    EXPECT_EQ(out.length(), 1006u);
    EXPECT_EQ(std::string(out.c_str()), "hello " + big);
    char c = 'q';
    EXPECT_EQ(out.read(&c, 1), -1);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(out.remaining(), 0u);
    EXPECT_EQ(out.tell(), 0u);
}

TEST(NullOutStream, AcceptsEverything)
{
    NullOutStream out;
    EXPECT_STREQ(out.getName(), "null");
    EXPECT_EQ(out.write("abc", 3), 0);
    out.flush();
    EXPECT_EQ(out.read(nullptr, 0), -1);
}

TEST(ConsoleOutStream, CountsBytes)
{
    ConsoleOutStream out;
    EXPECT_STREQ(out.getName(), "cout");
    EXPECT_EQ(out.write("", 0), 0);
    EXPECT_EQ(out.write("console\n", 8), 0);
    EXPECT_EQ(out.bytesWritten(), 8u);
}

TEST(BroadcastStream, WritesToEachAndStopsAtTheFirstFailure)
{
    BroadcastStream out;
    EXPECT_STREQ(out.getName(), "Broadcast");
    ProbeStream a, b, c;
    EXPECT_TRUE(out.addStream(&a));
    EXPECT_TRUE(out.addStream(&b));
    EXPECT_TRUE(out.addStream(&c));
    EXPECT_EQ(out.streamCount(), 3u);
    EXPECT_EQ(out.write("xy", 2), 0);
    EXPECT_EQ(a.data.size(), 2u);
    EXPECT_EQ(c.data.size(), 2u);
    b.failWrites = true;
    EXPECT_EQ(out.write("z", 1), -3);
    EXPECT_EQ(a.data.size(), 3u);
    EXPECT_EQ(c.writes, 1); // not reached
    out.flush();
    EXPECT_EQ(a.flushes + b.flushes + c.flushes, 3);
    EXPECT_TRUE(out.removeStream(&b));
    EXPECT_FALSE(out.removeStream(&b));
    EXPECT_EQ(out.write("w", 1), 0);
    EXPECT_EQ(c.data.size(), 3u);
    EXPECT_EQ(out.streamAt(1), &c);
}
