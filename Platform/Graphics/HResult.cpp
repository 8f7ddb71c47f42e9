// The name and description table behind DXGetErrorString and DXGetErrorDescription: one row
// per code the graphics layer can answer, searched linearly (failure texts only).
#include "Platform/Graphics/HResult.h"

namespace Platform
{
namespace
{
struct ErrorText
{
    HRESULT code;
    const char* name;
    const char* description;
};

#define KM_ERROR_ROW(code, text)                                                                   \
    {                                                                                              \
        code, #code, text                                                                          \
    }

constexpr ErrorText s_errorTexts[] = {
    KM_ERROR_ROW(S_OK, "The call succeeded."),
    KM_ERROR_ROW(S_FALSE, "The call succeeded but the result is not ready or not complete."),
    KM_ERROR_ROW(E_NOTIMPL, "The operation is not implemented."),
    KM_ERROR_ROW(E_NOINTERFACE, "The object does not offer the interface asked for."),
    KM_ERROR_ROW(E_POINTER, "A required pointer argument was null."),
    KM_ERROR_ROW(E_FAIL, "The call failed for an unspecified reason."),
    KM_ERROR_ROW(E_OUTOFMEMORY, "Not enough memory to complete the call."),
    KM_ERROR_ROW(E_INVALIDARG, "An argument or description was invalid."),
    KM_ERROR_ROW(DXGI_STATUS_OCCLUDED, "The window's content is not visible; nothing was shown."),
    KM_ERROR_ROW(DXGI_STATUS_CLIPPED, "The output is clipped."),
    KM_ERROR_ROW(DXGI_STATUS_NO_REDIRECTION, "No redirection is in place."),
    KM_ERROR_ROW(DXGI_STATUS_NO_DESKTOP_ACCESS, "The desktop cannot be reached."),
    KM_ERROR_ROW(DXGI_STATUS_GRAPHICS_VIDPN_SOURCE_IN_USE, "The video source is in use."),
    KM_ERROR_ROW(DXGI_STATUS_MODE_CHANGED, "The display mode has changed."),
    KM_ERROR_ROW(DXGI_STATUS_MODE_CHANGE_IN_PROGRESS, "A display mode change is in progress."),
    KM_ERROR_ROW(DXGI_ERROR_INVALID_CALL, "The call was invalid for the object's state."),
    KM_ERROR_ROW(DXGI_ERROR_NOT_FOUND, "The object asked for does not exist."),
    KM_ERROR_ROW(DXGI_ERROR_MORE_DATA, "The buffer given was too small for the result."),
    KM_ERROR_ROW(DXGI_ERROR_UNSUPPORTED, "The operation or setting is not supported."),
    KM_ERROR_ROW(DXGI_ERROR_DEVICE_REMOVED, "The graphics device was removed."),
    KM_ERROR_ROW(DXGI_ERROR_DEVICE_HUNG, "The graphics device stopped responding."),
    KM_ERROR_ROW(DXGI_ERROR_DEVICE_RESET, "The graphics device was reset."),
    KM_ERROR_ROW(DXGI_ERROR_WAS_STILL_DRAWING, "The resource is still in use by the GPU."),
    KM_ERROR_ROW(DXGI_ERROR_FRAME_STATISTICS_DISJOINT, "The frame statistics are disjoint."),
    KM_ERROR_ROW(DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE, "The video source is in use."),
    KM_ERROR_ROW(DXGI_ERROR_DRIVER_INTERNAL_ERROR, "The driver failed internally."),
    KM_ERROR_ROW(DXGI_ERROR_NONEXCLUSIVE, "The resource is held by another user."),
    KM_ERROR_ROW(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE, "The resource is not available now."),
    KM_ERROR_ROW(D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS, "Too many distinct state objects."),
    KM_ERROR_ROW(D3D11_ERROR_FILE_NOT_FOUND, "The file was not found."),
    KM_ERROR_ROW(D3D11_ERROR_TOO_MANY_UNIQUE_VIEW_OBJECTS, "Too many distinct view objects."),
    KM_ERROR_ROW(D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD,
                 "A deferred context mapped a resource without discarding it first."),
};

#undef KM_ERROR_ROW

const ErrorText* findErrorText(HRESULT hr)
{
    for (const ErrorText& row : s_errorTexts)
    {
        if (row.code == hr)
        {
            return &row;
        }
    }
    return nullptr;
}
} // namespace

const char* DXGetErrorString(HRESULT hr)
{
    const ErrorText* row = findErrorText(hr);
    return row ? row->name : "Unknown";
}

const char* DXGetErrorDescription(HRESULT hr)
{
    const ErrorText* row = findErrorText(hr);
    return row ? row->description : "n/a";
}
} // namespace Platform
