// Base64: the RFC 4648 vectors, OpenSSL's encoder and decoder as the oracle on random inputs,
// the buffer sizes, and decoding that stops at the first byte outside the alphabet.
#include "Engine/Core/Serialization/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

using namespace km;

namespace
{

std::string encode(const std::string& in)
{
    std::vector<char> buffer(base64EncodedSize(in.size()));
    const size_t written = base64Encode(in.data(), in.size(), buffer.data());
    EXPECT_EQ(written, buffer.size());
    return std::string(buffer.data(), written - 1);
}

std::string decode(const char* text)
{
    std::vector<uint8_t> buffer(base64DecodedSize(text));
    const size_t written = base64Decode(text, buffer.data());
    EXPECT_LT(written, buffer.size());
    return std::string(reinterpret_cast<char*>(buffer.data()), written);
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const struct
    {
        const char* plain;
        const char* text;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"abc", "YWJj"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(encode(c.plain), c.text) << c.plain;
        EXPECT_EQ(decode(c.text), c.plain) << c.text;
    }
}

TEST(Base64, SizesAndReturnedLengths)
{
    char buffer[16];
    EXPECT_EQ(base64Encode("", 0, buffer), 1u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(base64Encode("abc", 3, buffer), 5u);
    EXPECT_EQ(base64Encode("ab", 2, buffer), 5u);
    EXPECT_STREQ(buffer, "YWI=");
    EXPECT_EQ(base64Encode("a", 1, buffer), 5u);
    EXPECT_STREQ(buffer, "YQ==");
    EXPECT_EQ(base64EncodedSize(0), 1u);
    EXPECT_EQ(base64EncodedSize(4), 9u);
    EXPECT_EQ(base64DecodedSize("YWJj"), 4u);
    EXPECT_EQ(base64DecodedSize(""), 1u);
    EXPECT_EQ(base64DecodedSize("YWJjZ"), 7u);
}

TEST(Base64, DecodeTable)
{
    EXPECT_EQ(base64DecodeTable['A'], 0);
    EXPECT_EQ(base64DecodeTable['a'], 26);
    EXPECT_EQ(base64DecodeTable['0'], 52);
    EXPECT_EQ(base64DecodeTable['+'], 62);
    EXPECT_EQ(base64DecodeTable['/'], 63);
    for (int c : {int('='), 0, int(' '), int('\n'), int('-'), int('_'), 0xFF})
        EXPECT_EQ(base64DecodeTable[uint8_t(c)], 64) << c;
}

TEST(Base64, DecodingStopsAtFirstByteOutsideTheAlphabet)
{
    EXPECT_EQ(decode("Zm9v"), decode("Zm9v===="));
    EXPECT_EQ(decode("Zm8="), decode("Zm8"));
    EXPECT_EQ(decode("Zm9v YmFy"), "foo"); // white space ends the text
    EXPECT_EQ(decode("Zm9vYmFy\nZm9v"), "foobar");
    EXPECT_EQ(decode("Zm9vY").size(), 3u); // a fifth character alone adds nothing
    EXPECT_EQ(decode("Zm-9v"), "f");       // '-' is not in the standard alphabet
    EXPECT_EQ(decode(""), "");
}

TEST(Base64, MatchesOpenSslOnRandomInputs)
{
    std::mt19937 random(12345);
    for (int round = 0; round < 500; ++round)
    {
        const size_t n = random() % 200;
        std::string in(n, '\0');
        for (char& c : in)
            c = char(random());
        const std::string ours = encode(in);

        std::vector<unsigned char> theirs(4 * ((n + 2) / 3) + 1);
        const int length = EVP_EncodeBlock(
            theirs.data(), reinterpret_cast<const unsigned char*>(in.data()), int(n));
        ASSERT_EQ(ours, std::string(reinterpret_cast<char*>(theirs.data()), size_t(length)));
        EXPECT_EQ(ours.find('\n'), std::string::npos);
        EXPECT_EQ(decode(ours.c_str()), in);
    }
}
