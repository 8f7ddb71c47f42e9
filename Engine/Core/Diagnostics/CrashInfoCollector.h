// The crash-information collector: composes a symbol search path, describes an exception, lists
// the loaded modules and walks the faulting thread's stack into symbolised frames.
//
// On this system the walk is of the calling thread's stack: called from the crash path's signal
// handler that is the faulting thread, and the walk starts at the faulting instruction when it
// is found among the captured frames (else at collect's caller). Calls must not overlap.
// collect runs inside a signal handler, where a crash inside the heap would hang any allocation:
// everything it fills (texts, frames, the module list) is a fixed buffer inside the collector.
// Only the constructor, which composes the search path, allocates.
//
// Entry points: search path, describeException, collect (walks the calling thread, from the
// faulting instruction when it is on the stack; at most 20 frames), module lists from the system's
// mapping list ("tool help") or the loader ("psapi"), at most 256 modules in a FixedList.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstddef>
#include <cstdint>

namespace km
{

struct FrameRecord
{
    char functionName[261]; // cut to 260 characters
    char fileName[261];     // cut to 260 characters
    int32_t line;           // the line, or the displacement into the symbol when no line is known
    uintptr_t programCounter;
};

struct LoadedModule
{
    char imagePath[512];  // cut to 511 characters
    char moduleName[256]; // the file-name part, cut to 255 characters
    uintptr_t baseAddress;
    uint64_t size;
};

// A list of at most Capacity records kept in place (the crash path may not allocate); records
// beyond the capacity are dropped.
template <class T, uint32_t Capacity> class FixedList
{
public:
    static constexpr uint32_t kCapacity = Capacity;

    bool push(const T& item)
    {
        if (m_count == Capacity)
            return false;
        m_items[m_count++] = item;
        return true;
    }
    // A new record at the end (its fields as they were), or null when the list is full.
    T* add() { return m_count == Capacity ? nullptr : &m_items[m_count++]; }
    void clear() { m_count = 0; }
    uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    bool full() const { return m_count == Capacity; }
    const T& operator[](uint32_t i) const { return m_items[i]; }
    T& operator[](uint32_t i) { return m_items[i]; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_count; }

private:
    T m_items[Capacity];
    uint32_t m_count = 0;
};

// What the crash path knows of an exception: its code (a signal already mapped onto one), the
// first two parameters (for an access violation: the write flag and the faulting address) and
// the faulting thread's registers.
struct ExceptionPointers
{
    uint32_t code;
    uintptr_t parameters[2];
    uintptr_t instructionPointer;
    uintptr_t framePointer;
    uintptr_t stackPointer;
};

class CrashInfoCollector
{
public:
    static constexpr uint32_t kMaxFrames = 20;
    static constexpr uint32_t kMaxModules = 256;
    using FrameList = FixedList<FrameRecord, kMaxFrames>;
    using ModuleList = FixedList<LoadedModule, kMaxModules>;

    // Loads the system's services and composes the symbol search path.
    CrashInfoCollector();
    CrashInfoCollector(const CrashInfoCollector&) = delete;
    CrashInfoCollector& operator=(const CrashInfoCollector&) = delete;

    // Forgets the loaded services: later walks find no frames and module lists stay empty.
    void reset();
    // Empties the executable path, the description and the frame list.
    void clear();

    // "Exception:0x%08lx : " and the code's name (see ExceptionNames.h).
    const char* describeException(uint32_t code, uintptr_t firstParameter,
                                  uintptr_t secondParameter);
    // Clears, reads the executable path, describes the exception, lists the modules and walks
    // at most kMaxFrames frames. Answers 1.
    int32_t collect(const ExceptionPointers& exception);

    // Appends the file-backed modules of any process from the system's list of its mappings (a
    // process id of 0 is this process); true when the list is not empty afterwards.
    bool listProcessModulesToolHelp(ModuleList& list, uint32_t processId);
    // Empties the list and fills it from the loader's list of this process (only this process
    // can be asked: false for another id); true when the list is not empty.
    bool listProcessModulesPsapi(ModuleList& list, uint32_t processId);
    // The first of the two that answers.
    bool listProcessModules(ModuleList& list, uint32_t processId);
    // Takes the module list of the process for symbol lookups.
    void loadSymbolsForModules(uint32_t processId);

    const char* searchPath() const { return m_searchPath.c_str(); }
    const char* executablePath() const { return m_executablePath; }
    const char* description() const { return m_description; }
    const FrameList& frames() const { return m_frames; }
    const ModuleList& modules() const { return m_modules; }
    bool isLoaded() const { return m_loaded; }

private:
    void composeSearchPath();

    bool m_loaded = false;
    GrowableTextBuffer<2048> m_searchPath;
    char m_executablePath[4096] = {};
    char m_description[256] = {};
    FrameList m_frames;
    ModuleList m_modules;
};

namespace detail
{
// The length of the directory part of an executable path: up to its last "\", "/" or ":",
// keeping a ":" and dropping the other separators; 0 when there is no separator or it is the
// first character.
size_t executableDirectoryLength(const char* path);
} // namespace detail

} // namespace km
