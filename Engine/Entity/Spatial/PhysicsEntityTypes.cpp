// Reflection records of the spatial module's classes.
#include "Engine/Entity/Spatial/PhysicsEntityTypes.h"

#include "Engine/Entity/Spatial/PathfindingObjectCategoryAsset.h"

namespace km
{

KM_REFLECTION_MODULE(EntitySpatial)

KM_CLASS(PhysicsEntityBase, SpatialEntity, EntitySpatial, )
KM_CLASS(PhysicsEntity, PhysicsEntityBase, EntitySpatial, )
KM_CLASS(WaterPhysicsEntity, PhysicsEntityBase, EntitySpatial, )
KM_CLASS(TerrainPhysicsEntity, PhysicsEntityBase, EntitySpatial, )
KM_CLASS(GroupPhysicsEntity, PhysicsEntityBase, EntitySpatial, )
KM_CLASS(CharacterPhysicsEntity, PhysicsEntityBase, EntitySpatial, )
KM_CLASS(RagdollEntity, PhysicsEntityBase, EntitySpatial, )
KM_CLASS(PhantomPhysicsEntity, PhysicsEntityBase, EntitySpatial, )

KM_CLASS(PathfindingObjectCategoryAsset, Asset, EntitySpatial, )
KM_ENUM(PathfindingRepresentation, EntitySpatial,
        KM_ENUM_VALUE(PathfindingRepresentation_Ignore)
            KM_ENUM_VALUE(PathfindingRepresentation_WalkableMesh)
                KM_ENUM_VALUE(PathfindingRepresentation_ObstacleMesh)
                    KM_ENUM_VALUE(PathfindingRepresentation_ObstacleMeshAndThinSideLink)
                        KM_ENUM_VALUE(PathfindingRepresentation_BoundingBoxExclusion))
KM_VALUE_TYPE(PathfindingObjectCategoryRepresentation, EntitySpatial,
              KM_FIELD(m_category, "Category") KM_FIELD(m_representation, "Representation"))

} // namespace km
