// Type records of the physics messages (no reflected fields).
#include "Engine/Physics/World/PhysicsMessages.h"

namespace km
{

KM_CLASS(PhysicsSampleMessage, PhysicsSampleMessage, PhysicsWorld)
KM_CLASS(PhysicsCollisionMessage, PhysicsCollisionMessage, PhysicsWorld)
KM_CLASS(PhysicsResetMessage, PhysicsResetMessage, PhysicsWorld)
KM_CLASS(PhysicsRaceInfoMessage, PhysicsRaceInfoMessage, PhysicsWorld)

} // namespace km
