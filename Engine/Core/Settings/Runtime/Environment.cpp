// The environment queries and their caches.
#include "Engine/Core/Settings/Runtime/Environment.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Settings/MachineName.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/ErrorText.h"
#include "Platform/System/MachineInfo.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace km
{

namespace
{

// The depot identifier line of this source file, as revision control stamps it.
constexpr const char* kDepotIdentifier =
    "$Id: //k9/pc/Mrq/Code/Engine/Core/Settings/Runtime/Environment.cpp#1 $";

constexpr const char* kHostPrefix = "brindle-";

void copyText(char* out, size_t size, const char* first, size_t length)
{
    if (!size)
        return;
    if (length >= size)
        length = size - 1;
    std::memcpy(out, first, length);
    out[length] = 0;
}

std::atomic<const char*> g_applicationName{nullptr};
std::atomic<uint32_t> g_processorSpeed{0};
std::atomic<void*> g_mainWindow{nullptr};
std::atomic<bool> g_applicationClosing{false};
std::atomic<void*> g_inputWindow{nullptr};
std::atomic<bool> g_focusCheck{false};
std::atomic<void* (*)()> g_foregroundQuery{nullptr};

// Network-management codes the system library has no text for.
struct NetworkMessage
{
    uint32_t code;
    const char* text;
};
constexpr NetworkMessage kNetworkMessages[] = {
    {2102, "The workstation driver is not installed."},
    {2103, "The server could not be located."},
    {2104, "An internal error occurred. The network cannot access a shared memory segment."},
    {2105, "A network resource shortage occurred."},
    {2106, "This operation is not supported on workstations."},
    {2107, "The device is not connected."},
    {2114, "The Server service is not started."},
    {2138, "The Workstation service has not been started."},
};

} // namespace

const char* makeUserIdentifier(const char* queried)
{
    return queried && queried[0] ? queried : "USERUNKNOWN";
}

const char* getUserIdentifier()
{
    static std::once_flag s_once;
    static char s_name[257];
    static const char* s_result = nullptr;
    std::call_once(s_once,
                   []
                   {
                       bool ok = Platform::queryUserName(s_name, sizeof(s_name));
                       s_result = makeUserIdentifier(ok ? s_name : nullptr);
                   });
    return s_result;
}

const char* getFullHostIdentifier()
{
    return getMachineName();
}

const char* hostIdentifierOf(const char* fullHost)
{
    size_t prefix = std::strlen(kHostPrefix);
    if (std::strlen(fullHost) >= prefix && equalsNoCaseN(fullHost, kHostPrefix, prefix))
        return fullHost + prefix;
    return fullHost;
}

const char* getHostIdentifier()
{
    return hostIdentifierOf(getFullHostIdentifier());
}

void branchIdentifierOf(const char* depotText, char* out, size_t size)
{
    const char* start = std::strstr(depotText, ": //");
    if (!start)
    {
        copyText(out, size, "Unknown", 7);
        return;
    }
    start += 4;
    const char* end = std::strstr(start, "/Mrq/Code");
    if (!end)
        end = std::strstr(start, "/Code");
    if (!end)
        end = start + std::strlen(start);
    copyText(out, size, start, size_t(end - start));
}

const char* getBranchIdentifier()
{
    static std::once_flag s_once;
    static char s_branch[64];
    std::call_once(s_once,
                   [] { branchIdentifierOf(kDepotIdentifier, s_branch, sizeof(s_branch)); });
    return s_branch;
}

const char* getConfigIdentifier()
{
    return "retail";
}

void setApplicationName(const char* name)
{
    g_applicationName.store(name, std::memory_order_release);
}

void applicationIdentifierOf(const char* path, char* out, size_t size)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char* end = name + std::strlen(name);
    if (const char* dot = std::strrchr(name, '.'))
        end = dot;
    if (const char* underscore =
            static_cast<const char*>(std::memchr(name, '_', size_t(end - name))))
        end = underscore;
    for (const char* p = end; p > name; --p)
        if (p[-1] == '.')
        {
            name = p;
            break;
        }
    if (size_t(end - name) == 5 && std::strncmp(name, "Win32", 5) == 0)
    {
        copyText(out, size, "Game", 4);
        return;
    }
    copyText(out, size, name, size_t(end - name));
}

