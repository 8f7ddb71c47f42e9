// The text dump of a physics entity: its asset name line and the shapes of its collision body
// and ray-cast shape, written by the shape dumper.
#pragma once

#include "Engine/Physics/World/ShapeTraversal.h"

namespace km
{

class PhysicsEntityBase;

// "Asset Name: <N/A>", then "Collision Body:" and its shape when the entity has a rigid body,
// then "Raycast Shape:" and that shape when it has one; "PhysicsEntityBase is null!" for null.
class PhysicsEntityDump : public StringTextWriter
{
public:
    explicit PhysicsEntityDump(const PhysicsEntityBase* entity);
};

} // namespace km
