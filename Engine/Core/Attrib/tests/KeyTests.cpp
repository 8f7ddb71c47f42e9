#include "Engine/Core/Attrib/Key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace km::Attrib;

// Jenkins' published reference code (lookup2.c, 1996 and lookup8.c, 1997), transcribed with
// its macros as the independent oracle.
typedef uint32_t ub4;
typedef uint64_t ub8;
#define mix(a, b, c)                                                                               \
    {                                                                                              \
        a -= b;                                                                                    \
        a -= c;                                                                                    \
        a ^= (c >> 13);                                                                            \
        b -= c;                                                                                    \
        b -= a;                                                                                    \
        b ^= (a << 8);                                                                             \
        c -= a;                                                                                    \
        c -= b;                                                                                    \
        c ^= (b >> 13);                                                                            \
        a -= b;                                                                                    \
        a -= c;                                                                                    \
        a ^= (c >> 12);                                                                            \
        b -= c;                                                                                    \
        b -= a;                                                                                    \
        b ^= (a << 16);                                                                            \
        c -= a;                                                                                    \
        c -= b;                                                                                    \
        c ^= (b >> 5);                                                                             \
        a -= b;                                                                                    \
        a -= c;                                                                                    \
        a ^= (c >> 3);                                                                             \
        b -= c;                                                                                    \
        b -= a;                                                                                    \
        b ^= (a << 10);                                                                            \
        c -= a;                                                                                    \
        c -= b;                                                                                    \
        c ^= (b >> 15);                                                                            \
    }
ub4 refHash(const unsigned char* k, ub4 length, ub4 initval)
{
    ub4 a, b, c, len;
    len = length;
    a = b = 0x9e3779b9;
    c = initval;
    while (len >= 12)
    {
        a += (k[0] + ((ub4)k[1] << 8) + ((ub4)k[2] << 16) + ((ub4)k[3] << 24));
        b += (k[4] + ((ub4)k[5] << 8) + ((ub4)k[6] << 16) + ((ub4)k[7] << 24));
        c += (k[8] + ((ub4)k[9] << 8) + ((ub4)k[10] << 16) + ((ub4)k[11] << 24));
        mix(a, b, c);
        k += 12;
        len -= 12;
    }
    c += length;
    switch (len)
    {
    case 11:
        c += ((ub4)k[10] << 24);
        [[fallthrough]];
    case 10:
        c += ((ub4)k[9] << 16);
        [[fallthrough]];
    case 9:
        c += ((ub4)k[8] << 8);
        [[fallthrough]];
    case 8:
        b += ((ub4)k[7] << 24);
        [[fallthrough]];
    case 7:
        b += ((ub4)k[6] << 16);
        [[fallthrough]];
    case 6:
        b += ((ub4)k[5] << 8);
        [[fallthrough]];
    case 5:
        b += k[4];
        [[fallthrough]];
    case 4:
        a += ((ub4)k[3] << 24);
        [[fallthrough]];
    case 3:
        a += ((ub4)k[2] << 16);
        [[fallthrough]];
    case 2:
        a += ((ub4)k[1] << 8);
        [[fallthrough]];
    case 1:
        a += k[0];
    }
    mix(a, b, c);
    return c;
}
#define mix64(a, b, c)                                                                             \
    {                                                                                              \
        a -= b;                                                                                    \
        a -= c;                                                                                    \
        a ^= (c >> 43);                                                                            \
        b -= c;                                                                                    \
        b -= a;                                                                                    \
        b ^= (a << 9);                                                                             \
        c -= a;                                                                                    \
        c -= b;                                                                                    \
        c ^= (b >> 8);                                                                             \
        a -= b;                                                                                    \
        a -= c;                                                                                    \
        a ^= (c >> 38);                                                                            \
        b -= c;                                                                                    \
        b -= a;                                                                                    \
        b ^= (a << 23);                                                                            \
        c -= a;                                                                                    \
        c -= b;                                                                                    \
        c ^= (b >> 5);                                                                             \
        a -= b;                                                                                    \
        a -= c;                                                                                    \
        a ^= (c >> 35);                                                                            \
        b -= c;                                                                                    \
        b -= a;                                                                                    \
        b ^= (a << 49);                                                                            \
        c -= a;                                                                                    \
        c -= b;                                                                                    \
        c ^= (b >> 11);                                                                            \
        a -= b;                                                                                    \
        a -= c;                                                                                    \
        a ^= (c >> 12);                                                                            \
        b -= c;                                                                                    \
        b -= a;                                                                                    \
        b ^= (a << 18);                                                                            \
        c -= a;                                                                                    \
        c -= b;                                                                                    \
        c ^= (b >> 22);                                                                            \
    }
