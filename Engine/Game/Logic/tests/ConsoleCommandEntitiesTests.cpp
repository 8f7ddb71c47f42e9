#include "Engine/Entity/Logic/tests/LogicTestRig.h"
#include "Engine/Game/Logic/ConsoleCommandEntities.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

TEST(ConsoleCommandEntities, FieldsAreReflectedUnderTheirNames)
{
    TypeInfo::initializeAll();
    const struct
    {
        const TypeInfo* type;
        const char* field;
    } cases[] = {{&ConsoleCommandEntityData::s_typeInfo, "Commands"},
                 {&ConsoleCommandEntityData::s_typeInfo, "Realm"},
                 {&ConsoleCommandTriggerEntityData::s_typeInfo, "CommandName"},
                 {&ConsoleCommandTriggerEntityData::s_typeInfo, "Realm"}};
    for (const auto& c : cases)
        EXPECT_NE(c.type->findFieldInfo(c.field), nullptr) << c.field;
}

// Events and property changes reach them and change nothing: no event leaves, no error.
TEST(ConsoleCommandEntities, EventsAndChangesHaveNoEffect)
{
    LogicRig rig;
    auto* command = rig.keep(makeLogicData<ConsoleCommandEntityData>());
    command->m_commands.pushBack(CString("quit"));
    auto* trigger = rig.keep(makeLogicData<ConsoleCommandTriggerEntityData>());
    trigger->m_commandName = CString("Render.Draw");
    const int32_t id = int32_t(fieldNameHash("Trigger"));
    rig.connectEvent(command, id);
    rig.connectEvent(trigger, id);
    rig.start();
    auto* a = rig.make<ConsoleCommandEntity>(command);
    auto* b = rig.make<ConsoleCommandTriggerEntity>(trigger);
    EntityEvent event(id);
    a->onEvent(event);
    b->onEvent(event);
    PropertyChangeEvent change{fieldNameHash("CommandName"), nullptr};
    a->onPropertyChanged(&change);
    b->onPropertyChanged(&change);
    EXPECT_TRUE(rig.recorder->ids.empty());
    EXPECT_TRUE(rig.recorder->changes.empty());
    EXPECT_EQ(a->getData(), command);
    EXPECT_EQ(b->getBus(), rig.bus.get());
}

} // namespace
} // namespace km
