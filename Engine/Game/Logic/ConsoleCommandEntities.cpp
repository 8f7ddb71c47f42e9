#include "Engine/Game/Logic/ConsoleCommandEntities.h"

namespace km
{

KM_CLASS(ConsoleCommandEntityData, EntityData, GameLogic,
         KM_FIELD(m_commands, "Commands") KM_FIELD(m_realm, "Realm"))
KM_CLASS(ConsoleCommandTriggerEntityData, EntityData, GameLogic,
         KM_FIELD(m_commandName, "CommandName") KM_FIELD(m_realm, "Realm"))
KM_CLASS(ConsoleCommandEntity, LogicEntityBase, GameLogic, )
KM_CLASS(ConsoleCommandTriggerEntity, LogicEntityBase, GameLogic, )

} // namespace km
