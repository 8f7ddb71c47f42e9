// The process's "Core" settings object.
#include "Engine/Core/Settings/CoreSettings.h"

namespace km
{

CoreSettings& coreSettings()
{
    static constinit CoreSettings s_settings{};
    return s_settings;
}

} // namespace km
