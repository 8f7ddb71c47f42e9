// Objects shared by name: one reference per entry, use counts, release by sorted hash lists.
#include "Engine/Core/Resource/NamedResourceTable.h"

#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Text/TextUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace km
{
namespace
{

class Shared final : public ResourceObject
{
public:
    void addRef() override { ++count; }
    void release() override { --count; }
    int count = 0;
};

} // namespace

TEST(NamedResourceTable, UseCountsDecideWhenObjectsGo)
{
    Shared a, b, c;
    NamedResourceTable table;
    EXPECT_EQ(table.add("tex/A", &a), &a);
    EXPECT_EQ(table.add("tex/b", &b), &b);
    EXPECT_EQ(table.add("TEX/a", &c), &c); // the name is there: nothing changes
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(table.size(), 2u);

    EXPECT_EQ(table.acquireByName("tex/a"), &a); // use count 2
    EXPECT_EQ(table.find(hashStringNoCase("tex/b")), &b);
    EXPECT_EQ(table.acquire(12345), nullptr);

    std::vector<uint32_t> both = {hashStringNoCase("tex/a"), hashStringNoCase("tex/b")};
    std::sort(both.begin(), both.end());
    table.release(both.data(), uint32_t(both.size()));
    EXPECT_EQ(b.count, 0); // reached 0: released
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(table.find(hashStringNoCase("tex/b")), nullptr);
    EXPECT_EQ(table.size(), 1u);
    table.release(both.data(), uint32_t(both.size()));
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(table.size(), 0u);

    table.add("x", &a);
    table.add("y", &b);
    table.releaseAll();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(table.size(), 0u);
}

TEST(NamedResourceTable, EntriesStaySortedByHash)
{
    std::vector<Shared> objects(50);
    NamedResourceTable table;
    for (size_t i = 0; i < objects.size(); ++i)
        table.add(("n" + std::to_string(i * 7919)).c_str(), &objects[i]);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(table.find(hashStringNoCase(("n" + std::to_string(i * 7919)).c_str())),
                  &objects[i]);
    table.releaseAll();
}

} // namespace km
