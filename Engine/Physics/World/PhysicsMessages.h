// The physics layer's reflected messages. They carry no fields; nothing in the physics layer
// posts or handles them, but their types must exist for the data that names them.
#pragma once

#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Physics/World/PhysicsResources.h"

namespace km
{

#define KM_PHYSICS_MESSAGE_(Name)                                                                  \
    KM_REFLECTED_ROOT_CLASS(Name)                                                                  \
public:                                                                                            \
    static constexpr uint32_t kTypeHash = fieldNameHash(#Name);                                    \
    Name() : Message(fieldNameHash("Physics"), kTypeHash) {}

class PhysicsSampleMessage final : public Message
{
    KM_PHYSICS_MESSAGE_(PhysicsSampleMessage)
};

class PhysicsCollisionMessage final : public Message
{
    KM_PHYSICS_MESSAGE_(PhysicsCollisionMessage)
};

class PhysicsResetMessage final : public Message
{
    KM_PHYSICS_MESSAGE_(PhysicsResetMessage)
};

class PhysicsRaceInfoMessage final : public Message
{
    KM_PHYSICS_MESSAGE_(PhysicsRaceInfoMessage)
};

#undef KM_PHYSICS_MESSAGE_

} // namespace km
