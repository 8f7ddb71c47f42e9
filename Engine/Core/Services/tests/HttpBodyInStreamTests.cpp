#include "Engine/Core/Services/HttpBodyInStream.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace km;

TEST(HttpBodyInStream, ReadsTheBodyAndStopsAtItsEnd)
{
    // The connection holds this body and the start of the next response.
    const std::string wire = "0123456789HTTP/1.1";
    MemoryInBuffer connection(wire.data(), wire.size(), "connection");
    HttpBodyInStream body("GET /index", &connection, 10, false);
    EXPECT_STREQ(body.getName(), "GET /index");
    EXPECT_EQ(body.mode(), uint32_t(StreamMode_In));
    EXPECT_EQ(body.remaining(), 10u);

    char out[16] = {};
    ASSERT_EQ(body.read(out, 4), 0);
    EXPECT_EQ(std::string(out, 4), "0123");
    EXPECT_EQ(body.bytesRead(), 4u);
    EXPECT_EQ(body.remaining(), 6u);

    body.seek(6); // forward by 2
    EXPECT_EQ(body.tell(), 6u);
    body.seek(1); // backwards: nothing
    EXPECT_EQ(body.tell(), 6u);

    EXPECT_EQ(body.read(out, 5), -1); // only 4 remain: nothing read
    EXPECT_EQ(body.bytesRead(), 6u);
    body.skip(1);
    ASSERT_EQ(body.read(out, 3), 0);
    EXPECT_EQ(std::string(out, 3), "789");
    EXPECT_EQ(body.remaining(), 0u);
    EXPECT_EQ(connection.remaining(), 8u); // the next response is untouched
}

TEST(HttpBodyInStream, OwnsItsConnectionWhenAsked)
{
    static const char data[] = "abc";
    auto* connection = new MemoryInBuffer(data, 3, "owned");
    HttpBodyInStream body("GET /", connection, 3, true);
    char out[3];
    EXPECT_EQ(body.read(out, 3), 0);
    HttpBodyInStream none("GET /", nullptr, 3, false);
    EXPECT_EQ(none.read(out, 1), -1);
}
