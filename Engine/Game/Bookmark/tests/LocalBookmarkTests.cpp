// The bookmark customer base and the registration messages: the hashes the other realm and the
// managers listen for, the base's answers, and dispatch through a message manager.
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Game/Bookmark/LocalBookmark.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace km
{
namespace
{

struct NamedCustomer final : LocalBookmarkCustomer
{
    const char* getName() const override { return "Named"; }
};

struct RecordingListener final : MessageListener
{
    void onMessage(const Message& message) override
    {
        types.push_back(message.typeHash());
        if (message.typeHash() == LocalBookmarkRegisterCustomerMessage::kTypeHash)
            customers.push_back(
                static_cast<const LocalBookmarkRegisterCustomerMessage&>(message).customer);
        else if (message.typeHash() == LocalBookmarkUnregisterCustomerMessage::kTypeHash)
            customers.push_back(
                static_cast<const LocalBookmarkUnregisterCustomerMessage&>(message).customer);
    }
    std::vector<uint32_t> types;
    std::vector<LocalBookmarkCustomer*> customers;
};

TEST(LocalBookmark, MessagesCarryTheirNameHashes)
{
    // The values other builds of the system listen for.
    EXPECT_EQ(kLocalBookmarkCategory, 0x2F7AACD4u);
    EXPECT_EQ(LocalBookmarkRegisterCustomerMessage::kTypeHash, 0x42729072u);
    EXPECT_EQ(LocalBookmarkUnregisterCustomerMessage::kTypeHash, 0x73177EE9u);
    LocalBookmarkRegisterCustomerMessage message;
    EXPECT_EQ(message.categoryHash(), kLocalBookmarkCategory);
    EXPECT_EQ(message.customer, nullptr);
    TypeInfo::initializeAll();
    EXPECT_EQ(message.getType(), &LocalBookmarkRegisterCustomerMessage::s_typeInfo);
}

TEST(LocalBookmark, TheBaseAnswersTrueAndDoesNothing)
{
    NamedCustomer customer;
    LocalBookmarkCustomer& base = customer;
    LocalBookmarkRestoreRecord record;
    base.save(nullptr);
    EXPECT_TRUE(base.restorePhase1(nullptr, record));
    base.restorePhase2(nullptr);
    base.restorePhase3(nullptr);
    base.restorePhase4(nullptr);
    base.restorePhase5(nullptr);
    EXPECT_TRUE(base.isReadyToLeavePhase2());
    EXPECT_TRUE(base.isReadyToLeavePhase3(123));
    EXPECT_TRUE(base.isReadyToLeavePhase4());
    base.touch();
    std::unique_ptr<LocalBookmarkState> state(base.createState());
    EXPECT_NE(state, nullptr);
    EXPECT_STREQ(base.getName(), "Named");
}

TEST(LocalBookmark, RegistrationIsDispatchedAtOnceInTheCategory)
{
    MessageManager messages;
    RecordingListener listener;
    ASSERT_TRUE(messages.registerListener(kLocalBookmarkCategory, &listener));
    NamedCustomer customer;
    registerLocalBookmarkCustomer(messages, &customer);
    unregisterLocalBookmarkCustomer(messages, &customer);
    EXPECT_EQ(listener.types,
              (std::vector<uint32_t>{LocalBookmarkRegisterCustomerMessage::kTypeHash,
                                     LocalBookmarkUnregisterCustomerMessage::kTypeHash}));
    EXPECT_EQ(listener.customers, (std::vector<LocalBookmarkCustomer*>{&customer, &customer}));
    messages.unregisterListener(kLocalBookmarkCategory, &listener);
}

} // namespace
} // namespace km
