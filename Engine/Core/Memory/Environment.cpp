// Tool-process detection. The decision is taken once; nothing here allocates, since the process
// general heap asks while it is being created.
#include "Engine/Core/Memory/Environment.h"

#include "Platform/System/System.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace km
{
namespace
{

// The maker's tool executables and how many leading characters of each are compared.
struct ToolName
{
    const char* name;
    size_t compared;
};
constexpr ToolName kToolNames[] = {
    {"Tool", 4},           // any of the maker's tool programs
    {"KmForge", 7},        // the engine's editor
    {"KmTraceViewer", 13}, // the trace analyser
    {"KmCasUnpack", 11},   // the content-archive unpacker
};

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithNoCase(const char* text, const char* prefix, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (prefix[i] == 0)
            return true;
        if (text[i] == 0 || lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

constinit std::atomic<int> s_toolProcess{-1};

} // namespace

bool isToolExecutableName(const char* path)
{
    if (!path || !*path)
        return false;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    for (const ToolName& tool : kToolNames)
        if (startsWithNoCase(base, tool.name, tool.compared))
            return true;
    return false;
}

bool isToolProcess()
{
    int cached = s_toolProcess.load(std::memory_order_acquire);
    if (cached < 0)
    {
        cached = isToolExecutableName(Platform::executablePath()) ? 1 : 0;
        s_toolProcess.store(cached, std::memory_order_release);
    }
    return cached != 0;
}

} // namespace km
