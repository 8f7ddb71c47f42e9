// The crash-information collector over the system layer's debugging services.
// Built without sibling-call optimisation (see CMakeLists.txt): collect skips its own frame.
#include "Engine/Core/Diagnostics/CrashInfoCollector.h"

#include "Engine/Core/Diagnostics/ExceptionNames.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

#include <cstring>
#include <initializer_list>
#include <memory>

namespace km
{

namespace
{
constexpr size_t kScratchCharacters = 65536;
constexpr size_t kMaxFrameName = 260;
} // namespace

namespace detail
{
size_t executableDirectoryLength(const char* path)
{
    if (!path)
        return 0;
    size_t cut = 0;
    bool found = false;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
        {
            cut = i;
            found = true;
        }
    if (!found || cut == 0)
        return 0;
    return path[cut] == ':' ? cut + 1 : cut;
}
} // namespace detail

namespace
{
// One module record, its texts cut to their fields.
void fillModule(LoadedModule& out, const char* path, uintptr_t base, uint64_t size)
{
    copyBounded(out.imagePath, path, sizeof(out.imagePath));
    copyBounded(out.moduleName, getFileName(path), sizeof(out.moduleName));
    out.baseAddress = base;
    out.size = size;
}
} // namespace

CrashInfoCollector::CrashInfoCollector()
{
    m_loaded = Platform::prepareStackCapture();
    composeSearchPath();
}

void CrashInfoCollector::composeSearchPath()
{
    m_searchPath.clear();
    std::unique_ptr<char[]> scratch(new char[kScratchCharacters]);
    if (Platform::currentDirectory(scratch.get(), kScratchCharacters))
        m_searchPath.appendCString(scratch.get()).appendCString(";");
    const char* executable = Platform::executablePath();
    if (const size_t directory = detail::executableDirectoryLength(executable))
        m_searchPath.appendN(executable, directory).appendCString(";");
    for (const char* variable : {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH", "SYSTEMROOT"})
    {
        size_t length =
            Platform::getEnvironmentVariable(variable, scratch.get(), kScratchCharacters);
        // A value that does not fit the scratch text counts as unreadable, not as cut.
        if (length > 0 && length < kScratchCharacters)
            m_searchPath.appendCString(scratch.get()).appendCString(";");
    }
}

void CrashInfoCollector::reset()
{
    m_loaded = false;
}

void CrashInfoCollector::clear()
{
    m_executablePath[0] = 0;
    m_description[0] = 0;
    m_frames.clear();
}

const char* CrashInfoCollector::describeException(uint32_t code, uintptr_t firstParameter,
                                                  uintptr_t secondParameter)
{
    TextBuffer text(m_description, sizeof(m_description)); // fixed: cut, never grown
    km::describeException(text, code, firstParameter, secondParameter);
    return m_description;
}

__attribute__((noinline)) int32_t CrashInfoCollector::collect(const ExceptionPointers& exception)
{
    clear();
    copyBounded(m_executablePath, Platform::executablePath(), sizeof(m_executablePath));
    describeException(exception.code, exception.parameters[0], exception.parameters[1]);
    if (!m_loaded)
        return 1;
    loadSymbolsForModules(0);

    void* frames[Platform::kMaxCapturedFrames];
    uint32_t count = Platform::captureStackBackTrace(1, Platform::kMaxCapturedFrames, frames);
    uint32_t first = 0;
    if (exception.instructionPointer)
        for (uint32_t i = 0; i < count; ++i)
            if (reinterpret_cast<uintptr_t>(frames[i]) == exception.instructionPointer)
            {
                first = i;
                break;
            }
    static_assert(sizeof(FrameRecord::functionName) == kMaxFrameName + 1);
    for (uint32_t i = first; i < count && !m_frames.full(); ++i)
    {
        FrameRecord& record = *m_frames.add();
        record.programCounter = reinterpret_cast<uintptr_t>(frames[i]);
        record.fileName[0] = 0;
        Platform::SymbolInfo info;
        if (Platform::lookupSymbol(frames[i], record.functionName, sizeof(record.functionName),
                                   info))
        {
            // No line information here: the line field holds the displacement.
            record.line = int32_t(record.programCounter - info.symbolAddress);
        }
        else
        {
            copyBounded(record.functionName, "????", sizeof(record.functionName));
            record.line = 0;
        }
    }
    return 1;
}

bool CrashInfoCollector::listProcessModulesToolHelp(ModuleList& list, uint32_t processId)
{
    if (!m_loaded)
        return false;
    Platform::enumerateMappedFiles(
        processId,
        [](const char* path, uintptr_t start, uintptr_t end, void* context)
        {
            LoadedModule* module = static_cast<ModuleList*>(context)->add();
            if (!module)
                return false; // full: the rest are left out
            fillModule(*module, path, start, uint64_t(end - start));
            return true;
        },
        &list);
    return !list.empty();
}

bool CrashInfoCollector::listProcessModulesPsapi(ModuleList& list, uint32_t processId)
{
    if (!m_loaded)
        return false;
    if (processId != 0 && processId != Platform::currentProcessId())
        return false;
    list.clear();
    Platform::enumerateModules(
        [](const Platform::ModuleInfo& module, void* context)
        {
            if (!module.path || !module.path[0])
                return true;
            LoadedModule* entry = static_cast<ModuleList*>(context)->add();
            if (!entry)
                return false; // full: the rest are left out
            fillModule(*entry, module.path, module.base, module.size);
            return true;
        },
        &list);
    return !list.empty();
}

bool CrashInfoCollector::listProcessModules(ModuleList& list, uint32_t processId)
{
    return listProcessModulesToolHelp(list, processId) || listProcessModulesPsapi(list, processId);
}

void CrashInfoCollector::loadSymbolsForModules(uint32_t processId)
{
    m_modules.clear();
    listProcessModules(m_modules, processId);
}

} // namespace km
