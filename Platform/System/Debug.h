// Debugging services of the system: the calling thread's return addresses, the symbol and module
// of a code address, the loaded modules with their ELF build ids, the build id of an image file,
// the protection of an address, the calling thread's stack bounds and the names of the signals
// that stop a program (with the exception codes the engine's crash texts use for them).
//
// Everything answers an empty result (0, false, nothing stored) when the service is missing or
// switched off; nothing here stops the process. Captures allocate nothing once
// prepareStackCapture has run. Symbol names are demangled into the caller's buffer.
//
// Entry points: stack capture, symbols, module lists, ELF build ids, signal names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{

// ---- Availability --------------------------------------------------------------------------

// Switches the stack, symbol and module services off (as on a system without them) or on again.
// Meant for tests of the callers' empty paths; not for use while other threads capture.
void setDebugServicesEnabled(bool enabled);
bool debugServicesEnabled();

// ---- Stack capture -------------------------------------------------------------------------

// The most frames one capture returns.
constexpr uint32_t kMaxCapturedFrames = 256;

// Loads what the unwinder needs (the first capture may allocate); answers whether captures work.
bool prepareStackCapture();
// Stores up to count return addresses of the calling thread, newest first. With skip 0 the first
// entry is the return address into the caller of this function (an address inside the caller);
// each further skip drops one more frame. Answers the number stored (at most
// kMaxCapturedFrames); nothing is stored beyond it.
uint32_t captureStackBackTrace(uint32_t skip, uint32_t count, void** frames);

// ---- Symbols -------------------------------------------------------------------------------

struct SymbolInfo
{
    uintptr_t symbolAddress; // start of the symbol (0 when none was found)
    uintptr_t moduleBase;    // lowest loaded address of the module holding the address
};

// Looks up the symbol whose code holds the address: its demangled name (cut to nameSize - 1,
// always terminated when nameSize is not 0), its start and its module. False when the address
// lies in no module or has no named symbol; the name is then empty. Only symbols the module
// exports dynamically are known (link executables with -rdynamic to name their functions).
bool lookupSymbol(const void* address, char* name, size_t nameSize, SymbolInfo& info);
// The module holding the address: its base and its file path (the executable's own path for the
// main program). False when no module holds the address.
bool lookupModule(const void* address, uintptr_t& base, char* path, size_t pathSize);
// Demangles a C++ symbol or type name into out; a name that is not mangled is copied. False when
// out is too small for the whole text (out then holds what fitted).
bool demangleName(const char* mangled, char* out, size_t outSize);

// ---- Modules -------------------------------------------------------------------------------

struct ModuleInfo
{
    const char* path;       // file path ("" when the module has none, such as the vDSO)
    uintptr_t base;         // lowest loaded address
    uint64_t size;          // bytes from base to the end of the highest loaded segment
    const uint8_t* buildId; // the module's GNU build id in memory, or null
    uint32_t buildIdSize;
};

// Calls visitor for each module loaded in this process, the main program first; a visitor that
// answers false ends the walk. Answers the number of modules visited.
using ModuleVisitor = bool (*)(const ModuleInfo& module, void* context);
uint32_t enumerateModules(ModuleVisitor visitor, void* context);

// Maps the regular file at path read-only and calls visit with its bytes; false (visit not
// called) when it cannot be opened or mapped or is empty.
using FileBytesVisitor = void (*)(const uint8_t* data, size_t size, void* context);
bool visitFileBytes(const char* path, FileBytesVisitor visit, void* context);

// The minidump writer's stand-in on this system: a file of mode 0600 (created anew, never
// through a symbolic link) holding the comment stream, the calling thread's processor context
// (taken where it is called, no fault raised) and the list of loaded modules. No message box.
// False when the file cannot be created or written.
bool writeDumpFileHere(const char* nativePath, const char* comment, uint32_t dumpType);
// Creates every missing folder of the path before its last '/' with mode 0700.
bool createPrivateFolders(const char* path);

// Copies the GNU build id of the ELF image file at path into out (up to capacity bytes) and
// answers its full size; 0 when the file cannot be read or holds no build id.
uint32_t readImageBuildId(const char* path, uint8_t* out, uint32_t capacity);
// The same for an image in memory (the bytes of a file); every offset is checked against size.
uint32_t findElfBuildId(const uint8_t* image, size_t size, uint8_t* out, uint32_t capacity);

// ---- Memory and stack ----------------------------------------------------------------------

enum MemoryProtection : uint32_t
{
    MemoryProtection_Read = 1,
    MemoryProtection_Write = 2,
    MemoryProtection_Execute = 4,
};

// The protection of the mapping holding the address (a mask of MemoryProtection); false when no
// mapping holds it.
bool queryAddressProtection(const void* address, uint32_t& protection);

// One line of the system's list of mappings ("start-end perms offset dev inode path").
struct MappingLine
{
    uintptr_t start;
    uintptr_t end;
    uint64_t offset;
    uint32_t protection; // MemoryProtection mask
    const char* path;    // inside the parsed line, not terminated; pathLength characters
    size_t pathLength;
};
// Parses one line (without its line break); false when it is not of that form.
bool parseMappingLine(const char* line, size_t length, MappingLine& out);

// Walks the file-backed mappings of a process (a process id of 0 means this process), calling
// visitor with each file's path, the start of its first mapping and the end of its last. False
// when the list cannot be read.
using MappedFileVisitor = bool (*)(const char* path, uintptr_t start, uintptr_t end, void* context);
bool enumerateMappedFiles(uint32_t processId, MappedFileVisitor visitor, void* context);

// The calling thread's stack: low is its lowest usable address, high the end it grows down from.
bool currentStackBounds(uintptr_t& low, uintptr_t& high);

// The process's current directory (cut to size - 1); the length, or 0 when it cannot be read.
size_t currentDirectory(char* out, size_t size);

// ---- Signals -------------------------------------------------------------------------------

// The name of a signal ("SIGSEGV", "SIGABRT", ...), or null for a number this layer does not name.
const char* signalName(int32_t signal);
// The exception code the engine's crash texts use for a signal with its detail code (si_code):
// SIGSEGV is the access violation 0xC0000005, SIGFPE's integer and floating-point faults map to
// their codes, SIGILL, SIGBUS and SIGTRAP likewise. 0 when the signal has no such code.
uint32_t exceptionCodeOfSignal(int32_t signal, int32_t signalCode);

} // namespace Platform
