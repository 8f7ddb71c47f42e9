#include "Engine/Core/Settings/Runtime/SystemSettings.h"

namespace km
{

KM_CLASS(SystemSettings, DataContainer, CoreSettings, KM_FIELD(Name, "Name"))

} // namespace km
