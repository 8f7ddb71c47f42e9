// A named category of objects for pathfinding; it has no fields of its own.
#pragma once

#include "Engine/Core/Reflection/Asset.h"

namespace km
{

class PathfindingObjectCategoryAsset : public Asset
{
    KM_REFLECTED_CLASS(PathfindingObjectCategoryAsset)
};

} // namespace km
