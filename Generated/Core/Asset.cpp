#include "Generated/Core/Asset.h"

namespace km
{

KM_CLASS(Asset, DataContainer, Core, KM_FIELD(Name, "Name"))

} // namespace km
