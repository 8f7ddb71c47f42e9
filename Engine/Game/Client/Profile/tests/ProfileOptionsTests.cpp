// The options store: names without case, the conversions between kinds, blob ownership,
// copies and comparison.
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Game/Client/Profile/ProfileOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace km
{
namespace
{

std::string text(const ProfileOptions& store, const char* name, const char* def = "<none>")
{
    String out;
    store.getString(out, name, def);
    return out.c_str();
}

uint8_t* blobOf(const char* bytes, uint32_t length)
{
    uint8_t* blob = ProfileOptions::allocBlob(length);
    std::memcpy(blob, bytes, length);
    return blob;
}

TEST(ProfileOptions, NamesIgnoreCaseAndHashAsTheEngineNameHash)
{
    ProfileOptions store;
    store.setInt("MasterVolume", 7);
    store.setInt("MASTERVOLUME", 9);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.getInt("mastervolume", -1), 9);
    EXPECT_EQ(hashStringNoCase("MasterVolume"), fieldNameHashNoCase("mastervolume"));
    EXPECT_EQ(store.getInt("Missing", -1), -1);
    EXPECT_FLOAT_EQ(store.getFloat("Missing", 2.5f), 2.5f);
    EXPECT_FLOAT_EQ(store.getFloat("Missing"), 0.0f);
    EXPECT_EQ(text(store, "Missing", "dflt"), "dflt");
    EXPECT_EQ(store.getInt64("Missing", 77), 77u);
}

// Reads of each kind; the text forms are checked against the C library's formatting.
TEST(ProfileOptions, ReadsConvertBetweenKinds)
{
    ProfileOptions store;
    store.setFloat("F", -2.75f);
    store.setInt("I", -42);
    store.setInt64("W", 0xFFFFFFFFu, 0xFFFFFFFFu);
    store.setString("S", "12.5");
    store.setBlob("B", blobOf("xyz", 3), 3);

    char expected[64];
    std::snprintf(expected, sizeof(expected), "%f", -2.75);
    EXPECT_EQ(text(store, "F"), expected);
    EXPECT_EQ(text(store, "I"), "-42");
    EXPECT_EQ(text(store, "W"), "18446744073709551615");
    EXPECT_EQ(text(store, "S"), "12.5");
    EXPECT_EQ(text(store, "B"), "");

    struct Case
    {
        const char* name;
        int32_t asInt;
        float asFloat;
        uint64_t asInt64; // with default 5
    };
    const Case cases[] = {
        {"F", -2, -2.75f, 5}, {"I", -42, -42.0f, 5}, {"W", 0, 0.0f, 0xFFFFFFFFFFFFFFFFull},
        {"S", 12, 12.5f, 12}, {"B", 0, 0.0f, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.getInt(c.name, 99), c.asInt);
        EXPECT_FLOAT_EQ(store.getFloat(c.name, 99.0f), c.asFloat);
        EXPECT_EQ(store.getInt64(c.name, 5), c.asInt64);
    }
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(store.getBlob("S", &data, &length));
    ASSERT_TRUE(store.getBlob("b", &data, &length));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(data, "xyz", 3), 0);
}

