// Asset: a reflected data object with a name (blueprints, bundles, variations and other content
// that is found by name).
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

namespace km
{

class Asset : public DataContainer
{
    KM_REFLECTED_CLASS(Asset)
public:
    CString m_name;
};

} // namespace km
