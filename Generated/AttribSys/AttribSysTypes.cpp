#include "Generated/AttribSys/AttribSysTypes.h"

namespace km
{

KM_CLASS(AttribSysDataPass, Asset, AttribSys)
KM_CLASS(AttribSysMainVaultDataPass, AttribSysDataPass, AttribSys)
KM_CLASS(AttribSysSubVaultDataPass, AttribSysDataPass, AttribSys)
KM_CLASS(AttribSysProjectAsset, Asset, AttribSys,
         KM_FIELD(Dependencies, "Dependencies") KM_FIELD(ExportedDatapasses, "ExportedDatapasses"))
KM_VALUE_TYPE(AttribSysCollection, AttribSys,
              KM_FIELD(ClassKey, "ClassKey") KM_FIELD(CollectionKey, "CollectionKey"))

} // namespace km
