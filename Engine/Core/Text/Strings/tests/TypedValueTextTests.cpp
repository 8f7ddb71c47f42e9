#include "Engine/Core/Text/Strings/TypedValueText.h"

#include "Engine/Core/Text/Guid.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;

namespace
{

std::string str(const String& s)
{
    return std::string(s.data(), s.size());
}

} // namespace

TEST(TypedValueText, ToString)
{
    EXPECT_EQ(str(toString(uint32_t(4000000000u))), "4000000000");
    EXPECT_EQ(str(toString(int32_t(-5))), "-5");
    EXPECT_EQ(str(toString(0.5f)), "0.5");
    EXPECT_EQ(str(toString(2.25)), "2.25");
    const int32_t v = 12;
    EXPECT_EQ(str(toString(&v)), "12");
    EXPECT_EQ(str(toString(static_cast<const int32_t*>(nullptr))), "");
    Guid g{};
    ASSERT_TRUE(Guid::fromString("01234567-89AB-CDEF-0123-456789ABCDEF", g));
    EXPECT_EQ(str(toString(&g)), "01234567-89AB-CDEF-0123-456789ABCDEF");
}

TEST(TypedValueText, ParseOrDefault)
{
    EXPECT_EQ(parseOrDefault("abc", int32_t(7)), 7);
    EXPECT_EQ(parseOrDefault(static_cast<const char*>(nullptr), int32_t(7)), 7);
    EXPECT_EQ(parseOrDefault("-12", int32_t(7)), -12);
    EXPECT_EQ(parseOrDefault("12", uint32_t(7)), 12u);
    EXPECT_EQ(parseOrDefault("-1", uint32_t(7)), 7u);
    EXPECT_EQ(parseOrDefault("18446744073709551615", uint64_t(1)), 18446744073709551615ull);
    EXPECT_EQ(parseOrDefault("1.5", 0.0f), 1.5f);
    EXPECT_EQ(parseOrDefault("2.5", 0.0), 2.5);
    EXPECT_EQ(parseOrDefault("true", false), true);
    EXPECT_EQ(parseOrDefault(static_cast<const char*>(nullptr), true), true);
    EXPECT_EQ(parseOrDefault(CString("41"), int32_t(0)), 41);
    EXPECT_EQ(parseOrDefault(String("x"), uint32_t(3)), 3u);
    const int32_t fallback = 9;
    EXPECT_EQ(parseOrDefault(String("nope"), fallback), 9);
}

TEST(TypedValueText, ParseGuid)
{
    Guid g{};
    EXPECT_TRUE(parseGuid(g, "01234567-89AB-CDEF-0123-456789ABCDEF"));
    EXPECT_EQ(g.data1, 0x01234567u);
    EXPECT_EQ(g.data2, 0x89ABu);
    Guid unchanged = g;
    EXPECT_FALSE(parseGuid(g, nullptr));
    EXPECT_EQ(g, unchanged);
}
