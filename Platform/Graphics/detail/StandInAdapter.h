// What the stand-in device and the stand-in DXGI objects need of each other.
#pragma once

#include "Platform/Graphics/Dxgi.h"

namespace Platform::detail
{
// The highest feature level the adapter's hardware driver offers; 0 for an adapter that is not
// a stand-in one.
uint32_t standInAdapterHighestLevel(IDXGIAdapter* adapter);

// Counts and logs a call made on an object of the device (swap chains), and answers the
// failure injected for it, or S_OK.
HRESULT standInDeviceCall(ID3D11Device* device, const char* method);
} // namespace Platform::detail
