// What the stand-in device creation needs of a stand-in adapter.
#pragma once

#include "Platform/Graphics/Dxgi.h"

namespace Platform::detail
{
// The highest feature level the adapter's hardware driver offers; 0 for an adapter that is not
// a stand-in one.
uint32_t standInAdapterHighestLevel(IDXGIAdapter* adapter);
} // namespace Platform::detail