ub8 refHash64(const unsigned char* k, ub8 length, ub8 level)
{
    ub8 a, b, c, len;
    len = length;
    a = b = level;
    c = 0x9e3779b97f4a7c13ULL;
    while (len >= 24)
    {
        ub8 w[3];
        for (int j = 0; j < 3; ++j)
        {
            w[j] = 0;
            for (int byte = 7; byte >= 0; --byte)
                w[j] = (w[j] << 8) | k[j * 8 + byte];
        }
        a += w[0];
        b += w[1];
        c += w[2];
        mix64(a, b, c);
        k += 24;
        len -= 24;
    }
    c += length;
    switch (len)
    {
    case 23:
        c += ((ub8)k[22] << 56);
        [[fallthrough]];
    case 22:
        c += ((ub8)k[21] << 48);
        [[fallthrough]];
    case 21:
        c += ((ub8)k[20] << 40);
        [[fallthrough]];
    case 20:
        c += ((ub8)k[19] << 32);
        [[fallthrough]];
    case 19:
        c += ((ub8)k[18] << 24);
        [[fallthrough]];
    case 18:
        c += ((ub8)k[17] << 16);
        [[fallthrough]];
    case 17:
        c += ((ub8)k[16] << 8);
        [[fallthrough]];
    case 16:
        b += ((ub8)k[15] << 56);
        [[fallthrough]];
    case 15:
        b += ((ub8)k[14] << 48);
        [[fallthrough]];
    case 14:
        b += ((ub8)k[13] << 40);
        [[fallthrough]];
    case 13:
        b += ((ub8)k[12] << 32);
        [[fallthrough]];
    case 12:
        b += ((ub8)k[11] << 24);
        [[fallthrough]];
    case 11:
        b += ((ub8)k[10] << 16);
        [[fallthrough]];
    case 10:
        b += ((ub8)k[9] << 8);
        [[fallthrough]];
    case 9:
        b += ((ub8)k[8]);
        [[fallthrough]];
    case 8:
        a += ((ub8)k[7] << 56);
        [[fallthrough]];
    case 7:
        a += ((ub8)k[6] << 48);
        [[fallthrough]];
    case 6:
        a += ((ub8)k[5] << 40);
        [[fallthrough]];
    case 5:
        a += ((ub8)k[4] << 32);
        [[fallthrough]];
    case 4:
        a += ((ub8)k[3] << 24);
        [[fallthrough]];
    case 3:
        a += ((ub8)k[2] << 16);
        [[fallthrough]];
    case 2:
        a += ((ub8)k[1] << 8);
        [[fallthrough]];
    case 1:
        a += ((ub8)k[0]);
    }
    mix64(a, b, c);
    return c;
}

std::vector<std::string> g_warnings;
void collect(const char* message)
{
    g_warnings.emplace_back(message);
}

struct WarningCapture
{
    WarningCapture()
    {
        g_warnings.clear();
        setWarningListener(collect);
    }
    ~WarningCapture() { setWarningListener(nullptr); }
};

TEST(AttribKey, KnownKeys)
{
    EXPECT_EQ(hash32("default"), 0xeec2271au);
    EXPECT_EQ(hash32("Attrib::ClassLoadData"), 0x5e970cbcu);
    EXPECT_EQ(hash32("Attrib::DatabaseLoadData"), 0xcbbc628fu);
}

