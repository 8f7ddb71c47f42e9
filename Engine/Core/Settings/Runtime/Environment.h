// Where and as whom the engine runs: the user and host identifiers, the build's branch and
// configuration, the application identifier, the processor count and speed, physical memory,
// and the text of system error codes. Each query computes its answer once (std::call_once) and
// keeps it for the process's life. The project root folder is getRootDirectory
// (Engine/Core/Settings/RootDirectory.h); the host name is getMachineName
// (Engine/Core/Settings/MachineName.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

class String;

// The logged-on user's name, "USERUNKNOWN" when the system cannot tell it.
const char* getUserIdentifier();
// The text getUserIdentifier keeps for a query answer (null: the query failed).
const char* makeUserIdentifier(const char* queried);

// The computer name (at most 15 characters), "WIN32UNKNOWN" when it cannot be read.
const char* getFullHostIdentifier();
// The computer name without a leading "brindle-" (any letter case).
const char* getHostIdentifier();
// The host identifier of a full host identifier (a pointer into it).
const char* hostIdentifierOf(const char* fullHost);

// The branch named by the build's depot identifier ("k9/pc" for this build).
const char* getBranchIdentifier();
// The text after the first ": //" up to the first "/Mrq/Code" (else "/Code") into out; "Unknown"
// when the text has no ": //".
void branchIdentifierOf(const char* depotText, char* out, size_t size);
const char* getConfigIdentifier();

// The application name when one was set, else the executable's name: without folder and
// extension, cut before its first '_', then the text after the last '.' (if any), "Win32"
// turned into "Game".
const char* getApplicationIdentifier();
void setApplicationName(const char* name);
// The identifier made from an executable path (tests).
void applicationIdentifierOf(const char* path, char* out, size_t size);

uint32_t getProcessorCount();
// Reads the processor speed once (the core start-up calls it).
void readProcessorSpeed();
uint32_t getProcessorSpeed();
// The speed in cycles per second, 0 when unknown.
uint64_t getProcessorFrequency();
bool getProcessorTopology(uint32_t& packages, uint32_t& cores);
// Total and available physical memory in bytes; the 32-bit counts saturate at 0xFFFFFFFF
// rather than wrap on machines with more than 4 GB.
void getPhysicalMemory(uint32_t& total, uint32_t& available);

// Appends the executable's folder (up to and including its last separator) with every '/' and
// '\' turned into separator.
void appendModuleFolder(String& out, char separator);

// Windows and focus. Handles are the window system's; the foreground window comes from the
// window layer through setForegroundWindowQuery (none set: no window is in the foreground).
void setMainWindow(void* window);
void* getMainWindow();
// Set by the shell once its message loop has ended: the application is closing.
void setApplicationClosing(bool closing);
bool isApplicationClosing();
void setInputWindow(void* window);
void setFocusCheck(bool on);
void setForegroundWindowQuery(void* (*query)());
// True only when the focus check is on and the foreground window is the input window (the main
// window when no input window was set).
bool isApplicationInForeground();
// The input window when the option "useNonExclusiveInput" is given, else the main window.
void* getInputTargetWindow();

// The text of a system error code. code 0 in the constructor: the calling thread's last error.
struct SystemErrorText
{
    static constexpr size_t kSize = 2048;

    SystemErrorText();
    explicit SystemErrorText(uint32_t code);

    // The message, or "" when none was found (text then holds "errorCode = <code>").
    const char* result() const { return found ? text : ""; }

    uint32_t code;
    bool found;
    char text[kSize];
};

} // namespace km
