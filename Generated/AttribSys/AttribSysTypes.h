// Reflected types of the attribute system as the code generator emits them: the attribute
// project asset with its dependencies and exported data passes, the data passes of main and
// sub-vaults, and the collection name other systems' data uses to point at an attribute
// collection (class key, collection key).
#pragma once

#include "Generated/Core/Asset.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(AttribSys)

class AttribSysDataPass : public Asset
{
    KM_REFLECTED_CLASS(AttribSysDataPass)
};

class AttribSysMainVaultDataPass : public AttribSysDataPass
{
    KM_REFLECTED_CLASS(AttribSysMainVaultDataPass)
};

class AttribSysSubVaultDataPass : public AttribSysDataPass
{
    KM_REFLECTED_CLASS(AttribSysSubVaultDataPass)
};

class AttribSysProjectAsset : public Asset
{
    KM_REFLECTED_CLASS(AttribSysProjectAsset)
public:
    RefArray<AttribSysProjectAsset> Dependencies;   // empty at creation
    RefArray<AttribSysDataPass> ExportedDatapasses; // empty at creation
};

struct AttribSysCollection
{
    KM_REFLECTED_VALUE_TYPE(AttribSysCollection)
    uint32_t ClassKey = 0;
    uint32_t CollectionKey = 0;
};

} // namespace km
