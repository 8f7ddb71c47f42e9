// The system services the device layer and the client ask of the operating system, with the
// constants of the public Win32 documentation: the user's language id, the operating system's
// version, processor and page figures, the machine's memory status, message boxes that never
// block, process exit and a thread's still-running state.
//
// Entry points: userDefaultLangId, langIdFromLocale, getVersionEx, getSystemInfo,
// globalMemoryStatusEx, messageBoxA, setMessageBoxSink, exitProcess, isThreadStillActive.
#pragma once

#include "Platform/System/System.h"

#include <cstdint>

namespace Platform
{
// ---- Language ids: primary language in bits 0-9, sub-language in bits 10-15 ---------------

constexpr uint16_t LANG_NEUTRAL = 0x00;
constexpr uint16_t LANG_ENGLISH = 0x09;
constexpr uint16_t LANG_FRENCH = 0x0C;
constexpr uint16_t SUBLANG_DEFAULT = 0x01;

constexpr uint16_t makeLangId(uint16_t primary, uint16_t sub)
{
    return uint16_t(sub << 10 | primary);
}
constexpr uint16_t primaryLangId(uint16_t langId)
{
    return uint16_t(langId & 0x3FF);
}
constexpr uint16_t subLangId(uint16_t langId)
{
    return uint16_t(langId >> 10);
}

// The language id of a POSIX locale name ("fr_FR.UTF-8", "de_CH", "en"); English (United
// States) for "C", "POSIX", an empty name or a language outside the table.
uint16_t langIdFromLocale(const char* locale);
// The user's language: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
uint16_t userDefaultLangId();

// ---- Version and system information ---------------------------------------------------------

constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;

struct OsVersionInfo
{
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    char csdVersion[128]; // the system's name and release ("Linux 6.1.0-13-amd64")
};

// The running kernel's release numbers; false when the system cannot say.
bool getVersionEx(OsVersionInfo& info);

struct SystemInfo
{
    uint16_t processorArchitecture;
    uint32_t pageSize;
    uint32_t allocationGranularity;
    uint32_t numberOfProcessors;
};

void getSystemInfo(SystemInfo& info);

struct MemoryStatusEx
{
    uint32_t memoryLoad; // percent of physical memory in use
    uint64_t totalPhys;
    uint64_t availPhys;
    uint64_t totalPageFile; // physical memory plus swap, as the committed-memory limit
    uint64_t availPageFile;
    uint64_t totalVirtual; // the user address space
    uint64_t availVirtual;
};

bool globalMemoryStatusEx(MemoryStatusEx& status);

// ---- Message boxes and exit -------------------------------------------------------------------

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;
constexpr int32_t IDOK = 1;

// Receives every message box (tests); the texts live only during the call.
using MessageBoxSink = void (*)(void* user, const char* caption, const char* text, uint32_t type);
void setMessageBoxSink(MessageBoxSink sink, void* user);

// Writes "caption: text" to standard error and to the sink, and answers IDOK at once: there is
// nobody to press a button. The window handle is unused.
int32_t messageBoxA(void* window, const char* text, const char* caption, uint32_t type);

// Flushes the C streams and ends the process with the code, running no exit handlers.
[[noreturn]] void exitProcess(uint32_t code);

// True while the thread runs, whatever code it ends with (a thread may end with 259, the
// still-active code itself).
bool isThreadStillActive(Handle thread);
} // namespace Platform
