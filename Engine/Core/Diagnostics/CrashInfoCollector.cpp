// The crash-information collector over the system layer's debugging services.
// Built without sibling-call optimisation (see CMakeLists.txt): collect skips its own frame.
#include "Engine/Core/Diagnostics/CrashInfoCollector.h"

#include "Engine/Core/Diagnostics/ExceptionNames.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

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
std::string executableDirectory(const char* path)
{
    if (!path)
        return std::string();
    size_t cut = std::string::npos;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            cut = i;
    if (cut == std::string::npos || cut == 0)
        return std::string();
    return std::string(path, path[cut] == ':' ? cut + 1 : cut);
}
} // namespace detail

CrashInfoCollector::CrashInfoCollector()
{
    m_loaded = Platform::prepareStackCapture();
    composeSearchPath();
}

void CrashInfoCollector::composeSearchPath()
{
    m_searchPath.clear();
    m_searchPath.reserve(2048);
    std::unique_ptr<char[]> scratch(new char[kScratchCharacters]);
    if (Platform::currentDirectory(scratch.get(), kScratchCharacters))
        m_searchPath.append(scratch.get()).append(";");
    std::string directory = detail::executableDirectory(Platform::executablePath());
    if (!directory.empty())
        m_searchPath.append(directory).append(";");
    for (const char* variable : {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH", "SYSTEMROOT"})
    {
        size_t length =
            Platform::getEnvironmentVariable(variable, scratch.get(), kScratchCharacters);
        // A value that does not fit the scratch text counts as unreadable, not as cut.
        if (length > 0 && length < kScratchCharacters)
            m_searchPath.append(scratch.get()).append(";");
    }
}

void CrashInfoCollector::reset()
{
    m_loaded = false;
}

void CrashInfoCollector::clear()
{
    m_executablePath.clear();
    m_description.clear();
    m_frames.clear();
}

const std::string& CrashInfoCollector::describeException(uint32_t code, uintptr_t firstParameter,
                                                         uintptr_t secondParameter)
{
    GrowableTextBuffer<256> text;
    km::describeException(text, code, firstParameter, secondParameter);
    m_description.assign(text.c_str(), text.length());
    return m_description;
}

__attribute__((noinline)) int32_t CrashInfoCollector::collect(const ExceptionPointers& exception)
{
    clear();
    m_executablePath = Platform::executablePath();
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
    char name[kMaxFrameName + 1];
    for (uint32_t i = first; i < count && m_frames.size() < kMaxFrames; ++i)
    {
        FrameRecord record;
        record.programCounter = reinterpret_cast<uintptr_t>(frames[i]);
        Platform::SymbolInfo info;
        if (Platform::lookupSymbol(frames[i], name, sizeof(name), info))
        {
            record.functionName = name;
            // No line information here: the line field holds the displacement.
            record.line = int32_t(record.programCounter - info.symbolAddress);
        }
        else
        {
            record.functionName = "????";
            record.line = 0;
        }
        m_frames.push_back(std::move(record));
    }
    return 1;
}

bool CrashInfoCollector::listProcessModulesToolHelp(std::vector<LoadedModule>& list,
                                                    uint32_t processId)
{
    if (!m_loaded)
        return false;
    Platform::enumerateMappedFiles(
        processId,
        [](const char* path, uintptr_t start, uintptr_t end, void* context)
        {
            static_cast<std::vector<LoadedModule>*>(context)->push_back(
                LoadedModule{path, getFileName(path), start, uint64_t(end - start)});
            return true;
        },
        &list);
    return !list.empty();
}

bool CrashInfoCollector::listProcessModulesPsapi(std::vector<LoadedModule>& list,
                                                 uint32_t processId)
{
    if (!m_loaded)
        return false;
    if (processId != 0 && processId != Platform::currentProcessId())
        return false;
    list.clear();
    Platform::enumerateModules(
        [](const Platform::ModuleInfo& module, void* context)
        {
            if (module.path && module.path[0])
                static_cast<std::vector<LoadedModule>*>(context)->push_back(
                    LoadedModule{module.path, getFileName(module.path), module.base, module.size});
            return true;
        },
        &list);
    return !list.empty();
}

bool CrashInfoCollector::listProcessModules(std::vector<LoadedModule>& list, uint32_t processId)
{
    return listProcessModulesToolHelp(list, processId) || listProcessModulesPsapi(list, processId);
}

void CrashInfoCollector::loadSymbolsForModules(uint32_t processId)
{
    m_modules.clear();
    listProcessModules(m_modules, processId);
}

} // namespace km
