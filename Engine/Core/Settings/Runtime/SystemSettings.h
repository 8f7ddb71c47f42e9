// The reflected base of named settings objects: a DataContainer with one field, Name, the name
// the object is registered under. Settings partitions are read for objects of this class.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

namespace km
{

KM_DECLARE_REFLECTION_MODULE(CoreSettings)

class SystemSettings : public DataContainer
{
    KM_REFLECTED_CLASS(SystemSettings)
public:
    SystemSettings() = default;
    explicit SystemSettings(const char* name) : Name(name) {}
    CString Name;
};

} // namespace km
