// The headless desktop's system-parameter store with the Win32 shape: the screen saver switch,
// the accessibility records (sticky, toggle and filter keys) and the mouse-trails value. Records
// must carry their own size in cbSize. A write asked to broadcast (SPIF_SENDCHANGE) counts one
// broadcast, which tests can read.
#pragma once

#include <cstdint>

namespace Platform
{

constexpr uint32_t SPI_GETSCREENSAVEACTIVE = 0x0010;
constexpr uint32_t SPI_SETSCREENSAVEACTIVE = 0x0011;
constexpr uint32_t SPI_GETFILTERKEYS = 0x0032;
constexpr uint32_t SPI_SETFILTERKEYS = 0x0033;
constexpr uint32_t SPI_GETTOGGLEKEYS = 0x0034;
constexpr uint32_t SPI_SETTOGGLEKEYS = 0x0035;
constexpr uint32_t SPI_GETSTICKYKEYS = 0x003A;
constexpr uint32_t SPI_SETSTICKYKEYS = 0x003B;
constexpr uint32_t SPI_SETMOUSETRAILS = 0x005D;
constexpr uint32_t SPI_GETMOUSETRAILS = 0x005E;

constexpr uint32_t SPIF_UPDATEINIFILE = 0x1;
constexpr uint32_t SPIF_SENDCHANGE = 0x2;

// Flag bits shared by the three records: the feature is on, available, its hot key is active,
// the hot key asks for confirmation.
constexpr uint32_t ACCESS_FEATURE_ON = 0x1;
constexpr uint32_t ACCESS_AVAILABLE = 0x2;
constexpr uint32_t ACCESS_HOTKEY_ACTIVE = 0x4;
constexpr uint32_t ACCESS_CONFIRM_HOTKEY = 0x8;

struct STICKYKEYS
{
    uint32_t cbSize;
    uint32_t dwFlags;
};

struct TOGGLEKEYS
{
    uint32_t cbSize;
    uint32_t dwFlags;
};

struct FILTERKEYS
{
    uint32_t cbSize;
    uint32_t dwFlags;
    uint32_t iWaitMSec;
    uint32_t iDelayMSec;
    uint32_t iRepeatMSec;
    uint32_t iBounceMSec;
};

// GET actions fill pvParam (a bool-sized int32 for the screen saver, an int32 for the trails,
// else the record); SET actions take the value in uiParam (screen saver, trails) or the record
// in pvParam. False for an unknown action, a null pointer or a record of the wrong size.
bool systemParametersInfo(uint32_t action, uint32_t uiParam, void* pvParam, uint32_t winIni);

// Headless: the number of broadcast writes so far, and a reset to the desktop's defaults
// (screen saver on, every record available with its hot key active and confirmed, trails 0).
uint32_t systemParameterBroadcastCount();
void resetSystemParameters();

} // namespace Platform
