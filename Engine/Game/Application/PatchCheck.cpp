#include "Engine/Game/Application/PatchCheck.h"

#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Platform/System/File.h"
#include "Platform/System/ProcessControl.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstring>

namespace km
{
namespace
{
constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusUnsupported = 1;
constexpr int32_t kStatusOpenFailed = 2;
constexpr int32_t kStatusReadFailed = 3;
constexpr int32_t kStatusTooLarge = 4;

std::atomic<ShellLogSink> s_logSink{nullptr};

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The local path of a "file:" URL: "file://" with an empty host, or "file:" and a path.
const char* filePath(const char* url)
{
    const char* rest = url + 5;
    if (startsWith(rest, "//"))
    {
        rest += 2;
        if (startsWith(rest, "localhost/"))
            rest += 9;
        if (*rest != '/')
            return nullptr; // another host
    }
    return *rest ? rest : nullptr;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint8_t hexValue(char c)
{
    return uint8_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// The option "patchSha256" as 32 bytes; false when absent or malformed.
bool pinnedDigest(uint8_t (&digest)[32])
{
    const char* text = CommandLine::getOption("patchSha256");
    if (!text || std::strlen(text) != 64)
        return false;
    for (int i = 0; i < 32; ++i)
    {
        if (!isHex(text[2 * i]) || !isHex(text[2 * i + 1]))
            return false;
        digest[i] = uint8_t(hexValue(text[2 * i]) << 4 | hexValue(text[2 * i + 1]));
    }
    return true;
}
} // namespace

void setShellLogSink(ShellLogSink sink)
{
    s_logSink.store(sink);
}

void shellLog(const char* line)
{
    if (ShellLogSink sink = s_logSink.load())
    {
        sink(line);
        return;
    }
    Platform::debugOutput(line);
    Platform::debugOutput("\n");
}

int32_t readUrlText(const char* url, String& text)
{
    if (!url)
        return kStatusUnsupported;
    if (startsWith(url, "https:"))
    {
        shellLog("Patch check: no HTTPS client is available; no patch");
        return kStatusUnsupported;
    }
    if (!startsWith(url, "file:"))
        return kStatusUnsupported;
    const char* path = filePath(url);
    if (!path)
        return kStatusOpenFailed;
    Platform::FileHandle file = Platform::fileOpen(path, Platform::FileAccess_Read);
    if (file == Platform::kInvalidFile)
        return kStatusOpenFailed;
    const size_t start = text.size();
    int32_t status = kStatusOk;
    char chunk[512];
    for (;;)
    {
        std::memset(chunk, 0, sizeof(chunk));
        const int64_t n = Platform::fileRead(file, chunk, sizeof(chunk));
        if (n < 0)
        {
            status = kStatusReadFailed;
            break;
        }
        if (text.size() - start + size_t(n) > kMaxUrlText)
        {
            status = kStatusTooLarge;
            break;
        }
        // The bytes of a short final read belong to the text too.
        text.appendRange(chunk, chunk + n);
        if (n < int64_t(sizeof(chunk)))
            break;
    }
    Platform::fileClose(file);
    if (status != kStatusOk)
        text.resize(start);
    return status;
}

bool isPatchAvailable(const String& local, const String& remote)
{
    return !local.empty() && !remote.empty() && local.compareString(remote) != 0;
}

bool usableVersionText(const String& remote, String& out)
{
    size_t length = remote.size();
    while (length && (remote[length - 1] == ' ' || remote[length - 1] == '\t' ||
                      remote[length - 1] == '\r' || remote[length - 1] == '\n'))
        --length;
    if (length == 0 || length > kMaxVersionText)
        return false;
    bool onlyDots = true;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = remote[i];
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
        onlyDots = onlyDots && c == '.';
    }
    if (onlyDots)
        return false;
    out.assign(remote.data(), length);
    return true;
}

bool buildPatcherUrl(const String& patchUrl, const String& remoteVersion, String& out)
{
    String version;
    if (!usableVersionText(remoteVersion, version))
        return false;
    out = patchUrl;
    out.appendCString(version.c_str());
    out.appendCString("/patch.exe");
    return true;
}

PatchCheck::PatchCheck()
{
    m_patchUrl.assignCString(CommandLine::getOption("patchUrl", ""));
    m_remoteVersionUrl = m_patchUrl;
    m_remoteVersionUrl.appendCString("versioninfo.txt");
    char path[257];
    std::snprintf(path, sizeof(path), "%s", Platform::executablePath());
    size_t folder = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\')
            folder = i + 1;
    m_localVersionUrl.assignCString("file:///");
    m_localVersionUrl.appendRange(path, path + folder);
    m_localVersionUrl.appendCString("versioninfo.txt");
}

bool PatchCheck::check()
{
    readUrlText(m_localVersionUrl.c_str(), m_localVersion);
    readUrlText(m_remoteVersionUrl.c_str(), m_remoteVersion);
    return isPatchAvailable(m_localVersion, m_remoteVersion);
}

PatchLaunch PatchCheck::launchPatcher(const char* const* arguments, uint32_t count)
{
    String url;
    if (!buildPatcherUrl(m_patchUrl, m_remoteVersion, url))
    {
        shellLog("Patch check: the remote version text cannot name a folder; nothing started");
        return PatchLaunch::InvalidVersion;
    }
    const char* source = startsWith(url.c_str(), "file:") ? filePath(url.c_str()) : nullptr;
    char copy[700];
    if (!source || !Platform::copyToPrivateExecutable(source, copy, sizeof(copy)))
    {
        shellLog("Patch check: the patcher could not be downloaded; nothing started");
        return PatchLaunch::NotDownloaded;
    }
    uint8_t pinned[32], actual[32];
    if (!pinnedDigest(pinned))
    {
        Platform::fileDelete(copy);
        shellLog("Patch check: no pinned patcher digest (\"patchSha256\"); nothing started");
        return PatchLaunch::NotVerified;
    }
    if (!Platform::fileSha256(copy, actual) || std::memcmp(pinned, actual, 32) != 0)
    {
        Platform::fileDelete(copy);
        shellLog("Patch check: the patcher does not match the pinned digest; nothing started");
        return PatchLaunch::NotVerified;
    }
    if (Platform::spawnProcess(copy, arguments, count) == 0)
    {
        shellLog("Patch check: the patcher could not be started");
        return PatchLaunch::NotStarted;
    }
    return PatchLaunch::Started;
}

uint32_t endAfrProcesses()
{
    const char* const names[] = {"AFR-FriendlyD3D.EXE"};
    Platform::ProcessListEntry found[32];
    const uint32_t count = Platform::findUserProcesses(names, 1, found, 32);
    if (count == 0)
        return 0;
    for (uint32_t i = 0; i < count && i < 32; ++i)
        Platform::terminateUserProcess(found[i].id);
    Platform::sleep(1000, false);
    return count;
}

} // namespace km
