// Symbols and module lists for the memory layer, over the system layer's debugging services.
// Built without sibling-call optimisation, as CallStack.cpp: the renderers skip their own frame.
#include "Engine/Core/Diagnostics/Symbols.h"

#include "Engine/Core/Diagnostics/CallStack.h"
#include "Engine/Core/Settings/CodeViewRecord.h"
#include "Engine/Core/Settings/RootDirectory.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Core/Thread/Sync.h"
#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

constexpr uint32_t kMaxRenderedFrames = 128;

// The platform's symbol services are used under one lock, taken by every lookup.
CriticalSection& symbolLock()
{
    static CriticalSection s_symbolLock;
    return s_symbolLock;
}

std::atomic<bool> s_symbolsLoaded{false};
uint32_t s_symbolModuleCount = 0;

GrowableTextBuffer<1024>& searchPathStorage()
{
    static GrowableTextBuffer<1024> s_searchPath;
    return s_searchPath;
}

struct SymbolLockScope
{
    SymbolLockScope() { symbolLock().lock(); }
    ~SymbolLockScope() { symbolLock().unlock(); }
};

void loadSymbolsLocked()
{
    if (s_symbolsLoaded.load(std::memory_order_acquire))
        return;
    TextBuffer& path = searchPathStorage();
    path.clear();
    path.appendCString(".;");
    buildSymbolSearchPath(path);
    qvstl::vector<detail::EnumeratedModule, ContainerAllocator> modules;
    detail::enumerateModulesCapped(modules, kMaxEnumeratedModules);
    // The loader's tables serve every lookup; a module needs no loading of its own.
    s_symbolModuleCount = uint32_t(modules.size());
    s_symbolsLoaded.store(true, std::memory_order_release);
}

void appendDecimal(TextBuffer& out, int32_t value)
{
    char digits[16];
    int n = snprintf(digits, sizeof(digits), "%d", value);
    out.appendN(digits, size_t(n));
}

} // namespace

void buildSymbolSearchPath(TextBuffer& out)
{
    char root[kRootDirectoryBufferSize];
    readRootDirectory(root, sizeof(root), '/');
    static const char* const s_parts[] = {
        "Local/Bin;",
        "Bin/LatestBuild;",
        "Local/Autobuild;",
        "Local/Autobuild/Win32;",
        "Autobuild/Bin/Win32;",
        "Autobuild/Bin/Win32/Release;",
        "Autobuild/Bin/Win32/Debug;",
        "Local/Symbols;",
    };
    for (const char* part : s_parts)
        out.appendCString(root).appendCString(part);
    // The system's own debug symbols, where the Windows symbol directory would be.
    out.appendCString("/usr/lib/debug;");
}

void loadModuleSymbols()
{
    SymbolLockScope lock;
    loadSymbolsLocked();
}

const char* symbolSearchPath()
{
    SymbolLockScope lock;
    return searchPathStorage().c_str();
}

uint32_t symbolModuleCount()
{
    SymbolLockScope lock;
    return s_symbolModuleCount;
}

void symbolOfAddress(FrameSymbol& out, const void* address)
{
    out.function[0] = 0;
    out.file[0] = 0;
    out.line = 0;
    SymbolLockScope lock;
    loadSymbolsLocked();
    Platform::SymbolInfo info;
    Platform::lookupSymbol(address, out.function, sizeof(out.function), info);
}

uintptr_t moduleBaseOfAddress(const void* address)
{
    SymbolLockScope lock;
    loadSymbolsLocked();
    uintptr_t base = 0;
    Platform::lookupModule(address, base, nullptr, 0);
    return base;
}

void moduleNameOfAddress(const void* address, TextBuffer& out)
{
    SymbolLockScope lock;
    loadSymbolsLocked();
    uintptr_t base = 0;
    char path[4096];
    if (Platform::lookupModule(address, base, path, sizeof(path)))
        out.appendCString(getFileName(path));
}

void formatFrame(const FrameSymbol& symbol, TextBuffer& out)
{
    out.appendCString(symbol.file[0] ? symbol.file : "???");
    out.appendCString("(");
    appendDecimal(out, symbol.line);
    out.appendCString("): ");
    out.appendCString(symbol.function[0] ? symbol.function : "???");
}

__attribute__((noinline)) void callStackText(TextBuffer& out, const char* separator, uint32_t skip)
{
    resolveStackCapture();
    void* frames[kMaxRenderedFrames];
    uint32_t count = Platform::captureStackBackTrace(1 + skip, kMaxRenderedFrames, frames);
    for (uint32_t i = 0; i < count; ++i)
    {
        FrameSymbol symbol;
        symbolOfAddress(symbol, frames[i]);
        formatFrame(symbol, out);
        if (separator)
            out.appendCString(separator);
    }
}

__attribute__((noinline)) void callStackStrings(qvstl::vector<String, ContainerAllocator>& out,
                                                uint32_t skip)
{
    resolveStackCapture();
    void* frames[kMaxRenderedFrames];
    uint32_t count = Platform::captureStackBackTrace(1 + skip, kMaxRenderedFrames, frames);
    out.reserve(out.size() + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        FrameSymbol symbol;
        symbolOfAddress(symbol, frames[i]);
        GrowableTextBuffer<600> text;
        formatFrame(symbol, text);
        out.emplace_back(text.c_str(), text.length());
    }
}

void listModules(qvstl::vector<ModuleRecord, ContainerAllocator>& out)
{
    qvstl::vector<detail::EnumeratedModule, ContainerAllocator> modules;
    detail::enumerateModulesCapped(modules, kMaxEnumeratedModules);
    out.reserve(out.size() + modules.size());
    for (const detail::EnumeratedModule& module : modules)
    {
        if (module.path.empty() || module.size == 0)
            continue;
        CodeViewRecord record;
        readCodeViewRecord(record, module.path.c_str());
        if (record.signature == 0)
            continue;
        ModuleRecord entry{};
        copyBounded(entry.baseName, getFileName(module.path.c_str()), sizeof(entry.baseName));
        memcpy(entry.identifier, record.identifier, sizeof(entry.identifier));
        entry.age = record.age;
        entry.base = module.base;
        entry.imageSize = module.size;
        out.push_back(entry);
    }
}

namespace detail
{

void enumerateModulesCapped(qvstl::vector<EnumeratedModule, ContainerAllocator>& out,
                            uint32_t capacity)
{
    struct Context
    {
        qvstl::vector<EnumeratedModule, ContainerAllocator>* out;
        uint32_t capacity;
        uint32_t taken;
        bool overflow;
    } context{&out, capacity, 0, false};
    Platform::enumerateModules(
        [](const Platform::ModuleInfo& module, void* data)
        {
            auto& c = *static_cast<Context*>(data);
            if (c.taken == c.capacity)
            {
                c.overflow = true;
                return false;
            }
            ++c.taken;
            c.out->push_back(
                EnumeratedModule{String(module.path ? module.path : ""), module.base, module.size});
            return true;
        },
        &context);
    if (context.overflow)
        Platform::debugOutput(
            "Callstack: requiredSize > sizeof(modules), we have to many modules loaded");
}

} // namespace detail

} // namespace km
