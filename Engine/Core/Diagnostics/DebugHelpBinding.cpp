// Fills the debug help table from a library opened by name.
#include "Engine/Core/Diagnostics/DebugHelpBinding.h"

#include "Platform/System/DynamicLibrary.h"

namespace km
{

void* g_debugHelpSymLoadModule = nullptr;

const char* const DebugHelpBinding::kEntryNames[kEntryCount] = {
    "SymInitialize",          "SymCleanup",       "SymSetOptions",     "StackWalk",
    "SymFunctionTableAccess", "SymGetModuleBase", "SymGetSymFromAddr", "SymGetLineFromAddr",
    "UnDecorateSymbolName",   "SymLoadModule"};

void DebugHelpBinding::clear()
{
    module = nullptr;
    void** words = entries();
    for (unsigned i = 0; i < kEntryCount; ++i)
        words[i] = nullptr;
    g_debugHelpSymLoadModule = nullptr;
}

bool DebugHelpBinding::load(const char* libraryName)
{
    Platform::LibraryHandle library = Platform::openLibrary(libraryName);
    if (!library)
        return false;
    module = library;
    void** words = entries();
    for (unsigned i = 0; i < kEntryCount; ++i)
        words[i] = Platform::findLibrarySymbol(library, kEntryNames[i]);
    g_debugHelpSymLoadModule = symLoadModule;
    return true;
}

void DebugHelpBinding::unload()
{
    if (module)
        Platform::closeLibrary(module);
    clear();
}

} // namespace km
