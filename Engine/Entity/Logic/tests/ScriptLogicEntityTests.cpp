#include "Engine/Entity/Logic/ScriptLogicEntities.h"
#include "LogicTestRig.h"

extern "C"
{
#include <lua.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace km
{
namespace
{

int32_t hashOf(const char* name)
{
    return int32_t(fieldNameHash(name));
}

struct ScriptRig
{
    ScriptEntity* make(const std::string& code, std::vector<const char*> outs = {})
    {
        data = rig.keep(makeLogicData<ScriptEntityData>());
        data->m_code.assign(code.c_str());
        for (const char* name : outs)
            rig.connectEvent(data, hashOf(name));
        rig.start();
        return rig.make<ScriptEntity>(data);
    }
    void send(ScriptEntity* script, const char* name)
    {
        EntityEvent event(hashOf(name));
        script->onEvent(event);
    }
    LogicRig rig;
    ScriptEntityData* data = nullptr;
};

TEST(ScriptEntityTest, HandledEventsAreTheKeysOfInEventsAndScriptsSendEvents)
{
    ScriptRig s;
    ScriptEntity* script = s.make("inevents = { Hit = true, Miss = 1 }\n"
                                  "function Hit() sendEvent('Scored') end\n",
                                  {"Scored"});
    ASSERT_TRUE(script->loaded());
    EXPECT_EQ(script->handledEventCount(), 2u);
    s.send(script, "Hit");
    s.send(script, "Other");
    s.send(script, "Miss"); // listed without a function: the call fails quietly
    EXPECT_EQ(s.rig.recorder->ids, std::vector<int32_t>{hashOf("Scored")});
    EXPECT_EQ(lua_gettop(script->state()), 0);
}

TEST(ScriptEntityTest, CodeThatFailsLeavesAnEntityThatIgnoresEvents)
{
    const char* codes[] = {
        "inevents = { Hit = true } function Hit() sendEvent('Scored') end error('boom')",
        "inevents = { Hit = true } function Hit( sendEvent('Scored') end",
        "\033Lua precompiled chunks are refused",
        "inevents = { Hit = true } function Hit() sendEvent('Scored') end while true do end",
    };
    for (const char* code : codes)
    {
        ScriptRig s;
        ScriptEntity* script = s.make(code, {"Scored"});
        EXPECT_FALSE(script->loaded()) << code;
        EXPECT_EQ(script->handledEventCount(), 0u);
        s.send(script, "Hit");
        EXPECT_TRUE(s.rig.recorder->ids.empty()) << code;
    }
}

TEST(ScriptEntityTest, SendEventTakesTextOrNumbersOnly)
{
    ScriptRig s;
    ScriptEntity* script = s.make("inevents = { Go = true }\n"
                                  "function Go() sendEvent(nil) sendEvent({}) sendEvent(42)\n"
                                  "  sendEvent('Done') end\n",
                                  {"42", "Done"});
    s.send(script, "Go");
    EXPECT_EQ(s.rig.recorder->ids, (std::vector<int32_t>{hashOf("42"), hashOf("Done")}));
}

TEST(ScriptEntityTest, TheSandboxHasNoLibrariesAndStopsRunawayHandlers)
{
    ScriptRig s;
    ScriptEntity* script =
        s.make("inevents = { Probe = true, Spin = true, Hog = true }\n"
               "function Probe()\n"
               "  if io == nil and os == nil and package == nil and debug == nil and\n"
               "     require == nil and loadstring == nil then sendEvent('Clean') end\n"
               "end\n"
               "function Spin() while true do end end\n"
               "function Hog() local t = {} for i = 1, 10000000 do t[i] = i end end\n",
               {"Clean"});
    ASSERT_TRUE(script->loaded());
    s.send(script, "Spin");
    s.send(script, "Hog");
    EXPECT_LE(script->memoryInUse(), ScriptEntity::kMemoryLimit);
    s.send(script, "Probe");
    EXPECT_EQ(s.rig.recorder->ids, std::vector<int32_t>{hashOf("Clean")});
    EXPECT_EQ(lua_gettop(script->state()), 0);
}

TEST(ScriptEntityTest, EachScriptHasItsOwnState)
{
    ScriptRig a, b;
    ScriptEntity* first = a.make("counter = 1 inevents = { Bump = true }\n"
                                 "function Bump() counter = counter + 1\n"
                                 "  if counter == 2 then sendEvent('Two') end end\n",
                                 {"Two"});
    ScriptEntity* second =
        b.make("inevents = { Bump = true }\n"
               "function Bump() if counter == nil then sendEvent('Fresh') end end\n",
               {"Fresh"});
    a.send(first, "Bump");
    b.send(second, "Bump");
    EXPECT_NE(first->state(), second->state());
    EXPECT_EQ(a.rig.recorder->ids, std::vector<int32_t>{hashOf("Two")});
    EXPECT_EQ(b.rig.recorder->ids, std::vector<int32_t>{hashOf("Fresh")});
}

struct Target : DeferredCompletionTarget
{
    explicit Target(std::vector<int>* log, int id) : log(log), id(id) {}
    void complete() override { log->push_back(id); }
    std::vector<int>* log;
    int id;
};

struct Listener : DeferredCompletionListener
{
    void onCompleted(DeferredCompletionTarget* target) override { seen.push_back(target); }
    std::vector<DeferredCompletionTarget*> seen;
};

TEST(DeferredCompletionListTest, ProcessesLastInFirstOutAndRetriesRecordsThatAreNotReady)
{
    std::vector<int> log;
    Target a(&log, 1), b(&log, 2), c(&log, 3);
    Listener listener;
    bool ready = false;
    auto test = [](void* argument) { return *static_cast<bool*>(argument); };
    DeferredCompletionList list;
    list.add({&a, nullptr, &listener, nullptr});
    list.add({&b, test, &listener, &ready});
    list.add({&c, nullptr, nullptr, nullptr});
    list.process();
    EXPECT_EQ(log, (std::vector<int>{3, 1}));
    EXPECT_EQ(listener.seen, std::vector<DeferredCompletionTarget*>{&a});
    EXPECT_EQ(list.size(), 1u);
    ready = true;
    list.process();
    EXPECT_EQ(log, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(list.size(), 0u);
}

TEST(DeferredCompletionListTest, HandlersMayAddRecords)
{
    std::vector<int> log;
    DeferredCompletionList list;
    struct Chain : DeferredCompletionTarget
    {
        void complete() override
        {
            log->push_back(0);
            list->add({next, nullptr, nullptr, nullptr});
        }
        std::vector<int>* log;
        DeferredCompletionList* list;
        DeferredCompletionTarget* next;
    };
    Target last(&log, 9);
    Chain first;
    first.log = &log;
    first.list = &list;
    first.next = &last;
    list.add({&first, nullptr, nullptr, nullptr});
    list.process();
    EXPECT_EQ(log, (std::vector<int>{0, 9}));
}

TEST(AnimTrackDataTest, TheLastReleaseFreesTheBlockAndTheObject)
{
    void* block = g_defaultAllocator.alloc(96, 16);
    void* memory = g_defaultAllocator.alloc(sizeof(AnimTrackData), 16);
    auto* track = new (memory) AnimTrackData(&g_defaultAllocator, block, 96);
    track->addRef();
    track->addRef();
    track->release();
    EXPECT_EQ(track->count(), 1);
    EXPECT_EQ(track->size(), 96u);
    track->release(); // frees both (the sanitizer presets check it)
}

TEST(SubLevelEntityTest, HoldsItsSubLevelBusUntilDestroyed)
{
    LogicRig rig;
    auto* data = rig.keep(makeLogicData<SubLevelEntityData>());
    auto* subData = rig.keep(makeLogicData<EntityBusData>());
    rig.start();
    auto* entity = rig.make<SubLevelEntity>(data);
    EntityBus* sub = EntityBus::create(rig.owner, nullptr, nullptr, subData, subData->getType());
    entity->setSubLevelBus(sub);
    EXPECT_EQ(entity->subLevelBus(), sub);
    rig.destroy(entity); // drops the last count: the bus goes with it
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(AssertEntityTest, FieldIdsAreTheNameHashes)
{
    const struct
    {
        uint32_t id;
        uint32_t expected;
    } cases[] = {{AssertEntityData::kFloatValue, 0xba31493eu},
                 {AssertEntityData::kIntValue, 0x0056c23du},
                 {AssertEntityData::kTransformValue, 0xd6fb2142u},
                 {AssertEntityData::kVec2Value, 0x1290fa2cu},
                 {AssertEntityData::kVec3Value, 0x10843b0du},
                 {AssertEntityData::kBoolValue, 0x0a7e28e0u},
                 {AssertEntityData::kStringValue, 0x4bb0cd9bu}};
    for (const auto& c : cases)
        EXPECT_EQ(c.id, c.expected);
}

TEST(AssertEntityTest, DataDefaults)
{
    TypeInfo::initializeAll();
    AssertEntityData* data = makeLogicData<AssertEntityData>();
    EXPECT_STREQ(data->m_assertPrefix.c_str(), "AssertEntity");
    EXPECT_EQ(data->getRealm(), Realm_Client);
    EXPECT_TRUE(data->m_enabled);
    EXPECT_FALSE(data->m_boolValue);
    EXPECT_EQ(data->m_intValue, 0);
    EXPECT_EQ(data->m_floatValue, 0.0f);
    EXPECT_TRUE(data->m_stringValue.empty());
    const LinearTransform identity = LinearTransform::identity();
    EXPECT_EQ(std::memcmp(&data->m_transformValue, &identity, sizeof(LinearTransform)), 0);
    // Field ids are the name hashes of the field names.
    EXPECT_EQ(AssertEntityData::kIntValue, fieldNameHash("IntValue"));
    EXPECT_EQ(AssertEntityData::kStringValue, fieldNameHash("StringValue"));
    data->release();
}

TEST(AssertEntityTest, KeepsLiveCopiesOfConnectedValuesForTheirReaders)
{
    LogicRig rig;
    AssertEntityData* data = rig.keep(makeLogicData<AssertEntityData>());
    EntityData* source = rig.keep(makeLogicData<EntityData>());
    data->m_intValue = 5;
    data->m_floatValue = 1.5f;
    // IntValue is driven from outside and read by the recorder; FloatValue is only read.
    rig.connectProperty(source, fieldNameHash("Int"), data, AssertEntityData::kIntValue);
    rig.connectOutput(data, AssertEntityData::kIntValue);
    rig.connectOutput(data, AssertEntityData::kFloatValue);
    rig.start();
    AssertEntity* entity = rig.make<AssertEntity>(data);
    EXPECT_NE(entity->cell(0), nullptr);
    EXPECT_NE(entity->cell(1), nullptr);
    for (uint32_t i = 2; i < AssertEntity::kCellCount; ++i)
        EXPECT_EQ(entity->cell(i), nullptr) << i; // nothing reads them
    // The readers see the current values from the start.
    ASSERT_EQ(rig.recorder->changes.size(), 2u);
    EXPECT_EQ(rig.recorder->changes[0], AssertEntityData::kFloatValue);
    float f = 0;
    std::memcpy(&f, rig.recorder->snapshots[0].data(), 4);
    EXPECT_EQ(f, 1.5f);
    int32_t i = 0;
    std::memcpy(&i, rig.recorder->snapshots[1].data(), 4);
    EXPECT_EQ(i, 5);

    // A change of the driven value reaches the readers once and settles.
    rig.recorder->clear();
    rig.drive(source, fieldNameHash("Int"), int32_t(42));
    ASSERT_EQ(rig.recorder->changes.size(), 1u);
    std::memcpy(&i, rig.recorder->snapshots[0].data(), 4);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(*static_cast<const int32_t*>(entity->cell(1)->storage()), 42);

    // Fields without a cell change nothing.
    rig.recorder->clear();
    for (const char* name : {"AssertPrefix", "Enabled", "Vec2Value"})
    {
        PropertyChangeEvent change{fieldNameHash(name), nullptr};
        entity->onPropertyChanged(&change);
    }
    EXPECT_TRUE(rig.recorder->changes.empty());
}

TEST(AssertEntityTest, TextValuesAreCopiedWhenTheyDiffer)
{
    LogicRig rig;
    AssertEntityData* data = rig.keep(makeLogicData<AssertEntityData>());
    EntityData* source = rig.keep(makeLogicData<EntityData>());
    rig.connectProperty(source, fieldNameHash("Text"), data, AssertEntityData::kStringValue);
    rig.connectOutput(data, AssertEntityData::kStringValue);
    rig.start();
    rig.recorder->textField = AssertEntityData::kStringValue;
    AssertEntity* entity = rig.make<AssertEntity>(data);
    ASSERT_NE(entity->cell(6), nullptr);
    rig.recorder->clear();
    CString text("checked");
    rig.drive(source, fieldNameHash("Text"), text);
    ASSERT_EQ(rig.recorder->texts.size(), 1u);
    EXPECT_EQ(rig.recorder->texts[0], "checked");
    EXPECT_STREQ(static_cast<const CString*>(entity->cell(6)->storage())->c_str(), "checked");
}

TEST(AssertEntityTest, EventsGoOnFromTheEntityThroughItsBus)
{
    LogicRig rig;
    AssertEntityData* data = rig.keep(makeLogicData<AssertEntityData>());
    const int32_t check = int32_t(fieldNameHash("Check"));
    rig.connectEvent(data, check);
    rig.start();
    AssertEntity* entity = rig.make<AssertEntity>(data);
    EntityEvent event(check);
    entity->onEvent(event);
    ASSERT_EQ(rig.recorder->ids, std::vector<int32_t>{check});
    EXPECT_EQ(rig.recorder->objects[0], &event);
    // An event no connection names goes nowhere.
    EntityEvent other(int32_t(fieldNameHash("Other")));
    entity->onEvent(other);
    EXPECT_EQ(rig.recorder->ids.size(), 1u);
}

} // namespace
} // namespace km
