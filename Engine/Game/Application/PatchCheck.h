// The patch check: the version file beside the executable against the same file under the
// option "patchUrl" (which must end with "/": no separator is added). When both texts are
// non-empty and differ, a patch exists: the program ends the alternate-frame-rendering tool,
// starts the patcher "<patchUrl><remote version>/patch.exe" with its own arguments and ends.
//
// Only "file:" URLs are read here; "https:" needs the HTTP client's TLS, which it does not have
// yet, so such a check answers "no patch" with a log line. The remote version text becomes a
// folder of the patcher's URL, so only texts of [0-9A-Za-z._-] (not only dots, at most
// kMaxVersionText characters, trailing white space ignored) are used. A downloaded patcher runs
// only when its SHA-256 equals the option "patchSha256" (64 hexadecimal digits); it is copied
// into the user's private folder first, checked there and started without a shell.
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

constexpr uint32_t kMaxUrlText = 4096;   // bytes readUrlText reads at most
constexpr uint32_t kMaxVersionText = 64; // characters of a usable remote version text

enum class PatchLaunch : int32_t
{
    Started = 0,
    NotDownloaded = 1,  // the patcher could not be fetched
    NotVerified = 2,    // no pinned digest, or the digest differs
    InvalidVersion = 3, // the remote version text cannot name a folder
    NotStarted = 4,     // the system refused to start it
};

// Appends the URL's content to text; 0 on success, else a non-zero status (the text keeps what
// it had). Reads 512-byte chunks, keeps the bytes of a final short read and fails past
// kMaxUrlText bytes.
int32_t readUrlText(const char* url, String& text);

// Both texts non-empty and different (byte compare over the shorter length, then length).
bool isPatchAvailable(const String& local, const String& remote);
// The remote version text with trailing white space removed, when it may name a folder.
bool usableVersionText(const String& remote, String& out);
// patchUrl + version + "/patch.exe"; false when the version text is not usable.
bool buildPatcherUrl(const String& patchUrl, const String& remoteVersion, String& out);

class PatchCheck
{
public:
    // Fills the three URLs from the option "patchUrl" and the executable's folder.
    PatchCheck();

    // Reads both version texts; true when a patch is available.
    bool check();
    // Starts the patcher with the given arguments (the program's own, without argument 0).
    PatchLaunch launchPatcher(const char* const* arguments, uint32_t count);

    String m_localVersion;
    String m_remoteVersion;
    String m_patchUrl;
    String m_remoteVersionUrl;
    String m_localVersionUrl;
};

// Ends every process of this user named "AFR-FriendlyD3D.EXE" (never this one) and then
// sleeps 1000 ms when any was found. Answers the number found.
uint32_t endAfrProcesses();

// Where the shell's log lines go (standard error until set).
using ShellLogSink = void (*)(const char* line);
void setShellLogSink(ShellLogSink sink);
void shellLog(const char* line);

} // namespace km
