// The hardware profile the client reports to its servers: a GUID-shaped text that stays the same
// on one machine for this application.
//
// The machine's own id (/etc/machine-id) is confidential and never leaves this file: the text is
// derived from it by HMAC-SHA-256 under a fixed application key, so other applications and
// servers cannot link it back to the machine id.
//
// Entry points: HwProfileInfo, getCurrentHwProfile, hwProfileFromMachineId.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{
struct HwProfileInfo
{
    uint32_t dockInfo;      // DOCKINFO_UNDOCKED | DOCKINFO_USER_SUPPLIED on this platform
    char hwProfileGuid[39]; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    char hwProfileName[80];
};

constexpr uint32_t DOCKINFO_UNDOCKED = 0x1;
constexpr uint32_t DOCKINFO_USER_SUPPLIED = 0x4;

// Fills info from the system's machine id; false (info untouched, so the caller's fallback
// stays) when the id cannot be read or is not 32 hexadecimal digits.
bool getCurrentHwProfile(HwProfileInfo& info);
// The same from the text of a machine-id file: 32 hexadecimal digits, then at most a line end.
bool hwProfileFromMachineId(const char* text, size_t size, HwProfileInfo& info);
// The same from a given machine-id file (tests).
bool getCurrentHwProfileFrom(const char* machineIdPath, HwProfileInfo& info);
} // namespace Platform
