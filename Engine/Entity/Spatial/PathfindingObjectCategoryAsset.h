// A named category of objects for pathfinding (no fields of its own), and the value that pairs a
// category with how it is represented in the pathfinding data.
#pragma once

#include "Engine/Core/Reflection/Asset.h"

namespace km
{

class PathfindingObjectCategoryAsset : public Asset
{
    KM_REFLECTED_CLASS(PathfindingObjectCategoryAsset)
};

enum PathfindingRepresentation : int32_t
{
    PathfindingRepresentation_Ignore,
    PathfindingRepresentation_WalkableMesh,
    PathfindingRepresentation_ObstacleMesh,
    PathfindingRepresentation_ObstacleMeshAndThinSideLink,
    PathfindingRepresentation_BoundingBoxExclusion,
};
KM_DECLARE_REFLECTED_ENUM(PathfindingRepresentation)

struct PathfindingObjectCategoryRepresentation
{
    KM_REFLECTED_VALUE_TYPE(PathfindingObjectCategoryRepresentation)
    RefPtr<PathfindingObjectCategoryAsset> m_category;
    PathfindingRepresentation m_representation = PathfindingRepresentation_Ignore;
};

} // namespace km
