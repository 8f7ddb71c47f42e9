// Client components: the appended operations' defaults, the tree initialisation, player
// attachment, switches, the flag-gated walks and the change marks.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Game/Client/ClientComponent.h"
#include "Engine/Game/Client/ClientPlayer.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace km::game
{
namespace
{

// Records the calls it receives; its flags answer the bits of `flags` (flag i in bit i).
class LoggingComponent : public ClientComponent
{
public:
    LoggingComponent(ComponentCreationParams& params, std::vector<std::string>* log,
                     const char* name)
        : ClientComponent(params, nullptr), m_log(log), m_name(name)
    {
    }
    bool queryFlag0() override { return flags & 1u; }
    bool queryFlag1() override { return flags & 2u; }
    bool queryFlag2() override { return flags & 4u; }
    bool queryFlag3() override { return flags & 8u; }
    bool queryFlag4() override { return flags & 16u; }
    bool getLocalBounds(AxisAlignedBox*) override { return hasBounds; }
    void onInit(const EntityInitInfo& info) override
    {
        seenObject = info.m_currentObject;
        note("init");
    }
    void onInitArgument(uint32_t value) override { note("arg" + std::to_string(value)); }
    void onPlayerAttached(ClientPlayer* p) override
    {
        note("attached" + std::to_string(p->getId()));
    }
    void onPlayerDetached(ClientPlayer* p) override
    {
        note("detached" + std::to_string(p->getId()));
    }
    void onSwitchB(bool value) override { note(value ? "switchB1" : "switchB0"); }
    void onSwitchA(bool value) override { note(value ? "switchA1" : "switchA0"); }
    void onTimeUpdate(float) override { note("time"); }
    void onPass3Update(const UpdateInfo&) override { note("pass3"); }
    void onPass2UpdateA(const UpdateInfo&, uintptr_t) override { note("pass2A"); }
    void onPass2UpdateB(const UpdateInfo&, uintptr_t) override { note("pass2B"); }
    void onChangedA(uintptr_t, uintptr_t, uintptr_t) override { note("changedA"); }
    void onChangedC() override
    {
        note((m_status & ClientComponentStatus_InChangeNotification) ? "changedC-inside"
                                                                     : "changedC");
    }
    bool wantsTransformNotification() override { return listener; }

    void note(const std::string& what) { m_log->push_back(std::string(m_name) + ":" + what); }

    uint32_t flags = 0;
    bool hasBounds = false;
    bool listener = true;
    uintptr_t seenObject = 0;

private:
    std::vector<std::string>* m_log;
    const char* m_name;
};

// A(B(C), D), E in one block.
struct ClientTree : ::testing::Test
{
    std::vector<std::string> log;
    ComponentBlock* block = nullptr;
    LoggingComponent* c[5] = {};

    void SetUp() override
    {
        void* memory = g_defaultAllocator.alloc(ComponentBlock::blockSize(8), 16);
        block = ComponentBlock::init(memory, 8, nullptr);
        ComponentCreationParams params;
        params.block = block;
        const char* names[5] = {"A", "B", "C", "D", "E"};
        for (uint32_t i = 0; i < 5; ++i)
        {
            void* storage = g_defaultAllocator.alloc(uint32_t(sizeof(LoggingComponent)), 16);
            c[i] = new (storage) LoggingComponent(params, &log, names[i]);
        }
        const uint8_t depths[5] = {0, 1, 2, 1, 0};
        ASSERT_TRUE(block->setTreeFromDepths(depths, 5));
    }
    void TearDown() override
    {
        for (uint32_t i = 0; i < block->m_count; i += block->record(i).subtreeSize + 1u)
            Component::destroy(block->record(i).component);
        g_defaultAllocator.free(block);
    }
    ComponentRecord& rec(uint32_t i) { return block->record(i); }
    uint32_t initAll(EntityInitInfo& info)
    {
        uint32_t all = 0;
        for (uint32_t i = 0; i < block->m_count; i += block->record(i).subtreeSize + 1u)
            all |= initComponentTree(*block, i, i + block->record(i).subtreeSize, info);
        return all;
    }
};

TEST(ClientComponentDefaults, TheAppendedOperationsAnswerTheirDefaults)
{
    void* memory = g_defaultAllocator.alloc(ComponentBlock::blockSize(1), 16);
    ComponentBlock* block = ComponentBlock::init(memory, 1, nullptr);
    ComponentCreationParams params;
    params.block = block;
    void* storage = g_defaultAllocator.alloc(uint32_t(sizeof(ClientComponent)), 16);
    ClientComponent* c = new (storage) ClientComponent(params, nullptr);
    EXPECT_FALSE(c->clientQueryA());
    EXPECT_FALSE(c->clientQueryB());
    EXPECT_EQ(-1, c->clientQueryIndex());
    EXPECT_EQ(nullptr, c->clientQueryObject());
    EXPECT_FALSE(c->clientTestA(1, 2, 3, 4));
    EXPECT_FALSE(c->clientTestB(1, 2, 3, 4));
    EXPECT_FALSE(c->clientTestC(1, 2, 3));
    EXPECT_FALSE(c->clientTestD(1, 2, 3));
    EXPECT_TRUE(c->wantsTransformNotification());
    EXPECT_EQ(0, c->m_status & (ClientComponentStatus_SwitchA | ClientComponentStatus_SwitchB |
                                ClientComponentStatus_InChangeNotification));
    EXPECT_STREQ("ClientComponent", c->getType()->getName());
    c->setRecordReserved(7);
    EXPECT_EQ(7, block->record(0).reserved);
    Component::destroy(c);
    g_defaultAllocator.free(block);
}

TEST_F(ClientTree, InitialisationStoresFlagsInheritsObjectsAndStopsAtABoundary)
{
    c[0]->flags = 0x8;  // A: flag 3
    c[2]->flags = 0x10; // C: flag 4
    c[1]->hasBounds = true;
    c[3]->listener = false;
    rec(0).object = 0x100;
    rec(3).object = 0x200;
    rec(4).flags = ComponentFlag_Boundary;
    c[4]->flags = 0x4;
    EntityInitInfo info(0x42);
    info.m_componentArgument = 9;
    EXPECT_EQ(0u, initComponentTree(*block, 4, 4, info)); // boundary answers 0 ...
    EXPECT_EQ(0x4u, readOwnFlags(rec(4)));                // ... but stores its own flags
    EXPECT_EQ(0x8u | 0x10u, initComponentTree(*block, 0, 3, info));
    EXPECT_EQ(0x42u, info.m_currentObject); // restored
    EXPECT_EQ(0x100u, rec(1).object);       // inherited from A
    EXPECT_EQ(0x100u, rec(2).object);
    EXPECT_EQ(0x200u, rec(3).object); // its own object stays
    EXPECT_EQ(0x100u, c[2]->seenObject);
    EXPECT_EQ(0x200u, c[3]->seenObject);
    EXPECT_EQ(0x10u, readSubtreeFlags(rec(0)));
    EXPECT_EQ(0x10u, readSubtreeFlags(rec(1)));
    EXPECT_TRUE(rec(1).state & ComponentState_HasBounds);
    EXPECT_FALSE(rec(0).state & ComponentState_HasBounds);
    EXPECT_TRUE(rec(0).flags & ComponentFlag_TransformListener);
    EXPECT_FALSE(rec(3).flags & ComponentFlag_TransformListener);
    EXPECT_NE(std::find(log.begin(), log.end(), "B:arg9"), log.end());
}

class FakePlayer final : public ClientPlayer
{
public:
    uint32_t getId() const override { return 7; }
};

TEST_F(ClientTree, AttachAndDetachCountInTheHeaderByte)
{
    FakePlayer player;
    rec(1).flags = ComponentFlag_Boundary; // B's own subtree (C) is stepped over
    c[0]->attachPlayer(&player);
    EXPECT_EQ(1, block->m_attached);
    EXPECT_TRUE(c[0]->isPlayerAttached());
    EXPECT_TRUE(c[1]->isPlayerAttached());
    EXPECT_FALSE(c[2]->isPlayerAttached());
    EXPECT_TRUE(c[3]->isPlayerAttached());
    EXPECT_FALSE(c[4]->isPlayerAttached());
    EXPECT_EQ((std::vector<std::string>{"A:attached7", "B:attached7", "D:attached7"}), log);
    log.clear();
    c[0]->detachPlayer(&player);
    EXPECT_EQ((std::vector<std::string>{"A:detached7", "B:detached7", "D:detached7"}), log);
    EXPECT_EQ(0, block->m_attached);
    for (LoggingComponent* x : c)
        EXPECT_FALSE(x->isPlayerAttached());
}

TEST_F(ClientTree, SwitchesRecurseExceptAcrossBoundaries)
{
    rec(3).flags = ComponentFlag_Boundary;
    c[0]->setSwitchB(true);
    EXPECT_TRUE(c[0]->m_status & ClientComponentStatus_SwitchB);
    EXPECT_TRUE(c[1]->m_status & ClientComponentStatus_SwitchB);
    EXPECT_TRUE(c[2]->m_status & ClientComponentStatus_SwitchB);
    EXPECT_FALSE(c[3]->m_status & ClientComponentStatus_SwitchB);
    EXPECT_FALSE(c[4]->m_status & ClientComponentStatus_SwitchB);
    EXPECT_EQ((std::vector<std::string>{"A:switchB1", "B:switchB1", "C:switchB1"}), log);
    log.clear();
    c[1]->setSwitchA(true);
    EXPECT_EQ((std::vector<std::string>{"B:switchA1", "C:switchA1"}), log);
    EXPECT_FALSE(c[0]->m_status & ClientComponentStatus_SwitchA);
}

TEST_F(ClientTree, FlagGatedWalksSkipChildrenOfAnotherObject)
{
    for (LoggingComponent* x : c)
        x->flags = 0x8 | 0x10 | 0x4;
    EntityInitInfo info;
    initAll(info);
    rec(2).object = 0x300; // C belongs to another attached object
    log.clear();
    walkTimeUpdate(*block, 0.5f, nullptr);
    EXPECT_EQ((std::vector<std::string>{"A:time", "B:time", "D:time", "E:time"}), log);
    log.clear();
    walkPass3(*block, UpdateInfo{}, nullptr);
    EXPECT_EQ((std::vector<std::string>{"A:pass3", "B:pass3", "D:pass3", "E:pass3"}), log);
    log.clear();
    c[0]->walkPass2(UpdateInfo{}, 0, 0x3);
    EXPECT_EQ((std::vector<std::string>{"A:pass2A", "A:pass2B", "B:pass2A", "B:pass2B", "D:pass2A",
                                        "D:pass2B"}),
              log);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_FALSE(rec(i).state & ComponentState_WalkInProgress);
}

TEST_F(ClientTree, BlockWalksSkipBoundaryTopLevelRecordsAndWalkAttachedParents)
{
    for (LoggingComponent* x : c)
        x->flags = 0x8;
    EntityInitInfo info;
    initAll(info);
    rec(4).flags = uint8_t(rec(4).flags | ComponentFlag_Boundary);
    log.clear();
    ClientComponent* attached[1] = {c[2]}; // C's parent B is walked once more
    AttachedComponentList extra{attached, 1};
    walkTimeUpdate(*block, 1.0f, &extra);
    EXPECT_EQ(
        (std::vector<std::string>{"A:time", "B:time", "C:time", "D:time", "B:time", "C:time"}),
        log);
}

TEST_F(ClientTree, MarkChangedUpwardStopsAtTheFirstMarkedAncestor)
{
    rec(1).flags = ComponentFlag_AncestorChanged;
    c[2]->markChangedUpward();
    EXPECT_TRUE(rec(2).flags & ComponentFlag_Changed);
    EXPECT_EQ(ComponentFlag_AncestorChanged, rec(1).flags);
    EXPECT_FALSE(rec(0).flags & ComponentFlag_AncestorChanged); // not reached
    c[3]->markChangedUpward();
    EXPECT_TRUE(rec(0).flags & ComponentFlag_AncestorChanged);
}

TEST_F(ClientTree, ChangeWalksVisitMarkedRecordsAndHoldPendingNotifications)
{
    c[2]->markChangedUpward();
    rec(0).state = uint16_t(rec(0).state | ComponentState_NotifyPending);
    c[0]->walkChangedC();
    EXPECT_EQ((std::vector<std::string>{"C:changedC-inside"}), log);
    EXPECT_TRUE(rec(0).state & ComponentState_NotifyPending); // put back
    EXPECT_FALSE(c[2]->m_status & ClientComponentStatus_InChangeNotification);
    log.clear();
    c[0]->walkChangedA(1, 2, 3);
    EXPECT_EQ((std::vector<std::string>{"C:changedA"}), log);
    EXPECT_EQ(c[0]->getRecordObject(), rec(0).object);
}

} // namespace
} // namespace km::game
