// Entity factories: their realm lists and the create contract's destroy step.
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace km
{
namespace
{

class CountingFactory final : public EntityFactory
{
public:
    CountingFactory(uint32_t list, bool link) : EntityFactory(list, link) {}
    Entity* create(EntityCreationContext&) override { return nullptr; }
    void registerClass() override { ++registered; }
    int registered = 0;
};

std::vector<EntityFactory*> listOf(uint32_t index)
{
    std::vector<EntityFactory*> out;
    for (EntityFactory* f = EntityFactory::listHead(index); f; f = EntityFactory::next(f))
        out.push_back(f);
    return out;
}

TEST(EntityFactoryTest, LinkingAtTheHeadAndIterationFromTheLastLinked)
{
    const std::vector<EntityFactory*> before = listOf(1);
    {
        CountingFactory a(1, true);
        CountingFactory b(1, true);
        CountingFactory c(1, true);
        CountingFactory loose(1, false);
        EXPECT_FALSE(loose.linked());
        std::vector<EntityFactory*> expected = {&c, &b, &a};
        expected.insert(expected.end(), before.begin(), before.end());
        EXPECT_EQ(listOf(1), expected);
        EXPECT_EQ(c.previous(), nullptr);

        EntityFactory::registerAll(1);
        EXPECT_EQ(a.registered + b.registered + c.registered + loose.registered, 3);

        b.unlink(); // the middle one
        expected = {&c, &a};
        expected.insert(expected.end(), before.begin(), before.end());
        EXPECT_EQ(listOf(1), expected);
        EXPECT_EQ(a.previous(), &c);
        b.unlink(); // not linked: nothing
        c.unlink(); // the head: its next becomes the head
        EXPECT_EQ(EntityFactory::listHead(1), &a);
        EXPECT_EQ(a.previous(), nullptr);
        c.link();
        c.link(); // already linked: nothing
        expected = {&c, &a};
        expected.insert(expected.end(), before.begin(), before.end());
        EXPECT_EQ(listOf(1), expected);
    }
    EXPECT_EQ(listOf(1), before);
}

TEST(EntityFactoryTest, ListsAreSeparatePerRealm)
{
    CountingFactory client(0, true);
    CountingFactory server(1, true);
    EXPECT_EQ(EntityFactory::listHead(0), &client);
    EXPECT_EQ(EntityFactory::listHead(1), &server);
    EXPECT_EQ(EntityFactory::listHead(2), nullptr);
}

TEST(EntityFactoryTest, DestroyEntityOfNullDoesNothing)
{
    CountingFactory f(0, false);
    f.destroyEntity(nullptr);
    TypeInfo::initializeAll();
    EntityData* data = makeData<EntityData>();
    TestEntity* e = newEntity(nullptr, data);
    std::vector<std::string> log;
    e->log = &log;
    e->name = "e";
    f.destroyEntity(e);
    EXPECT_EQ(log, std::vector<std::string>{"destroy e"});
    EXPECT_EQ(data->getRefCount(), 1);
    data->release();
}

} // namespace
} // namespace km
