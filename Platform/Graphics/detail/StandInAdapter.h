// What the stand-in device and the stand-in DXGI objects need of each other.
#pragma once

#include "Platform/Graphics/Dxgi.h"

namespace Platform::detail
{
// The highest feature level the adapter's hardware driver offers; 0 for an adapter that is not
// a stand-in one.
uint32_t standInAdapterHighestLevel(IDXGIAdapter* adapter);

// The failure injected through the config for a call made outside any device, or S_OK; a
// one-shot failure is used up.
HRESULT standInConfigCall(const char* method);

// A new reference to the adapter a device made on adapter (which may be null) with the driver
// type reports: the same adapter, or a software adapter of the first configured one's outputs.
IDXGIAdapter1* standInDeviceAdapter(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType);

// Counts and logs a call made on an object of the device (swap chains), and answers the
// failure injected for it, or S_OK.
HRESULT standInDeviceCall(ID3D11Device* device, const char* method);
} // namespace Platform::detail
