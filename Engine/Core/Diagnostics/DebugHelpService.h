// The debug-help service: captures, symbolises and names things for diagnostics (a stack as
// text, the symbol of an address, the class of a polymorphic object).
//
// One process-wide object, reference counted: the first acquire (or the first use) loads the
// system's services, symbols are initialised on the first symbol lookup, and the last release
// unloads both. Calls must not overlap: callers serialise them (none of this locks).
//
// Entry points: the reference-counted service: captureStack, symbolizeStack, symbolName,
// classNameOfObject (from the C++ type information behind a virtual table, checked against the
// mappings' protection before each read).
#pragma once

#include <cstdint>

namespace km
{

class DebugHelpService
{
public:
    static DebugHelpService& instance();

    void acquire();
    // Drops one reference; the last one unloads. A release without an acquire does nothing.
    void release();
    int32_t useCount() const { return m_useCount; }
    bool isLoaded() const { return m_loaded; }
    bool symbolsInitialised() const { return m_symbolsInitialised; }

    // Stores the caller's return addresses (entry 0 lies in the caller), at most count - 1 of
    // them, followed by a zero entry. Answers the number stored (0 with count 0: nothing written).
    uint32_t captureStack(uintptr_t* values, uint32_t count);
    // Writes the addresses as text, pieces separated by one blank: "name() + displacement" for
    // a known symbol (with " \"file\", line n" when the line is known), "0x%08x" for an unknown
    // one when more than nine characters remain. A piece that does not fit is left out. Answers
    // the characters written; out is always terminated (outSize > 0). 0 without symbols.
    uint32_t symbolizeStack(const uintptr_t* values, uint32_t count, char* out, uint32_t outSize);
    // The symbol name of an address, cut to outSize - 1; false when there is none.
    bool symbolName(uintptr_t address, char* out, uint32_t outSize);
    // objectRef is the address of a variable holding the object's address; blockSize is the
    // size of the object's memory block. Answers the unqualified class name of a polymorphic
    // object, false for anything that is not one (checked without faulting).
    bool classNameOfObject(const void* objectRef, uint32_t blockSize, char* out, uint32_t outSize);

private:
    DebugHelpService() = default;
    bool load();
    void unload();
    bool initialiseSymbols();

    bool m_loaded = false;
    bool m_symbolsInitialised = false;
    int32_t m_useCount = 0;
};

} // namespace km
