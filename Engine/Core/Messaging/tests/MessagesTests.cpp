// Engine messages: name hashes of category and class, copies, and the timed queue's order.
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Reflection/Messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace km
{
namespace
{

class CoreHibernateMessage final : public Message
{
public:
    CoreHibernateMessage(int id)
        : Message(fieldNameHash("Core"), fieldNameHash("CoreHibernateMessage")), id(id)
    {
        ++s_live;
    }
    CoreHibernateMessage(const CoreHibernateMessage& other) : Message(other), id(other.id)
    {
        ++s_live;
    }
    ~CoreHibernateMessage() override { --s_live; }
    const TypeInfo* getType() const override { return nullptr; }
    int id;
    static int s_live;
};
int CoreHibernateMessage::s_live = 0;

std::vector<int> drainIds(MessageManager& manager)
{
    std::vector<int> ids;
    for (Message* m = manager.queueHead(); m; m = m->next())
        ids.push_back(static_cast<CoreHibernateMessage*>(m)->id);
    return ids;
}

TEST(Messages, HashesComeFromTheNames)
{
    // The values the generated constructors pass, checked against the names they come from.
    EXPECT_EQ(fieldNameHash("Core"), 0x7c813e9eu);
    EXPECT_EQ(fieldNameHash("CoreHibernateMessage"), 0xf9ede97fu);
    CoreHibernateMessage m(1);
    EXPECT_EQ(m.categoryHash(), 0x7c813e9eu);
    EXPECT_EQ(m.dispatchState(), 0);
}

TEST(Messages, EqualDueTimesKeepQueuingOrderAndNegativeDelaysGoFirst)
{
    MessageManager manager;
    manager.setQueueClock(10.0);
    manager.nextFrame();
    manager.enqueueTimed(new CoreHibernateMessage(1), 0.5f);
    manager.enqueueTimed(new CoreHibernateMessage(2), 0.5f);
    manager.enqueueTimed(new CoreHibernateMessage(3), 0.5f);
    manager.enqueueTimed(new CoreHibernateMessage(4), 0.0f);
    manager.enqueueTimed(new CoreHibernateMessage(5), -1.0f);
    manager.enqueueTimed(new CoreHibernateMessage(6), 0.0f);
    EXPECT_EQ(drainIds(manager), (std::vector<int>{5, 4, 6, 1, 2, 3}));
    EXPECT_EQ(manager.queueHead()->postedFrame(), 1u);
    EXPECT_DOUBLE_EQ(manager.queueHead()->dueTime(), 9.0);

    // Due messages come off the head in order.
    std::vector<int> taken;
    while (Message* m = manager.takeDueMessage())
    {
        taken.push_back(static_cast<CoreHibernateMessage*>(m)->id);
        m->destroy(1);
    }
    EXPECT_EQ(taken, (std::vector<int>{5, 4, 6}));
    EXPECT_EQ(CoreHibernateMessage::s_live, 3);
}

TEST(Messages, ManagerDestroysQueuedMessages)
{
    {
        MessageManager manager;
        manager.enqueueTimed(new CoreHibernateMessage(1), 1.0f);
        EXPECT_EQ(CoreHibernateMessage::s_live, 1);
    }
    EXPECT_EQ(CoreHibernateMessage::s_live, 0);
}

TEST(Messages, CopyHasHashesButNoQueuePosition)
{
    MessageManager manager;
    auto* source = new CoreHibernateMessage(1);
    source->setDispatchState(3);
    manager.enqueueTimed(source, 2.0f);
    manager.enqueueTimed(new CoreHibernateMessage(2), 3.0f);
    CoreHibernateMessage copy(*source);
    EXPECT_EQ(copy.categoryHash(), source->categoryHash());
    EXPECT_EQ(copy.typeHash(), source->typeHash());
    EXPECT_EQ(copy.dispatchState(), 0);
    EXPECT_EQ(copy.next(), nullptr);
    EXPECT_EQ(copy.dueTime(), 0.0);
}

TEST(Messages, ActiveDispatchesAreCountedPerListener)
{
    int a = 0, b = 0;
    EXPECT_EQ(MessageManager::countActiveDispatches(&a), 0u);
    {
        MessageManager::DispatchScope outer(&a);
        MessageManager::DispatchScope inner(&a);
        MessageManager::DispatchScope other(&b);
        EXPECT_EQ(MessageManager::countActiveDispatches(&a), 2u);
        EXPECT_EQ(MessageManager::countActiveDispatches(&b), 1u);
    }
    EXPECT_EQ(MessageManager::countActiveDispatches(&a), 0u);
}

} // namespace
} // namespace km
