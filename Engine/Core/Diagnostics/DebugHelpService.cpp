// The debug-help service over the system layer: captures through its stack capture, symbols
// from the loader's tables, classes through the C++ run-time type information that every
// virtual table carries (the word before the table points at the class's type information,
// whose second word is the mangled class name). Every word read from an object that may not be
// what it seems is first checked to lie in a mapping of the right protection.
// Built without sibling-call optimisation (see CMakeLists.txt), since captures skip own frames.
#include "Engine/Core/Diagnostics/DebugHelpService.h"

#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace km
{

namespace
{
constexpr uint32_t kMaxSymbolName = 3096;

bool isReadable(uintptr_t address, size_t size, bool readOnly)
{
    // Checks the first and the last byte: a word never spans more than two mappings.
    for (uintptr_t a : {address, address + size - 1})
    {
        uint32_t protection = 0;
        if (!Platform::queryAddressProtection(reinterpret_cast<const void*>(a), protection))
            return false;
        if (!(protection & Platform::MemoryProtection_Read))
            return false;
        if (readOnly && (protection & Platform::MemoryProtection_Write))
            return false;
    }
    return true;
}

bool isExecutable(uintptr_t address)
{
    uint32_t protection = 0;
    return Platform::queryAddressProtection(reinterpret_cast<const void*>(address), protection) &&
           (protection & Platform::MemoryProtection_Execute);
}

uintptr_t readWord(uintptr_t address)
{
    uintptr_t value;
    memcpy(&value, reinterpret_cast<const void*>(address), sizeof(value));
    return value;
}

// The last component of a qualified name, outside template arguments.
const char* unqualified(const char* name)
{
    const char* last = name;
    int depth = 0;
    for (const char* p = name; *p; ++p)
    {
        if (*p == '<' || *p == '(')
            ++depth;
        else if ((*p == '>' || *p == ')') && depth > 0)
            --depth;
        else if (depth == 0 && p[0] == ':' && p[1] == ':')
            last = p + 2;
    }
    return last;
}
} // namespace

DebugHelpService& DebugHelpService::instance()
{
    static DebugHelpService s_service;
    return s_service;
}

bool DebugHelpService::load()
{
    if (!m_loaded)
        m_loaded = Platform::prepareStackCapture();
    return m_loaded;
}

void DebugHelpService::unload()
{
    m_symbolsInitialised = false;
    m_loaded = false;
}

bool DebugHelpService::initialiseSymbols()
{
    if (!load() || !Platform::debugServicesEnabled())
        return false;
    if (!m_symbolsInitialised)
        m_symbolsInitialised = Platform::debugServicesEnabled();
    return m_symbolsInitialised;
}

void DebugHelpService::acquire()
{
    if (m_useCount++ == 0)
        load();
}

void DebugHelpService::release()
{
    if (m_useCount <= 0)
        return;
    if (--m_useCount == 0)
        unload();
}

__attribute__((noinline)) uint32_t DebugHelpService::captureStack(uintptr_t* values, uint32_t count)
{
    if (!values || count == 0)
        return 0;
    uint32_t stored = 0;
    if (load() && count > 1)
        stored = Platform::captureStackBackTrace(1, count - 1, reinterpret_cast<void**>(values));
    values[stored] = 0;
    return stored;
}

uint32_t DebugHelpService::symbolizeStack(const uintptr_t* values, uint32_t count, char* out,
                                          uint32_t outSize)
{
    if (!out || outSize == 0)
        return 0;
    out[0] = 0;
    if (!initialiseSymbols() || !values)
        return 0;
    uint32_t used = 0;
    // Appends a piece when it fits whole, with the terminator.
    auto put = [&](const char* piece)
    {
        size_t length = strlen(piece);
        if (length < outSize - used)
        {
            memcpy(out + used, piece, length + 1);
            used += uint32_t(length);
            return true;
        }
        return false;
    };
    char name[kMaxSymbolName + 1];
    char piece[kMaxSymbolName + 64];
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            put(" ");
        Platform::SymbolInfo info;
        if (!Platform::lookupSymbol(reinterpret_cast<const void*>(values[i]), name, sizeof(name),
                                    info))
        {
            if (outSize - used > 9)
            {
                snprintf(piece, sizeof(piece), "0x%08" PRIxPTR, values[i]);
                put(piece);
            }
            continue;
        }
        snprintf(piece, sizeof(piece), "%s() + %" PRId64, name,
                 int64_t(values[i] - info.symbolAddress));
        put(piece);
        // Line information: not known on this system.
    }
    return used;
}

bool DebugHelpService::symbolName(uintptr_t address, char* out, uint32_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    if (!initialiseSymbols())
        return false;
    Platform::SymbolInfo info;
    return Platform::lookupSymbol(reinterpret_cast<const void*>(address), out, outSize, info);
}

bool DebugHelpService::classNameOfObject(const void* objectRef, uint32_t blockSize, char* out,
                                         uint32_t outSize)
{
    constexpr size_t kWord = sizeof(uintptr_t);
    if (!objectRef || !out || outSize == 0 || blockSize < kWord)
        return false;
    out[0] = 0;
    if (!initialiseSymbols())
        return false;
    uintptr_t refAddress = reinterpret_cast<uintptr_t>(objectRef);
    if (!isReadable(refAddress, kWord, false))
        return false;
    uintptr_t object = readWord(refAddress);
    if (object % kWord != 0 || !isReadable(object, kWord, false))
        return false;
    // The virtual table: aligned, read-only, with the type information word before it.
    uintptr_t table = readWord(object);
    if (table % kWord != 0 || table < 2 * kWord || !isReadable(table - kWord, 2 * kWord, true))
        return false;
    if (!isExecutable(readWord(table)))
        return false;
    uintptr_t typeInfo = readWord(table - kWord);
    if (typeInfo % kWord != 0 || !isReadable(typeInfo, 2 * kWord, false))
        return false;
    uintptr_t mangled = readWord(typeInfo + kWord);
    // The mangled name: checked page by page while it is copied.
    char typeName[512] = "_ZTS";
    size_t length = 4;
    for (;; ++length)
    {
        if (length == sizeof(typeName) - 1)
            return false;
        uintptr_t at = mangled + (length - 4);
        if ((length == 4 || at % Platform::kPageSize == 0) && !isReadable(at, 1, false))
            return false;
        char c = *reinterpret_cast<const char*>(at);
        typeName[length] = c;
        if (c == 0)
            break;
    }
    if (length == 4)
        return false;
    if (typeName[4] == '*') // a type compared by address: the name follows the mark
        memmove(typeName + 4, typeName + 5, length - 4);
    // "_ZTS<type>" demangles to "typeinfo name for <type>".
    static const char kPrefix[] = "typeinfo name for ";
    char demangled[1024];
    if (!Platform::demangleName(typeName, demangled, sizeof(demangled)) ||
        strncmp(demangled, kPrefix, sizeof(kPrefix) - 1) != 0)
        return false;
    const char* name = unqualified(demangled + sizeof(kPrefix) - 1);
    if (!name[0])
        return false;
    size_t n = strlen(name);
    if (n >= outSize)
        n = outSize - 1;
    memcpy(out, name, n);
    out[n] = 0;
    return true;
}

} // namespace km
