#include "Engine/Network/Http/HttpClient.h"

#include <gtest/gtest.h>

using namespace km;

TEST(HttpClient, PathEncoding)
{
    const char* cases[][2] = {
        {"/a/b.txt", "/a/b.txt"},
        {"/with space", "/with%20space"},
        {"/pct%?#", "/pct%25%3F%23"},
        {"\xC3\xA9", "%C3%A9"},
        {"", ""},
    };
    for (auto& c : cases)
    {
        String out;
        encodeHttpPath(c[0], out);
        EXPECT_STREQ(out.c_str(), c[1]) << c[0];
    }
}

TEST(HttpClient, NullFactoryFailsEveryRequest)
{
    HttpSocketPool* pool = new HttpSocketPool("h", 80);
    HttpSocketRequest* r = httpRequestFactory().createRequest(*pool);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->send("GET", "/x", nullptr, 0));
    EXPECT_FALSE(r->perform());
    EXPECT_EQ(r->openResponse(), nullptr);
    delete r;
    pool->addRef();
    EXPECT_EQ(pool->referenceCount(), 2);
    pool->release();
    pool->release(); // deletes
}