TEST(AttribKey, Hash32MatchesReferenceForLengths0To30)
{
    unsigned char bytes[64];
    for (int i = 0; i < 64; ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (uint32_t n = 1; n <= 30; ++n)
    {
        EXPECT_EQ(hash32(bytes, n), refHash(bytes, n, 0xabcdef00u)) << n;
        EXPECT_EQ(hash32(bytes, n, 0x12345678u), refHash(bytes, n, 0x12345678u)) << n;
    }
    EXPECT_EQ(lookup2(bytes, 0, 0xabcdef00u), refHash(bytes, 0, 0xabcdef00u));
}

TEST(AttribKey, Hash64MatchesReference)
{
    unsigned char bytes[80];
    for (int i = 0; i < 80; ++i)
        bytes[i] = static_cast<unsigned char>(255 - i * 7);
    for (uint32_t n = 1; n <= 75; ++n)
    {
        EXPECT_EQ(hash64(bytes, n), refHash64(bytes, n, 0xabcdef0011223344ull)) << n;
        EXPECT_EQ(hash64(bytes, n, 7), refHash64(bytes, n, 7)) << n;
    }
}

TEST(AttribKey, EmptyInputs)
{
    EXPECT_EQ(hash32(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(hash32(""), 0u);
    EXPECT_EQ(hash32(static_cast<const void*>("abc"), size_t(0)), 0u);
    EXPECT_EQ(hash32("", 0x1234u), 0x1234u);
    EXPECT_EQ(hash32(nullptr, 5, 0x77u), 0x77u);
    EXPECT_EQ(hash64(""), 0u);
    EXPECT_EQ(hash64("", uint64_t(9)), 9u);
    // The chained form continues from the previous key.
    EXPECT_EQ(hash32("b", hash32("a")), refHash((const unsigned char*)"b", 1, hash32("a")));
}

TEST(AttribKey, LowerCaseKey)
{
    WarningCapture capture;
    EXPECT_EQ(StringToLowerCaseKey("Engine"), StringToLowerCaseKey("ENGINE"));
    EXPECT_EQ(StringToLowerCaseKey("Engine"), hash32("engine"));
    EXPECT_EQ(StringToLowerCaseKey(""), 0u);
    std::string name254(254, 'Q');
    EXPECT_EQ(StringToLowerCaseKey(name254.c_str()), hash32(std::string(254, 'q').c_str()));
    EXPECT_TRUE(g_warnings.empty());
    std::string name255(255, 'Q');
    EXPECT_EQ(StringToLowerCaseKey(name255.c_str()), hash32(std::string(255, 'q').c_str()));
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "StringToLowerCaseKey has length limit of 255 chars");
    std::string name300(300, 'Q');
    EXPECT_EQ(StringToLowerCaseKey(name300.c_str()), hash32(std::string(255, 'q').c_str()));
}

TEST(AttribKey, WarningIsCutToItsBuffer)
{
    WarningCapture capture;
    std::string longText(5000, 'x');
    warning("%s", longText.c_str());
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0].size(), kWarningBufferSize - 1);
    warning("Parent collection %08x%08x", 0u, 0xeec2271au);
    EXPECT_EQ(g_warnings[1], "Parent collection 00000000eec2271a");
}

struct UsedKeys
{
    std::vector<Key> keys;
    static bool isUsed(void* context, Key key)
    {
        for (Key k : static_cast<UsedKeys*>(context)->keys)
            if (k == key)
                return true;
        return false;
    }
};

TEST(AttribKey, GenerateUniqueKeySkipsUsedKeys)
{
    WarningCapture capture;
    uint32_t next = takeUniqueKeyCounter() + 1;
    char text[32];
    std::snprintf(text, sizeof(text), "Tyre_%08x", next);
    UsedKeys used{{hash32(text)}};
    Key key = generateUniqueKey("Tyre", &UsedKeys::isUsed, &used);
    std::snprintf(text, sizeof(text), "Tyre_%08x", next + 1);
    EXPECT_EQ(key, hash32(text));
    Key other = generateUniqueKey("Tyre", &UsedKeys::isUsed, &used);
    EXPECT_NE(other, key);
    EXPECT_TRUE(g_warnings.empty());

    std::string longName(60, 'n');
    uint32_t n = takeUniqueKeyCounter() + 1;
    Key cut = generateUniqueKey(longName.c_str(), nullptr, nullptr);
    std::snprintf(text, sizeof(text), "_%08x", n);
    EXPECT_EQ(cut, hash32((std::string(54, 'n') + text).c_str()));
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0],
              "Instance::GenerateUniqueKey may not be passed a string longer than 54 characters.");
}

} // namespace
