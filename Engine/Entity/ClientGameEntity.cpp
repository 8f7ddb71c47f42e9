#include "Engine/Entity/ClientGameEntity.h"

namespace km
{

namespace
{
const EntityCreationInfo s_noCreationInfo{};
}

void GameEntity::onEvent(EntityEvent& event)
{
    if (event.m_id == kEnableEvent && !isActive())
        activate();
    else if (event.m_id == kDisableEvent && isActive())
        deactivate();
}

ClientGameEntity::ClientGameEntity(const ClientEntityCreationContext& context, GameObjectData* data)
    : GameEntity(context.info ? *context.info : s_noCreationInfo, data)
{
}

} // namespace km
