// The address of the content server: the option "url", else "http://" + the "Core" setting
// Host + ":1338/" (then recorded as "-url <address>" in the process's arguments, so that later
// readers of the option see the same value).
#pragma once

#include "Engine/Core/Container/String.h"

namespace km
{

// Appends the address to out, ending in '/'.
void getServerUrl(String& out);

} // namespace km
