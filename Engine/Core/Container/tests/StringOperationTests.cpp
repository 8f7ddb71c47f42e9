// String operations: insertion, comparison, concatenation, pairs and vectors of Strings, and the
// release of reflected CString arrays.
#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using km::Array;
using km::CString;
using km::String;
using km::StringPair;
using km::StringVector;

namespace
{

int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

TEST(StringOperations, CompareAnswersMinusOneZeroOneOnUnsignedBytes)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"abc", "abcd", -1},
        {"abd", "abcd", 1},
        {"abcd", "abcd", 0},
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"\x80", "\x7f", 1},
        {"\xff", "a", 1},
        {"abcdefgh", "abcdefgi", -1},
        {"abcdefghX", "abcdefgh", 1},
        {"abcdXfgh", "abcdYfgh", -1},
        {"zzzz\x01", "zzzz\xfe", -1},
    };
    for (const Case& c : cases)
    {
        const String a(c.a), b(c.b);
        EXPECT_EQ(a.compareString(b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(b.compareString(a), -c.expected) << c.b << " vs " << c.a;
        // The C library's memcmp is the oracle over equal-length texts.
        const size_t n = std::min(std::strlen(c.a), std::strlen(c.b));
        EXPECT_EQ(String::compareChars(c.a, c.b, n), sign(std::memcmp(c.a, c.b, n)));
    }
}

TEST(StringOperations, InsertKeepsTextAndGrowsByTheAppendRule)
{
    String s("held");
    s.insertCString(0, "up");
    EXPECT_STREQ(s.c_str(), "upheld");
    s.insertCString(2, "--");
    EXPECT_STREQ(s.c_str(), "up--held");
    s.insertCString(100, "!"); // past the end: appended
    EXPECT_STREQ(s.c_str(), "up--held!");
    EXPECT_EQ(s.size(), 9u);

    String roomy(size_t(32));
    roomy.appendCString("ace");
    roomy.insertCString(1, "b");
    EXPECT_STREQ(roomy.c_str(), "abce");
    EXPECT_EQ(roomy.capacity(), 32u); // moved in place

    String empty;
    empty.insertCString(0, "");
    EXPECT_TRUE(empty.usesSharedEmpty());
}

TEST(StringOperations, SelfAppendAndSelfInsertAreSafe)
{
    String s("abcdefgh"); // capacity 8: the append must reallocate while reading its own text
    s.appendRange(s.data(), s.data() + s.size());
    EXPECT_STREQ(s.c_str(), "abcdefghabcdefgh");

    String t("0123456789");
    t.reserve(64);
    t.insertRange(t.data() + 5, t.data(), t.data() + 5); // room enough, range inside
    EXPECT_STREQ(t.c_str(), "012340123456789");
    EXPECT_EQ(t.capacity(), t.size()); // rebuilt into a block of exactly the new length

    String u("xyz");
    u.insertRange(u.data() + 1, u.data(), u.data() + 3); // too little room, range inside
    EXPECT_STREQ(u.c_str(), "xxyzyz");
}

TEST(StringOperations, LongAppendJumpsToTheNeededSize)
{
    String s(size_t(8));
    s.appendCString("ab");
    const std::string hundred(100, 'h');
    s.appendCString(hundred.c_str());
    EXPECT_EQ(s.capacity(), 102u);
    EXPECT_EQ(std::string(s.c_str()), "ab" + hundred);
}

TEST(StringOperations, SubstrClampsAndConcatenationKeepsTheLeftAllocator)
{
    const String s("racing");
    EXPECT_STREQ(s.substr(2, 100).c_str(), "cing");
    EXPECT_STREQ(s.substr(2).c_str(), "cing");
    EXPECT_STREQ(s.substr(10, 2).c_str(), "");
    EXPECT_STREQ(s.substr(0, 3).c_str(), "rac");

    const String joined = s + String(" line");
    EXPECT_STREQ(joined.c_str(), "racing line");
    EXPECT_EQ(joined.capacity(), 11u);
    const String withText = s + " car";
    EXPECT_STREQ(withText.c_str(), "racing car");
    EXPECT_EQ(withText.capacity(), 10u);
    EXPECT_TRUE((String() + String()).usesSharedEmpty());
}

TEST(StringOperations, PairsCopyBothMembers)
{
    StringPair pair{String("name"), String("value")};
    StringPair copy(pair);
    pair.first.assignCString("changed");
    EXPECT_STREQ(copy.first.c_str(), "name");
    EXPECT_STREQ(copy.second.c_str(), "value");
}

TEST(StringOperations, VectorGrowsToTwiceTheCountAndInsertsItsOwnElements)
{
    StringVector v;
    std::string capacities;
    for (int i = 0; i < 9; ++i)
    {
        v.push_back(String(std::to_string(i).c_str()));
        capacities += std::to_string(v.capacity()) + " ";
    }
    EXPECT_EQ(capacities, "1 2 4 4 8 8 8 8 16 ");
    v.reserve(32);
    v.insert(v.begin(), v[3]); // not full: the shifted copy is what gets inserted
    EXPECT_STREQ(v[0].c_str(), "3");
    EXPECT_STREQ(v[4].c_str(), "3");
    v.push_back(v[0]);
    EXPECT_STREQ(v.back().c_str(), "3");
    EXPECT_EQ(v.size(), 11u);
}

TEST(StringOperations, EmptyCStringArraysShareTheSentinelAndFreeNothing)
{
    {
        Array<CString> empty;
        EXPECT_TRUE(empty.usesSentinel());
        Array<CString> copy(empty);
        EXPECT_TRUE(copy.usesSentinel());
    } // destroying the shared empty array frees nothing
    Array<CString> names;
    names.insertOne(names.end(), CString("first"));
    names.insertOne(names.end(), CString(""));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0].c_str(), "first");
    EXPECT_TRUE(names[1].usesSharedEmpty());
}
