// Document, element and value order, sort specifications and query operator codes, over
// documents written by hand from the layout rules.
#include "DbTestUtil.h"

#include "Engine/Core/Serialization/DbObjectOrdering.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace km;
using namespace dbtest;

namespace
{

int32_t cmp(const Bytes& a, const Bytes& b)
{
    return compareDbObjects(DbObjectRef::borrowed(a.data()), DbObjectRef::borrowed(b.data()));
}

int32_t cmpSpec(const Bytes& a, const Bytes& b, const Bytes& spec)
{
    return compareDbObjects(DbObjectRef::borrowed(a.data()), DbObjectRef::borrowed(b.data()),
                            DbObjectRef::borrowed(spec.data()));
}

int sign(int32_t v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

} // namespace

TEST(DbObjectOrdering, TypeClasses)
{
    for (uint32_t code = 8; code <= 12; ++code)
        EXPECT_EQ(dbTypeClass(code), 12u);
    EXPECT_EQ(dbTypeClass(7), 7u);
    EXPECT_EQ(dbTypeClass(13), 13u);
    EXPECT_EQ(dbTypeClass(2), 2u);
}

TEST(DbObjectOrdering, DocumentOrderCases)
{
    const Bytes empty = root({});
    const struct
    {
        const char* what;
        Bytes a;
        Bytes b;
        int32_t expected; // exact where the order fixes the number, else its sign
        bool exact;
    } cases[] = {
        {"int equals double", root({i32("a", 1)}), root({f64("a", 1.0)}), 0, true},
        {"long equals varint", root({i64("a", -7)}), root({vint("a", -7)}), 0, true},
        {"class difference", root({i32("a", 1)}), root({str("a", "x")}), 5, true},
        {"names byte-wise", root({i32("a", 1)}), root({i32("b", 1)}), -1, true},
        {"names unsigned", root({i32("\xC3", 1)}), root({i32("z", 1)}), 1, true},
        {"shorter first", root({i32("a", 1)}), root({i32("a", 1), i32("b", 1)}), -1, true},
        {"longer after", root({i32("a", 1), null("b")}), root({i32("a", 1)}), 1, true},
        {"after empty", root({null("a")}), empty, 1, true},
        {"empty before", empty, root({null("a")}), -1, true},
        {"both empty", empty, root({}), 0, true},
        {"numbers", root({f64("a", 2.5)}), root({i32("a", 3)}), -1, true},
        {"nan equal", root({f64("a", NAN)}), root({f64("a", 1)}), 0, true},
        {"strings", root({str("a", "abc")}), root({str("a", "abd")}), -1, true},
        {"string prefix", root({str("a", "ab")}), root({str("a", "abc")}), -1, true},
        {"bool", root({boolean("a", 1)}), root({boolean("a", 0)}), 1, true},
        {"sha1 last byte", root({el(16, "h", cat({Bytes(19, 5), Bytes{1}}))}),
         root({el(16, "h", cat({Bytes(19, 5), Bytes{2}}))}), -1, true},
        {"blob length first", root({blob("b", {9, 9})}), root({blob("b", {1, 1, 1})}), -1, false},
        {"nested objects", root({obj("o", {i32("x", 1)})}), root({obj("o", {i32("x", 2)})}), -1,
         true},
        {"arrays", root({arr("l", {i32("", 1), i32("", 2)})}), root({arr("l", {i32("", 1)})}), 1,
         true},
        {"timespan", root({timespan("t", -5)}), root({timespan("t", 3)}), -1, true},
        {"guid", root({el(15, "g", cat({Bytes(15, 0), Bytes{1}}))}),
         root({el(15, "g", Bytes(16, 0))}), 1, true},
    };
    for (const auto& c : cases)
    {
        const int32_t result = cmp(c.a, c.b);
        if (c.exact)
            EXPECT_EQ(result, c.expected) << c.what;
        else
            EXPECT_EQ(sign(result), sign(c.expected)) << c.what;
        EXPECT_EQ(sign(cmp(c.b, c.a)), -sign(result)) << c.what << " reversed";
    }
}

TEST(DbObjectOrdering, TimestampsCompareDirectly)
{
    // Far apart: a wrapped 64-bit difference would have the wrong sign.
    const Bytes small = root({el(13, "t", raw(uint64_t(1)))});
    const Bytes large = root({el(13, "t", raw(uint64_t(0x9000000000000000ull)))});
    EXPECT_EQ(cmp(small, large), -1);
    EXPECT_EQ(cmp(large, small), 1);
    EXPECT_EQ(cmp(large, large), 0);

    const Bytes negative = root({timespan("t", INT64_MIN + 1)});
    const Bytes positive = root({timespan("t", INT64_MAX)});
    EXPECT_EQ(cmp(negative, positive), -1);
    EXPECT_EQ(cmp(positive, negative), 1);
}

TEST(DbObjectOrdering, SortSpecification)
{
    const Bytes a = root({i32("a", 1), i32("b", 2)});
    const Bytes b = root({i32("a", 1), i32("b", 3)});
    EXPECT_LT(cmpSpec(a, b, root({i32("a", 1), i32("b", 1)})), 0);
    EXPECT_GT(cmpSpec(a, b, root({i32("a", 1), i32("b", -1)})), 0);
    EXPECT_GT(cmpSpec(a, b, root({i32("a", 1), f64("b", -0.5)})), 0);
    EXPECT_LT(cmpSpec(a, b, root({})), 0);
    // A length difference is not reversed.
    EXPECT_EQ(cmpSpec(root({i32("a", 1)}), a, root({i32("a", -1), i32("b", -1)})), -1);
}

TEST(DbObjectOrdering, ElementCompareWithAndWithoutNames)
{
    const Bytes doc = root({i32("a", 5), i32("b", 5)});
    const DbObjectRef ref = DbObjectRef::borrowed(doc.data());
    EXPECT_EQ(compareDbElements(ref.find("a"), ref.find("b"), true), -1);
    EXPECT_EQ(compareDbElements(ref.find("a"), ref.find("b"), false), 0);
    EXPECT_EQ(compareDbValues(ref.find("a"), ref.find("b")), 0);
}

TEST(DbObjectOrdering, QueryOperatorCodes)
{
    const struct
    {
        const char* name;
        uint32_t code;
    } cases[] = {{"$ne", 1},  {"$neq", 1}, {"$lt", 2},  {"$lte", 3}, {"$gt", 4},
                 {"$gte", 5}, {"$re", 6},  {"$nre", 7}, {"$in", 8},  {"$nin", 9},
                 {"$foo", 0}, {"", 0},     {"$GTE", 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(conditionOperatorOf(c.name), c.code) << c.name;
        const Bytes condition = root({i32(c.name, 1)});
        if (*c.name)
        {
            EXPECT_EQ(DbObjectRef::borrowed(condition.data()).conditionOperator(), c.code);
        }
    }
    const Bytes string = str("", "x");
    EXPECT_EQ(DbObjectRef::borrowed(string.data()).conditionOperator(), 11u);
}

namespace
{

// n arrays nested in each other around one int member of the given value, the outermost named
// "v": the headers outermost first (each size known from the inside out), the int, then one
// closing "Eoo" per level.
Bytes nestedArrays(int levels, int32_t innermost)
{
    const Bytes item = i32("", innermost);
    std::vector<Bytes> headers;
    uint64_t size = 0; // bytes of the level inside the header being made
    for (int i = 0; i < levels; ++i)
    {
        const uint64_t content = (i == 0 ? item.size() : size) + 1;
        Bytes header = varint(content);
        header.insert(header.begin(), uint8_t(i + 1 == levels ? 0x01 : 0x81));
        if (i + 1 == levels)
            header.insert(header.begin() + 1, {'v', 0});
        size = header.size() + content;
        headers.push_back(std::move(header));
    }
    Bytes members;
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        members.insert(members.end(), it->begin(), it->end());
    members.insert(members.end(), item.begin(), item.end());
    members.insert(members.end(), size_t(levels), 0x00);
    members.push_back(0x00); // the root's "Eoo"
    Bytes doc = varint(members.size());
    doc.insert(doc.begin(), 0x82);
    doc.insert(doc.end(), members.begin(), members.end());
    return doc;
}

// The order rules written out recursively for ints, strings and nested documents: class (ints
// are 12, strings 7, arrays 1, objects 2), then name, then value; a shorter document first.
int32_t referenceOrder(const DbElement& a, const DbElement& b);

int32_t referenceDocuments(const DbElement& a, const DbElement& b)
{
    DbMemberRange ra = a.members();
    DbMemberRange rb = b.members();
    for (;;)
    {
        DbElement ea, eb;
        const bool hasA = ra.next(ea);
        const bool hasB = rb.next(eb);
        if (!hasA || !hasB)
            return hasA == hasB ? 0 : hasA ? 1 : -1;
        const int32_t r = referenceOrder(ea, eb);
        if (r != 0)
            return r;
    }
}

int32_t referenceOrder(const DbElement& a, const DbElement& b)
{
    const auto cls = [](const DbElement& e) { return e.typeCode() == 8 ? 12 : int(e.typeCode()); };
    if (cls(a) != cls(b))
        return cls(a) - cls(b);
    const int byName = std::strcmp(a.name(), b.name());
    if (byName != 0)
        return byName < 0 ? -1 : 1;
    if (a.isArray() || a.isObject())
        return referenceDocuments(a, b);
    if (a.typeCode() == 7)
    {
        const int r = std::strcmp(a.stringText(""), b.stringText(""));
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    int32_t x = 0, y = 0;
    a.asInt32(x);
    b.asInt32(y);
    return x < y ? -1 : x > y ? 1 : 0;
}

Bytes randomMember(uint64_t& seed, int depth, bool named)
{
    const auto next = [&seed]
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };
    const std::string name = named ? std::string(1, char('a' + next() % 2)) : "";
    const uint32_t kind = depth > 3 ? next() % 2 : next() % 4;
    if (kind == 0)
        return i32(name, int32_t(next() % 3));
    if (kind == 1)
        return str(name, std::string(next() % 2, 'x'));
    std::vector<Bytes> members;
    const uint32_t count = next() % 3;
    for (uint32_t i = 0; i < count; ++i)
        members.push_back(randomMember(seed, depth + 1, kind == 3));
    return kind == 2 ? arr(name, members) : obj(name, members);
}

} // namespace

TEST(DbObjectOrdering, DeepDocumentsCompareWithoutRecursion)
{
    constexpr int kLevels = 200000;
    const Bytes one = nestedArrays(kLevels, 1);
    const Bytes two = nestedArrays(kLevels, 2);
    Messages messages;
    ASSERT_TRUE(validateDbObject(one.data(), one.size(), messages.reporter())) << messages.last();
    const DbObjectRef a = DbObjectRef::borrowed(one.data());
    const DbObjectRef b = DbObjectRef::borrowed(two.data());
    EXPECT_EQ(compareDbObjects(a, a), 0);
    EXPECT_EQ(compareDbObjects(a, b), -1);
    EXPECT_EQ(compareDbObjects(b, a), 1);
    // The sort specification reverses the order decided inside the member it names.
    const Bytes descending = root({i32("v", -1)});
    EXPECT_EQ(compareDbObjects(a, b, DbObjectRef::borrowed(descending.data())), 1);
    EXPECT_EQ(compareDbElements(a.find("v"), b.find("v"), true), -1);
}

TEST(DbObjectOrdering, NestedOrderAgreesWithTheRulesWrittenOut)
{
    uint64_t seed = 99;
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<Bytes> ma, mb;
        for (int k = 0; k < 3; ++k)
        {
            ma.push_back(randomMember(seed, 0, true));
            mb.push_back(randomMember(seed, 0, true));
        }
        const Bytes da = root(ma);
        const Bytes db = root(mb);
        const DbObjectRef a = DbObjectRef::borrowed(da.data());
        const DbObjectRef b = DbObjectRef::borrowed(db.data());
        const int32_t expected = referenceDocuments(a.element(), b.element());
        const int32_t got = compareDbObjects(a, b);
        ASSERT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0)) << i;
        ASSERT_EQ(compareDbObjects(a, a), 0);
    }
}
