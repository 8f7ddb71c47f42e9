// Symbols, call-stack text and the module list for the memory layer's diagnostics.
//
// Every symbol call runs under one process-wide lock: the first lookup "loads" the symbols (it
// composes the search path and takes the module list), and later lookups read the loader's own
// tables. Lookups that fail leave their output empty or answer 0; nothing here stops the program.
// Function names come demangled from the modules' dynamic symbol tables; source files and lines
// are not known on this system, so frames show "???" and line 0 for them.
//
// Entry points: FrameSymbol, symbolOfAddress, moduleBaseOfAddress, moduleNameOfAddress, formatFrame
// ("file(line): function", "???" for unknown parts), callStackText, callStackStrings,
// buildSymbolSearchPath ("MRQ_ROOT" through getRootDirectory), loadModuleSymbols /
// symbolSearchPath, ModuleRecord and listModules (build id through readCodeViewRecord). All symbol
// calls run under one lock.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstddef>
#include <cstdint>

namespace km
{

struct FrameSymbol
{
    char function[256]; // at most 255 characters, empty when unknown
    char file[256];     // at most 255 characters, empty when unknown
    int32_t line;
};

struct ModuleRecord
{
    char baseName[128];     // at most 127 characters
    uint8_t identifier[16]; // the debug record's identifier
    uint32_t age;           // the debug record's age
    uintptr_t base;         // lowest loaded address
    uint64_t imageSize;     // bytes from the base to the end of the last loaded segment
};

// The most modules one enumeration handles; more are reported once and left out.
constexpr uint32_t kMaxEnumeratedModules = 1024;

// Appends the symbol search path below the development root ("MRQ_ROOT"; the relative parts
// stand alone when it is not set), each part followed by ";".
void buildSymbolSearchPath(TextBuffer& out);
// Loads the symbols once: composes the handler's search path (".;" then buildSymbolSearchPath)
// and takes the module list. Called by the first lookup.
void loadModuleSymbols();
// The search path the symbol handler was given (empty before loadModuleSymbols).
const char* symbolSearchPath();
// Modules registered by loadModuleSymbols (at most kMaxEnumeratedModules).
uint32_t symbolModuleCount();

// Fills the function name and, when line information exists, the file and line of an address;
// fields stay empty (line 0) when unknown.
void symbolOfAddress(FrameSymbol& out, const void* address);
// The base of the module holding the address, 0 when no module does.
uintptr_t moduleBaseOfAddress(const void* address);
// Appends the file-name part of the module holding the address (nothing when none does).
void moduleNameOfAddress(const void* address, TextBuffer& out);

// Appends "file(line): function", with "???" for an empty file or function.
void formatFrame(const FrameSymbol& symbol, TextBuffer& out);
// Appends one formatted frame per captured return address (at most 128), each followed by the
// separator. With skip 0 the first frame is the caller's; each skip drops one more.
void callStackText(TextBuffer& out, const char* separator, uint32_t skip);
// The same, one string per frame appended to out (its capacity is raised first).
void callStackStrings(qvstl::vector<String, ContainerAllocator>& out, uint32_t skip);

// Appends one record per loaded module whose file carries a debug record; modules whose names,
// bounds or record cannot be read are left out.
void listModules(qvstl::vector<ModuleRecord, ContainerAllocator>& out);

namespace detail
{
struct EnumeratedModule
{
    String path;
    uintptr_t base;
    uint64_t size;
};
// The loaded modules, at most capacity of them; when there are more, the rest are left out and
// "Callstack: requiredSize > sizeof(modules), we have to many modules loaded" is written to the
// debug output once.
void enumerateModulesCapped(qvstl::vector<EnumeratedModule, ContainerAllocator>& out,
                            uint32_t capacity);
} // namespace detail

} // namespace km
