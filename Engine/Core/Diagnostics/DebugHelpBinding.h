// The binding to the platform's debug help library: its module handle and ten entry points,
// looked up by name at run time so the program runs without the library. A null word means
// "not available" and must not be called. The call stacks themselves are captured and named by
// CallStack.h / Symbols.h; this table only says what the debug help library offers.
//
// Entry points: the debug help library's table (module handle and ten entry points, "SymInitialize"
// .. "SymLoadModule"), clear, load by library name ("dbghelp.dll" by default, through
// Platform/System/DynamicLibrary.h), unload, and the process-wide copy g_debugHelpSymLoadModule.
// That library does not exist on Linux, so load answers false with every word null; the captures
// and symbols above do not need it.
#pragma once

namespace km
{

struct DebugHelpBinding
{
    static constexpr const char* kLibraryName = "dbghelp.dll";
    static constexpr unsigned kEntryCount = 10;
    // Export names in table order.
    static const char* const kEntryNames[kEntryCount];

    void* module;
    void* symInitialize;
    void* symCleanup;
    void* symSetOptions;
    void* stackWalk;
    void* symFunctionTableAccess;
    void* symGetModuleBase;
    void* symGetSymFromAddr;
    void* symGetLineFromAddr;
    void* unDecorateSymbolName;
    void* symLoadModule;

    // All eleven words null, and the process-wide copy of the module-loading entry null.
    void clear();
    // Loads the library by name through the system's library search. False, with the table
    // unchanged, when it cannot be loaded; otherwise every export found fills its word (a missing
    // one stays null) and the module-loading entry is copied process-wide.
    bool load(const char* libraryName = kLibraryName);
    // Frees the library through the stored handle (nothing for null) and clears the table.
    void unload();

    void** entries() { return &symInitialize; }
};

static_assert(sizeof(DebugHelpBinding) == 11 * sizeof(void*), "handle and ten entry points");

// The module-loading entry point for callbacks that cannot reach the table (the crash path).
// Written without a lock by load and clear.
extern void* g_debugHelpSymLoadModule;

} // namespace km
