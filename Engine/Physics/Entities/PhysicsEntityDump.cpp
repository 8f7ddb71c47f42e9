#include "Engine/Physics/Entities/PhysicsEntityDump.h"

#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Platform/Physics/PhysicsKit.h"

namespace km
{

PhysicsEntityDump::PhysicsEntityDump(const PhysicsEntityBase* entity)
{
    if (!entity)
    {
        write("PhysicsEntityBase is null!").endLine();
        return;
    }
    // The dump has no way to the entity's asset name.
    write("Asset Name: ").write("<N/A>").endLine();
    ShapeDumper dumper(*this);
    if (entity->hasRigidBody())
    {
        write("Collision Body:").endLine();
        const Platform::Physics::Body* body = entity->getRigidBody();
        if (body && body->shape())
            traverseShape(*body->shape(), dumper, 0);
    }
    if (entity->hasRayCastShape())
    {
        write("Raycast Shape:").endLine();
        if (const KitShape* shape = entity->getRayCastShape())
            traverseShape(*shape, dumper, 0);
    }
}

} // namespace km
