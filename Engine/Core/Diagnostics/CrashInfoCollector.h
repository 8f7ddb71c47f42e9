// The crash-information collector: composes a symbol search path, describes an exception, lists
// the loaded modules and walks the faulting thread's stack into symbolised frames.
//
// On this system the walk is of the calling thread's stack: called from the crash path's signal
// handler that is the faulting thread, and the walk starts at the faulting instruction when it
// is found among the captured frames (else at collect's caller). Calls must not overlap.
// collect allocates (texts and lists), so it is not async-signal-safe: a crash inside the heap
// may hang it.
//
// Entry points: search path, describeException, collect (walks the calling thread, from the
// faulting instruction when it is on the stack; at most 20 frames), module lists from the system's
// mapping list ("tool help") or the loader ("psapi").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace km
{

struct FrameRecord
{
    std::string functionName;
    std::string fileName;
    int32_t line; // the line, or the displacement into the symbol when no line is known
    uintptr_t programCounter;
};

struct LoadedModule
{
    std::string imagePath;
    std::string moduleName;
    uintptr_t baseAddress;
    uint64_t size;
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

    // Loads the system's services and composes the symbol search path.
    CrashInfoCollector();
    CrashInfoCollector(const CrashInfoCollector&) = delete;
    CrashInfoCollector& operator=(const CrashInfoCollector&) = delete;

    // Forgets the loaded services: later walks find no frames and module lists stay empty.
    void reset();
    // Empties the executable path, the description and the frame list.
    void clear();

    // "Exception:0x%08lx : " and the code's name (see ExceptionNames.h).
    const std::string& describeException(uint32_t code, uintptr_t firstParameter,
                                         uintptr_t secondParameter);
    // Clears, reads the executable path, describes the exception, lists the modules and walks
    // at most kMaxFrames frames. Answers 1.
    int32_t collect(const ExceptionPointers& exception);

    // Appends the file-backed modules of any process from the system's list of its mappings (a
    // process id of 0 is this process); true when the list is not empty afterwards.
    bool listProcessModulesToolHelp(std::vector<LoadedModule>& list, uint32_t processId);
    // Empties the list and fills it from the loader's list of this process (only this process
    // can be asked: false for another id); true when the list is not empty.
    bool listProcessModulesPsapi(std::vector<LoadedModule>& list, uint32_t processId);
    // The first of the two that answers.
    bool listProcessModules(std::vector<LoadedModule>& list, uint32_t processId);
    // Takes the module list of the process for symbol lookups.
    void loadSymbolsForModules(uint32_t processId);

    const std::string& searchPath() const { return m_searchPath; }
    const std::string& executablePath() const { return m_executablePath; }
    const std::string& description() const { return m_description; }
    const std::vector<FrameRecord>& frames() const { return m_frames; }
    const std::vector<LoadedModule>& modules() const { return m_modules; }
    bool isLoaded() const { return m_loaded; }

private:
    void composeSearchPath();

    bool m_loaded = false;
    std::string m_searchPath;
    std::string m_executablePath;
    std::string m_description;
    std::vector<FrameRecord> m_frames;
    std::vector<LoadedModule> m_modules;
};

namespace detail
{
// The directory part of an executable path: up to its last "\", "/" or ":", keeping a ":" and
// dropping the other separators; empty when there is no separator or it is the first character.
std::string executableDirectory(const char* path);
} // namespace detail

} // namespace km
