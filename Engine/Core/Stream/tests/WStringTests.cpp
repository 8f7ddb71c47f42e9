#include "Engine/Core/Stream/WString.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;

namespace
{

std::u16string text(const WString& s)
{
    return std::u16string(s.begin(), s.end());
}

void expectTerminated(const WString& s)
{
    EXPECT_EQ(*s.end(), 0);
}

} // namespace

TEST(WString, EmptyFormsShareOneBuffer)
{
    WString a;
    const char16_t* none = u"";
    WString b(none, none);
    EXPECT_TRUE(a.usesSharedEmpty());
    EXPECT_TRUE(b.usesSharedEmpty());
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.getAllocator().allocator(), nullptr);
    expectTerminated(a);
    WString c(a);
    EXPECT_TRUE(c.usesSharedEmpty());
}

TEST(WString, ConstructionHasExactCapacity)
{
    const std::u16string one = u"x";
    WString a(one.data(), one.data() + 1);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_EQ(a.capacity(), 1u); // a block of two characters
    EXPECT_FALSE(a.usesSharedEmpty());
    expectTerminated(a);

    const std::u16string five = u"h\u00e9llo";
    WString b(five.data(), five.data() + 5);
    EXPECT_EQ(b.capacity(), 5u);
    WString copy(b);
    EXPECT_EQ(copy.capacity(), 5u);
    EXPECT_EQ(text(copy), five);
    EXPECT_EQ(copy.getAllocator(), b.getAllocator());
}

TEST(WString, AppendGrowthTable)
{
    struct Case
    {
        size_t initial, appended, capacityAfter;
    };
    const Case cases[] = {
        {5, 1, 8},              // capacity 5: at least 8
        {5, 20, 25},            // at least what is needed
        {10, 1, 20},            // doubling
        {0, 3, 8},   {8, 1, 9}, // 8 is not above 8: 8, then what is needed
        {9, 1, 18},
    };
    for (const Case& c : cases)
    {
        const std::u16string start(c.initial, u'a');
        const std::u16string more(c.appended, u'\u4e2d');
        WString s(start.data(), start.data() + start.size());
        s.append(more.data(), more.data() + more.size());
        EXPECT_EQ(s.capacity(), c.capacityAfter) << c.initial << "+" << c.appended;
        EXPECT_EQ(text(s), start + more);
        expectTerminated(s);
    }
}

TEST(WString, AppendInPlaceAndToItself)
{
    const std::u16string start = u"ab";
    WString s(start.data(), start.data() + 2);
    s.append(u"c", u"c" + 1); // grows to 8
    const char16_t* block = s.c_str();
    s.append(u"de", u"de" + 2);
    EXPECT_EQ(s.c_str(), block);
    EXPECT_EQ(text(s), u"abcde");
    s.append(s.begin(), s.begin() + 3); // fits: 8
    EXPECT_EQ(text(s), u"abcdeabc");
    s.append(s.begin(), s.end()); // grows with the source in the old block
    EXPECT_EQ(text(s), u"abcdeabcabcdeabc");
    EXPECT_EQ(s.capacity(), 16u);
    expectTerminated(s);
    s.append(nullptr, nullptr);
    EXPECT_EQ(s.size(), 16u);
}

TEST(WString, AssignShorterKeepsCapacityLongerGrows)
{
    const std::u16string t = u"0123456789";
    WString s(t.data(), t.data() + 10);
    s.assign(u"xyz", 3);
    EXPECT_EQ(text(s), u"xyz");
    EXPECT_EQ(s.capacity(), 10u);
    expectTerminated(s);
    s.assign(s.begin() + 1, s.end()); // overlapping
    EXPECT_EQ(text(s), u"yz");
    s.assign(t.data(), t.data() + 10);
    EXPECT_EQ(text(s), t);
    EXPECT_EQ(s.capacity(), 10u); // the rest appended in place
    const std::u16string longer(30, u'q');
    s.assign(longer.data(), longer.data() + 30);
    EXPECT_EQ(s.capacity(), 30u);
    s.assign(u"", size_t(0));
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.usesSharedEmpty());
    expectTerminated(s);

    WString other;
    other = s;
    EXPECT_TRUE(other.empty());
    other = WString(t.data(), t.data() + 4);
    EXPECT_EQ(text(other), u"0123");
}
