// The texts of the device layer's message boxes, in English and in French: no adapter, no
// device, stereo not available, the two driver warnings and the DirectX failure report. Built
// here apart from the boxes and the process exit so that each text can be checked whole.
//
// Entry points: dxUserIsFrench, featureLevelName, appendDeviceCreationErrorText,
// appendDxErrorText, appendNvidiaDriverWarning, appendAmdDriverWarning and the box texts.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"
#include "Platform/Graphics/HResult.h"
#include "Platform/System/SystemServices.h"

#include <cstdint>

namespace km
{

// True when the user's default language has the primary language French (12).
bool dxUserIsFrench();

// "10.0", "10.0+ (nvapi)", "10.1" or "11.0" for the feature level indices 0 to 3 ("?" past them).
const char* featureLevelName(uint32_t featureLevelIndex);

struct DxBoxText
{
    const char* text;
    const char* caption;
};

DxBoxText noAdapterBox(bool french);
DxBoxText stereoNotAvailableBox(bool french);
const char* deviceCreationErrorCaption(bool french);
const char* dxErrorCaption(bool french);
const char* nvidiaDriverWarningCaption(bool french);
const char* amdDriverWarningCaption(bool french);

// The device creation failure: the first line with the level, adapter, driver and result, the
// three lines on the required DirectX support, and with debugInfo the note on the debug layer.
// Each line ends with a line break.
void appendDeviceCreationErrorText(TextBuffer& out, bool french, uint32_t featureLevelIndex,
                                   const char* adapterName, const char* driverVersion,
                                   Platform::HRESULT result, bool debugInfo);

// The DirectX failure report's text. memory is the machine's memory status for an
// out-of-memory result (null when it could not be read); the figures are 64-bit.
void appendDxErrorText(TextBuffer& out, Platform::HRESULT result, const char* callText,
                       const char* adapterName, const char* driverVersion,
                       const Platform::MemoryStatusEx* memory);

// The driver warnings: versions times 100 for NVIDIA, major and minor for AMD.
void appendNvidiaDriverWarning(TextBuffer& out, bool french, uint32_t installed, uint32_t required);
void appendAmdDriverWarning(TextBuffer& out, bool french, int32_t major, int32_t minor,
                            int32_t requiredMajor, int32_t requiredMinor);

} // namespace km
