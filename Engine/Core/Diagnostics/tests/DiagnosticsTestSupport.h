// Shared helpers of the diagnostics tests: functions with names of their own for the stack and
// symbol tests (exported through -rdynamic, never inlined), an ELF image writer for the build-id
// readers, and a scoped environment variable.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Container/String.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace diagtest
{

// Each calls the named routine and also reports its own return address (an independent oracle
// for "the entry above the caller's own").
uint32_t captureFromHelper(void** out, uint32_t maxCount, void** returnAddress);
void captureThreadFramesFromHelper(void** returnAddress);
void callStackTextFromHelper(std::string& out, uint32_t skip);
void callStackTextFromOuterHelper(std::string& out, uint32_t skip);
void callStackStringsFromHelper(qvstl::vector<km::String, km::ContainerAllocator>& out);
// An exported function whose address the symbol tests look up.
int symbolTarget(int value);
// Recurses depth times and then captures.
uint32_t captureAtDepth(uint32_t depth, void** out, uint32_t maxCount);

struct ElfNote
{
    uint32_t type;
    std::string name; // without the terminator; the writer adds it
    std::vector<uint8_t> desc;
};

// A minimal little-endian ELF image whose notes sit in one PT_NOTE segment (or, with
// viaSections, one SHT_NOTE section and no program headers), padded to alignment.
std::vector<uint8_t> makeElfImage(bool is64, const std::vector<ElfNote>& notes,
                                  uint32_t alignment = 4, bool viaSections = false);
ElfNote buildIdNote(const std::vector<uint8_t>& id);

class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();

private:
    std::string m_name;
    bool m_hadValue;
    std::string m_oldValue;
};

// Writes a seed file for a fuzz target into fuzz-corpus/<target> of the working directory.
void writeFuzzSeed(const char* target, const char* name, const std::vector<uint8_t>& bytes);

} // namespace diagtest
