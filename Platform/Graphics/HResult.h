// Result codes of the graphics layer with the values of the public Direct3D 11 and DXGI
// documentation, and the texts the device layer's failure report prints for them.
//
// Entry points: the HRESULT constants, DXGetErrorString, DXGetErrorDescription.
#pragma once

#include <cstdint>

namespace Platform
{
using HRESULT = int32_t;

constexpr HRESULT hresult(uint32_t bits)
{
    return static_cast<HRESULT>(bits);
}

constexpr bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr)
{
    return hr < 0;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = hresult(0x80004002u);
constexpr HRESULT E_POINTER = hresult(0x80004003u);
constexpr HRESULT E_FAIL = hresult(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = hresult(0x80070057u);

constexpr HRESULT DXGI_STATUS_OCCLUDED = hresult(0x087A0001u);
constexpr HRESULT DXGI_STATUS_CLIPPED = hresult(0x087A0002u);
constexpr HRESULT DXGI_STATUS_NO_REDIRECTION = hresult(0x087A0004u);
constexpr HRESULT DXGI_STATUS_NO_DESKTOP_ACCESS = hresult(0x087A0005u);
constexpr HRESULT DXGI_STATUS_GRAPHICS_VIDPN_SOURCE_IN_USE = hresult(0x087A0006u);
constexpr HRESULT DXGI_STATUS_MODE_CHANGED = hresult(0x087A0007u);
constexpr HRESULT DXGI_STATUS_MODE_CHANGE_IN_PROGRESS = hresult(0x087A0008u);

constexpr HRESULT DXGI_ERROR_INVALID_CALL = hresult(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = hresult(0x887A0002u);
constexpr HRESULT DXGI_ERROR_MORE_DATA = hresult(0x887A0003u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = hresult(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = hresult(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = hresult(0x887A0006u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = hresult(0x887A0007u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = hresult(0x887A000Au);
constexpr HRESULT DXGI_ERROR_FRAME_STATISTICS_DISJOINT = hresult(0x887A000Bu);
constexpr HRESULT DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE = hresult(0x887A000Cu);
constexpr HRESULT DXGI_ERROR_DRIVER_INTERNAL_ERROR = hresult(0x887A0020u);
constexpr HRESULT DXGI_ERROR_NONEXCLUSIVE = hresult(0x887A0021u);
constexpr HRESULT DXGI_ERROR_NOT_CURRENTLY_AVAILABLE = hresult(0x887A0022u);

constexpr HRESULT D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS = hresult(0x887C0001u);
constexpr HRESULT D3D11_ERROR_FILE_NOT_FOUND = hresult(0x887C0002u);
constexpr HRESULT D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS = hresult(0x887C0003u);
constexpr HRESULT D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD = hresult(0x887C0004u);

// The code's name ("E_INVALIDARG"); "Unknown" for a code outside the table.
const char* DXGetErrorString(HRESULT hr);
// A short sentence on what the code means; "n/a" for a code outside the table.
const char* DXGetErrorDescription(HRESULT hr);
} // namespace Platform