const char* getApplicationIdentifier()
{
    if (const char* name = g_applicationName.load(std::memory_order_acquire))
        return name;
    static std::once_flag s_once;
    static char s_identifier[260];
    std::call_once(s_once,
                   [] {
                       applicationIdentifierOf(Platform::executablePath(), s_identifier,
                                               sizeof(s_identifier));
                   });
    return s_identifier;
}

uint32_t getProcessorCount()
{
    return Platform::processorCount();
}

void readProcessorSpeed()
{
    g_processorSpeed.store(Platform::queryProcessorSpeedMhz(), std::memory_order_release);
}

uint32_t getProcessorSpeed()
{
    return g_processorSpeed.load(std::memory_order_acquire);
}

uint64_t getProcessorFrequency()
{
    return uint64_t(getProcessorSpeed()) * 1000000u;
}

bool getProcessorTopology(uint32_t& packages, uint32_t& cores)
{
    return Platform::queryProcessorTopology(packages, cores);
}

void getPhysicalMemory(uint32_t& total, uint32_t& available)
{
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
    Platform::queryPhysicalMemory(totalBytes, availableBytes);
    total = totalBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(totalBytes);
    available = availableBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(availableBytes);
}

void appendModuleFolder(String& out, char separator)
{
    const char* path = Platform::executablePath();
    const char* end = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            end = p + 1;
    if (!end)
        return;
    for (const char* p = path; p < end; ++p)
    {
        char c = (*p == '/' || *p == '\\') ? separator : *p;
        out.append(&c, 1);
    }
}

void setMainWindow(void* window)
{
    g_mainWindow.store(window, std::memory_order_release);
}

void setApplicationClosing(bool closing)
{
    g_applicationClosing.store(closing, std::memory_order_release);
}

bool isApplicationClosing()
{
    return g_applicationClosing.load(std::memory_order_acquire);
}

void* getMainWindow()
{
    return g_mainWindow.load(std::memory_order_acquire);
}

void setInputWindow(void* window)
{
    g_inputWindow.store(window, std::memory_order_release);
}

void setFocusCheck(bool on)
{
    g_focusCheck.store(on, std::memory_order_release);
}

void setForegroundWindowQuery(void* (*query)())
{
    g_foregroundQuery.store(query, std::memory_order_release);
}

bool isApplicationInForeground()
{
    if (!g_focusCheck.load(std::memory_order_acquire))
        return false;
    auto query = g_foregroundQuery.load(std::memory_order_acquire);
    void* foreground = query ? query() : nullptr;
    void* ours = g_inputWindow.load(std::memory_order_acquire);
    if (!ours)
        ours = getMainWindow();
    return ours && foreground == ours;
}

void* getInputTargetWindow()
{
    if (CommandLine::getOption("useNonExclusiveInput"))
        return g_inputWindow.load(std::memory_order_acquire);
    return getMainWindow();
}

SystemErrorText::SystemErrorText() : SystemErrorText(uint32_t(errno)) {}

SystemErrorText::SystemErrorText(uint32_t errorCode) : code(errorCode), found(false), text{}
{
    if (Platform::systemErrorMessage(code, text, kSize))
    {
        found = true;
        return;
    }
    if (code >= 2100 && code <= 2999)
    {
        for (const NetworkMessage& message : kNetworkMessages)
            if (message.code == code)
            {
                copyText(text, kSize, message.text, std::strlen(message.text));
                found = true;
                return;
            }
    }
    std::snprintf(text, kSize, "errorCode = %u", code);
}

} // namespace km
