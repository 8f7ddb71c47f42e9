// Assets: named reflected data objects (vehicle data, attribute projects, pathfinding
// categories and the like). An asset adds its name to the data container.
#pragma once

#include "Engine/Core/Reflection/ReflectionMacros.h"

namespace km
{

KM_DECLARE_REFLECTION_MODULE(Core)

class Asset : public DataContainer
{
    KM_REFLECTED_CLASS(Asset)
public:
    Asset() = default;
    ~Asset() override = default;

    CString Name; // the empty text by default
};

} // namespace km
