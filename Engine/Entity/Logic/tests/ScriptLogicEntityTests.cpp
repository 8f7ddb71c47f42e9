#include "Engine/Entity/Logic/ScriptLogicEntities.h"
#include "LogicTestRig.h"

extern "C"
{
#include <lua.h>
}

#include <gtest/gtest.h>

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