// Writes to an existing option keep its kind.
TEST(ProfileOptions, WritesConvertIntoTheExistingKind)
{
    struct Case
    {
        const char* what;
        void (*create)(ProfileOptions&);
        void (*write)(ProfileOptions&);
        uint32_t type;
        const char* text;
    };
    const Case cases[] = {
        {"string on int", [](ProfileOptions& s) { s.setInt("o", 0); },
         [](ProfileOptions& s) { s.setString("o", "12.5"); }, ProfileOptionValue_Int, "12"},
        {"float on int", [](ProfileOptions& s) { s.setInt("o", 0); },
         [](ProfileOptions& s) { s.setFloat("o", 2.9f); }, ProfileOptionValue_Int, "2"},
        {"int on text", [](ProfileOptions& s) { s.setString("o", "x"); },
         [](ProfileOptions& s) { s.setInt("o", 3); }, ProfileOptionValue_String, "3"},
        {"float on text", [](ProfileOptions& s) { s.setString("o", "x"); },
         [](ProfileOptions& s) { s.setFloat("o", 0.5f); }, ProfileOptionValue_String, "0.500000"},
        {"int on float", [](ProfileOptions& s) { s.setFloat("o", 1.0f); },
         [](ProfileOptions& s) { s.setInt("o", 4); }, ProfileOptionValue_Float, "4.000000"},
        {"string on float", [](ProfileOptions& s) { s.setFloat("o", 1.0f); },
         [](ProfileOptions& s) { s.setString("o", "0.500000"); }, ProfileOptionValue_Float,
         "0.500000"},
        {"int on 64-bit sign-extends", [](ProfileOptions& s) { s.setInt64("o", 1, 2); },
         [](ProfileOptions& s) { s.setInt("o", -1); }, ProfileOptionValue_Int64,
         "18446744073709551615"},
        {"string on 64-bit", [](ProfileOptions& s) { s.setInt64("o", 1, 2); },
         [](ProfileOptions& s) { s.setString("o", "4294967296"); }, ProfileOptionValue_Int64,
         "4294967296"},
        {"float on 64-bit unchanged", [](ProfileOptions& s) { s.setInt64("o", 7, 0); },
         [](ProfileOptions& s) { s.setFloat("o", 9.0f); }, ProfileOptionValue_Int64, "7"},
        {"64-bit on float", [](ProfileOptions& s) { s.setFloat("o", 1.0f); },
         [](ProfileOptions& s) { s.setInt64("o", 0, 1); }, ProfileOptionValue_Float,
         "4294967296.000000"},
        {"64-bit on int takes the low word", [](ProfileOptions& s) { s.setInt("o", 1); },
         [](ProfileOptions& s) { s.setInt64("o", 0xFFFFFFFEu, 5); }, ProfileOptionValue_Int, "-2"},
        {"64-bit on text", [](ProfileOptions& s) { s.setString("o", ""); },
         [](ProfileOptions& s) { s.setInt64("o", 0, 0x80000000u); }, ProfileOptionValue_String,
         "9223372036854775808"},
        {"int on blob unchanged", [](ProfileOptions& s) { s.setBlob("o", blobOf("ab", 2), 2); },
         [](ProfileOptions& s) { s.setInt("o", 3); }, ProfileOptionValue_Blob, ""},
        {"blob on int unchanged", [](ProfileOptions& s) { s.setInt("o", 3); },
         [](ProfileOptions& s) { s.setBlob("o", blobOf("ab", 2), 2); }, ProfileOptionValue_Int,
         "3"},
        {"empty blob on int resets", [](ProfileOptions& s) { s.setInt("o", 3); },
         [](ProfileOptions& s) { s.setBlob("o", nullptr, 0); }, ProfileOptionValue_Blob, ""},
        {"bool", [](ProfileOptions& s) { s.setBool("o", false); },
         [](ProfileOptions& s) { s.setBool("o", true); }, ProfileOptionValue_Int, "1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProfileOptions store;
        c.create(store);
        c.write(store);
        EXPECT_EQ(store.getType("o"), c.type);
        EXPECT_EQ(text(store, "o"), c.text);
    }
}

TEST(ProfileOptions, BlobReplacesBlobAndCopiesAreIndependent)
{
    ProfileOptions a;
    a.setBlob("Data", blobOf("first", 5), 5);
    a.setBlob("Data", blobOf("second", 6), 6); // frees the first buffer (checked under ASan)
    a.setFloat("Volume", 0.25f);
    a.setString("Name", "Ann");

    ProfileOptions b;
    b.setInt("Stale", 1);
    b.copyFrom(a);
    EXPECT_EQ(b.getType("Stale"), uint32_t(ProfileOptionValue_None));
    EXPECT_TRUE(a.equals(b));
    EXPECT_TRUE(b.equals(a));

    const uint8_t* da = nullptr;
    const uint8_t* db = nullptr;
    uint32_t la = 0, lb = 0;
    ASSERT_TRUE(a.getBlob("Data", &da, &la));
    ASSERT_TRUE(b.getBlob("Data", &db, &lb));
    EXPECT_NE(da, db); // duplicated, not shared
    EXPECT_EQ(lb, 6u);
    EXPECT_EQ(std::memcmp(db, "second", 6), 0);

    a.clear();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(text(b, "name"), "Ann");
}

// Every option of this store must be in the other with an equal value; extra options of the
// other do not count.
TEST(ProfileOptions, EqualsIsContainment)
{
    ProfileOptions a, b;
    a.setInt("X", 1);
    b.setInt("x", 1);
    b.setInt("Y", 2);
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(b.equals(a));
    a.setInt("X", 2);
    EXPECT_FALSE(a.equals(b));
    ProfileOptions c;
    c.setFloat("X", 2.0f); // same number, other kind
    EXPECT_FALSE(c.equals(a));
    ProfileOptions empty;
    EXPECT_TRUE(empty.equals(a));
}

TEST(ProfileOptions, GrowsByPrimeBucketsAndKeepsEntries)
{
    ProfileOptions store;
    EXPECT_EQ(store.bucketCount(), 1u);
    for (int i = 0; i < 500; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "Opt%d", i);
        store.setInt(name, i);
    }
    EXPECT_EQ(store.size(), 500u);
    EXPECT_GE(store.bucketCount(), 500u); // maximum load 1.0
    for (int i = 0; i < 500; i += 37)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "OPT%d", i);
        EXPECT_EQ(store.getInt(name, -1), i);
    }
    uint32_t visited = 0;
    store.forEach(
        [](void* context, const char*, const ProfileOptionValue&)
        {
            ++*static_cast<uint32_t*>(context);
            return true;
        },
        &visited);
    EXPECT_EQ(visited, 500u);
}

} // namespace
} // namespace km

namespace km
{
namespace
{

// Several threads write, read, copy and compare two stores in both directions: every
// operation holds its store's lock, and copies and comparisons never deadlock.
TEST(ProfileOptionsThreads, ConcurrentUseOfTwoStores)
{
    ProfileOptions a, b;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                ProfileOptions& mine = t % 2 ? a : b;
                ProfileOptions& other = t % 2 ? b : a;
                for (int i = 0; i < 300; ++i)
                {
                    char name[16];
                    std::snprintf(name, sizeof(name), "T%dN%d", t, i % 17);
                    mine.setInt(name, i);
                    (void)mine.getInt(name, 0);
                    if (i % 25 == 0)
                        mine.copyFrom(other);
                    if (i % 10 == 0)
                        (void)mine.equals(other);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    b.copyFrom(a);
    EXPECT_TRUE(a.equals(b));
}

} // namespace
} // namespace km
