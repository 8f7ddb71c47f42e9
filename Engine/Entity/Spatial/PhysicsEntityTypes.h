// The physics entity classes whose class-id ranges the entity query jobs carry, with their type
// accessors. PhysicsEntityBase answers the spatial trees' questions about motion; the classes'
// physics behaviour lives with the physics world, not here.
#pragma once

#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Entity/Entity.h"

namespace km
{

KM_DECLARE_REFLECTION_MODULE(EntitySpatial)

class PhysicsEntityBase : public SpatialEntity
{
    KM_REFLECTED_CLASS(PhysicsEntityBase)
public:
    explicit PhysicsEntityBase(const EntityCreationInfo& info) : SpatialEntity(info) {}

    bool getPhysicsMotion(uint8_t* motion) const override
    {
        *motion = m_motion;
        return true;
    }
    bool rayTestEnabled() const override { return m_rayTestEnabled; }

    uint8_t m_motion = 0; // high nibble 0x20: not moving
    bool m_rayTestEnabled = true;
};

#define KM_PHYSICS_ENTITY_CLASS_(Name)                                                             \
    class Name : public PhysicsEntityBase                                                          \
    {                                                                                              \
        KM_REFLECTED_CLASS(Name)                                                                   \
    public:                                                                                        \
        explicit Name(const EntityCreationInfo& info) : PhysicsEntityBase(info) {}                 \
        /* The class's run-time type object. */                                                    \
        static TypeInfo* getStaticType() { return &s_typeInfo; }                                   \
    };

KM_PHYSICS_ENTITY_CLASS_(PhysicsEntity)
KM_PHYSICS_ENTITY_CLASS_(WaterPhysicsEntity)
KM_PHYSICS_ENTITY_CLASS_(TerrainPhysicsEntity)
KM_PHYSICS_ENTITY_CLASS_(GroupPhysicsEntity)
KM_PHYSICS_ENTITY_CLASS_(CharacterPhysicsEntity)
KM_PHYSICS_ENTITY_CLASS_(RagdollEntity)
KM_PHYSICS_ENTITY_CLASS_(PhantomPhysicsEntity)

#undef KM_PHYSICS_ENTITY_CLASS_

} // namespace km
