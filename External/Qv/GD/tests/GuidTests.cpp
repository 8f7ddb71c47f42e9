// Guid hash, text form and constants: the worked examples, the hash against a bit-at-a-time
// CRC-32/BZIP2, and the text parser's round trip and refusals.
#include "External/Qv/GD/Guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using Qv::GD::Guid;

namespace
{

Guid Sequential()
{
    Guid g;
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(i);
    std::memcpy(&g, bytes, 16);
    return g;
}

uint32_t Bzip2Bitwise(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i)
    {
        c ^= uint32_t(p[i]) << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    }
    return ~c;
}

std::string Text(const Guid& g)
{
    char out[Guid::kTextSize];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(Guid::ToString(out, g), out);
    EXPECT_EQ(out[36], '\0');
    return out;
}

} // namespace

TEST(GdGuid, WorkedExamples)
{
    const Guid g = Sequential();
    EXPECT_EQ(Text(g), "03020100-0504-0706-0809-0a0b0c0d0e0f");
    EXPECT_EQ(Guid::GetHash(g), 0x568500B2u);
    EXPECT_EQ(Text(Guid::Null()), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(Guid::GetHash(Guid::Null()), 0xAAD2DD37u);
    EXPECT_EQ(Text(Guid::AllOnes()), "ffffffff-ffff-ffff-ffff-ffffffffffff");
    EXPECT_EQ(Guid::GetHash(Guid::AllOnes()), 0x5863CDFCu);
    EXPECT_EQ(&Guid::Null(), &Guid::Null());
    EXPECT_EQ(&Guid::AllOnes(), &Guid::AllOnes());
}

TEST(GdGuid, ConstantsAndComparisons)
{
    const Guid& null = Guid::Null();
    const Guid& ones = Guid::AllOnes();
    EXPECT_EQ(null.data1, 0u);
    EXPECT_EQ(ones.data1, 0xFFFFFFFFu);
    EXPECT_EQ(ones.data2, 0xFFFF);
    EXPECT_EQ(ones.data4[7], 0xFF);
    EXPECT_TRUE(null == Guid{});
    EXPECT_TRUE(null != ones);
    Guid almost = ones;
    almost.data4[7] = 0xFE;
    EXPECT_TRUE(almost != ones);
    EXPECT_FALSE(almost == ones);
}

TEST(GdGuid, HashIsCrc32Bzip2OfTheBytes)
{
    Guid g = Sequential();
    for (int i = 0; i < 200; ++i)
    {
        g.data1 = g.data1 * 2654435761u + uint32_t(i);
        g.data3 = uint16_t(g.data3 + 77);
        g.data4[i % 8] ^= uint8_t(i);
        ASSERT_EQ(Guid::GetHash(g), Bzip2Bitwise(&g, 16));
    }
}

TEST(GdGuid, TextRoundTrip)
{
    Guid g = Sequential();
    for (int i = 0; i < 100; ++i)
    {
        g.data1 = g.data1 * 2654435761u + uint32_t(i);
        g.data2 = uint16_t(g.data2 * 31 + i);
        g.data4[(i * 3) % 8] = uint8_t(i * 37);
        const std::string text = Text(g);
        Guid back{};
        ASSERT_TRUE(Guid::FromString(text.c_str(), text.size(), back));
        ASSERT_TRUE(back == g);
    }
    Guid upper{};
    ASSERT_TRUE(Guid::FromString("03020100-0504-0706-0809-0A0B0C0D0E0F", 36, upper));
    EXPECT_TRUE(upper == Sequential());
}

TEST(GdGuid, TextRefusals)
{
    const char* const bad[] = {
        "03020100-0504-0706-0809-0a0b0c0d0e0",   // short
        "03020100-0504-0706-0809-0a0b0c0d0e0f0", // long
        "03020100+0504-0706-0809-0a0b0c0d0e0f",  // dash missing
        "030201000-504-0706-0809-0a0b0c0d0e0f",  // dash misplaced
        "03020100-0504-0706-0809-0a0b0c0d0e0g",  // not hexadecimal
        "{3020100-0504-0706-0809-0a0b0c0d0e0f",  "",
    };
    for (const char* text : bad)
    {
        Guid out = Guid::AllOnes();
        EXPECT_FALSE(Guid::FromString(text, std::strlen(text), out)) << text;
        EXPECT_TRUE(out == Guid::AllOnes()); // untouched
    }
    Guid out{};
    EXPECT_FALSE(Guid::FromString(nullptr, 36, out));
    // The length bounds the read: a longer buffer with a valid prefix is refused.
    EXPECT_FALSE(Guid::FromString("03020100-0504-0706-0809-0a0b0c0d0e0f", 35, out));
}

TEST(GdGuid, WritesFuzzSeeds)
{
    // Seeds for fuzz/GuidParseFuzz.cpp.
    namespace fs = std::filesystem;
    const fs::path dir = fs::path("fuzz-corpus") / "GuidParseFuzz";
    std::error_code error;
    fs::create_directories(dir, error);
    ASSERT_FALSE(error) << error.message();
    const std::string seeds[] = {Text(Sequential()), Text(Guid::AllOnes()),
                                 "03020100-0504-0706-0809-0A0B0C0D0E0F", "0302"};
    int n = 0;
    for (const std::string& s : seeds)
    {
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out << s;
        ASSERT_TRUE(out.good());
    }
}
