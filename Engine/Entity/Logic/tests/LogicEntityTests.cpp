#include "Engine/Entity/Logic/EventLogicEntities.h"
#include "LogicTestRig.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>

namespace km
{
namespace
{

// An independent reading of the name hash: h = 5381, then h = h * 33 ^ byte.
uint32_t referenceHash(const std::string& text)
{
    uint32_t h = 5381;
    for (unsigned char c : text)
        h = h * 33u ^ c;
    return h;
}

TEST(LogicNamesTest, HashesAreTheListedValues)
{
    struct Case
    {
        const char* name;
        uint32_t hash;
    };
    const Case cases[] = {
        {"In", 0x00597302},
        {"Out", 0x0b87df4b},
        {"Reset", 0x0db4b330},
        {"Restart", 0x4db654d2},
        {"OnSuccess", 0xbb06a967},
        {"OnFail", 0xaa84cdc6},
        {"OnReachedZero", 0xf588929a},
        {"NextOut", 0xc630cbcc},
        {"Open", 0x7c83beb1},
        {"Close", 0x0cac8853},
        {"SetVariation1", 0x58cb64a7},
        {"SetVariation2", 0x58cb64a4},
        {"ToggleCurrent", 0x6820191e},
        {"OnCurrentChanged", 0xa18f472f},
        {"CurrentVariation", 0x5d404abd},
        {"Value", 0x0d6ef36e},
        {"OnTrue", 0xaa8e5552},
        {"OnFalse", 0xfb1e95d9},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(fieldNameHash(c.name), c.hash) << c.name;
        EXPECT_EQ(referenceHash(c.name), c.hash) << c.name;
    }
    EXPECT_EQ(uint32_t(LogicNames::OnReachedZero), 0xf588929au);
    EXPECT_EQ(uint32_t(LogicNames::ANotEqualB), referenceHash("A!=B"));
    EXPECT_EQ(uint32_t(LogicNames::AGreaterEqualB), referenceHash("A>=B"));
}

TEST(LogicNamesTest, NamesBuiltAtRunTimeHashTheirDecimalText)
{
    struct Case
    {
        const char* prefix;
        int32_t number;
        const char* text;
    };
    const Case cases[] = {{"In", 0, "In0"},
                          {"Out", 12, "Out12"},
                          {"In", -7, "In-7"},
                          {"Out", INT_MAX, "Out2147483647"},
                          {"Out", INT_MIN, "Out-2147483648"}};
    for (const Case& c : cases)
        EXPECT_EQ(indexedNameHash(c.prefix, c.number), referenceHash(c.text)) << c.text;
    EXPECT_EQ(joinedNameHash("Select", "Left"), referenceHash("SelectLeft"));
    EXPECT_EQ(joinedNameHash("Select", ""), referenceHash("Select"));
}

TEST(LogicNamesTest, NumberedInputTableIsTheSameFromEveryThread)
{
    uint32_t seen[4][16];
    std::thread threads[4];
    for (int t = 0; t < 4; ++t)
        threads[t] = std::thread(
            [&, t]
            {
                for (uint32_t i = 0; i < 16; ++i)
                    seen[t][i] = numberedInputHash(i);
            });
    for (std::thread& t : threads)
        t.join();
    for (uint32_t i = 0; i < 16; ++i)
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(seen[t][i], referenceHash("In" + std::to_string(i + 1)));
    EXPECT_EQ(numberedInputHash(16), 0u);
}

// Reads inputs and writes outputs through the machinery itself.
class ProbeData : public EntityData
{
    KM_REFLECTED_CLASS(ProbeData)
public:
    int32_t m_level = 5;
};

class ProbeEntity : public LogicEntity<ProbeData>
{
    KM_REFLECTED_CLASS(ProbeEntity)
public:
    ProbeEntity(const EntityCreationInfo& info, ProbeData* data) : LogicEntity(info, data)
    {
        out = createOutput(fieldNameHash("Out"), int32_t(9), notifyOnCreate);
    }
    int32_t level() const { return input(fieldNameHash("Level"), data()->m_level); }
    bool levelConnected() const { return isConnected(fieldNameHash("Level")); }
    int32_t numbered() const { return numberedInput<int32_t>(indexedNameHash("In", 0)); }
    void write(int32_t v) { writeOutput(out, v); }
    uint32_t uid() const
    {
        EntityUid u;
        getBusContext(&u);
        return u.m_id;
    }
    Random random() const { return freshRandom(); }
    static inline bool notifyOnCreate = false;
    ListenerList* out = nullptr;
};

} // namespace

KM_CLASS(ProbeData, EntityData, EntityLogic, KM_FIELD(m_level, "Level"))
KM_CLASS(ProbeEntity, LogicEntityBase, EntityLogic, )

namespace
{

TEST(LogicMachineryTest, InputsReadTheConnectedValueOrTheDataAndConnectionIsTheInverseOfContains)
{
    LogicRig rig;
    auto* driven = rig.keep(makeLogicData<ProbeData>());
    auto* plain = rig.keep(makeLogicData<ProbeData>());
    auto* source = rig.keep(makeLogicData<ProbeData>());
    rig.connectProperty(source, fieldNameHash("Level"), driven, fieldNameHash("Level"));
    rig.start();
    auto* a = rig.make<ProbeEntity>(driven);
    auto* b = rig.make<ProbeEntity>(plain);
    EXPECT_FALSE(b->levelConnected());
    EXPECT_EQ(b->level(), 5);
    EXPECT_EQ(b->numbered(), 0);
    rig.drive(source, fieldNameHash("Level"), int32_t(42));
    EXPECT_TRUE(a->levelConnected());
    EXPECT_EQ(a->level(), 42);
}

TEST(LogicMachineryTest, OutputsWriteMarkAndPropagateBeforeReturningAndNullSlotsWriteNothing)
{
    LogicRig rig;
    auto* wired = rig.keep(makeLogicData<ProbeData>());
    auto* loose = rig.keep(makeLogicData<ProbeData>());
    rig.connectOutput(wired, fieldNameHash("Out"));
    rig.start();
    ProbeEntity::notifyOnCreate = false;
    auto* a = rig.make<ProbeEntity>(wired);
    auto* b = rig.make<ProbeEntity>(loose);
    ASSERT_NE(a->out, nullptr);
    EXPECT_EQ(b->out, nullptr);
    EXPECT_EQ(a->out->valueWord & ListenerList::kWrittenBit, 0u); // no notify: unwritten
    EXPECT_EQ(*static_cast<int32_t*>(a->out->storage()), 9);
    EXPECT_TRUE(rig.recorder->changes.empty());
    a->write(77);
    EXPECT_NE(a->out->valueWord & ListenerList::kWrittenBit, 0u);
    ASSERT_EQ(rig.recorder->changes.size(), 1u);
    EXPECT_EQ(rig.recorder->changes[0], fieldNameHash("Out"));
    EXPECT_EQ(*static_cast<const int32_t*>(rig.recorder->values[0]), 77);
    b->write(5); // nothing to write to
    EXPECT_EQ(rig.recorder->changes.size(), 1u);

    ProbeEntity::notifyOnCreate = true; // an output created with notify is propagated at once
    rig.make<ProbeEntity>(wired);
    ProbeEntity::notifyOnCreate = false;
    ASSERT_EQ(rig.recorder->changes.size(), 2u);
    EXPECT_EQ(*static_cast<const int32_t*>(rig.recorder->values[1]), 9);
}

TEST(LogicMachineryTest, RandomDecisionsUseModeTwoSeededWithThePathIdentity)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<ProbeData>());
    data->m_indexInBlueprint = 3;
    rig.start();
    auto* e = rig.make<ProbeEntity>(data);
    Random mine = e->random();
    Random oracle(2, e->uid());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mine.next(), oracle.next());
}

} // namespace
} // namespace km
