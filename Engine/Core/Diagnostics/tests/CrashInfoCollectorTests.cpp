// The crash-information collector and the exception texts.
#include "DiagnosticsTestSupport.h"

#include "Engine/Core/Diagnostics/CrashInfoCollector.h"
#include "Engine/Core/Diagnostics/ExceptionNames.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <ucontext.h>
#include <unistd.h>

namespace diagtest
{
__attribute__((noinline)) void collectFromHelper(km::CrashInfoCollector& collector,
                                                 uintptr_t instructionPointer)
{
    km::ExceptionPointers exception{0x80000003u, {0, 0}, instructionPointer, 0, 0};
    collector.collect(exception);
    asm volatile("" ::: "memory");
}
} // namespace diagtest

namespace
{
std::string describe(uint32_t code, uintptr_t first, uintptr_t second)
{
    km::GrowableTextBuffer<64> out;
    km::describeException(out, code, first, second);
    return out.c_str();
}

std::string describeSignal(int signal, int code, uintptr_t address, bool write)
{
    km::GrowableTextBuffer<64> out;
    km::describeSignal(out, signal, code, address, write);
    return out.c_str();
}

std::string executableDirectory(const char* path)
{
    return std::string(path ? path : "", km::detail::executableDirectoryLength(path));
}

std::string currentDirectory()
{
    char buffer[4096];
    return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}
} // namespace

TEST(DescribeException, TheTableOfNames)
{
    struct Case
    {
        uint32_t code;
        const char* expected;
    } cases[] = {
        {0x80000002u, "Exception:0x80000002 : DATATYPE_MISALIGNMENT"},
        {0x80000003u, "Exception:0x80000003 : BREAKPOINT"},
        {0x80000004u, "Exception:0x80000004 : SINGLE_STEP"},
        {0xC0000006u, "Exception:0xc0000006 : IN_PAGE_ERROR"},
        {0xC000001Du, "Exception:0xc000001d : ILLEGAL_INSTRUCTION"},
        {0xC0000025u, "Exception:0xc0000025 : NONCONTINUABLE_EXCEPTION"},
        {0xC0000026u, "Exception:0xc0000026 : INVALID_DISPOSITION"},
        {0xC000008Cu, "Exception:0xc000008c : ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008Du, "Exception:0xc000008d : FLT_DENORMAL_OPERAND"},
        {0xC000008Eu, "Exception:0xc000008e : FLT_DIVIDE_BY_ZERO"},
        {0xC000008Fu, "Exception:0xc000008f : FLT_INEXACT_RESULT"},
        {0xC0000090u, "Exception:0xc0000090 : "},
        {0xC0000091u, "Exception:0xc0000091 : FLT_OVERFLOW"},
        {0xC0000092u, "Exception:0xc0000092 : FLT_STACK_CHECK"},
        {0xC0000093u, "Exception:0xc0000093 : FLT_UNDERFLOW"},
        {0xC0000094u, "Exception:0xc0000094 : INT_DIVIDE_BY_ZERO"},
        {0xC0000095u, "Exception:0xc0000095 : INT_OVERFLOW"},
        {0xC0000096u, "Exception:0xc0000096 : PRIV_INSTRUCTION"},
        {0xC00000FDu, "Exception:0xc00000fd : STACK_OVERFLOW"},
        {0x12345678u, "Exception:0x12345678 : "},
        {0u, "Exception:0x00000000 : "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(c.code, 1, 2), c.expected);
}

TEST(DescribeException, AccessViolationsNameTheAccessAndAddress)
{
    EXPECT_EQ(describe(0xC0000005u, 1, 0x1234),
              "Exception:0xc0000005 : ACCESS_VIOLATION: Write access at 0x00001234");
    EXPECT_EQ(describe(0xC0000005u, 0, 0xDEADBEEF),
              "Exception:0xc0000005 : ACCESS_VIOLATION: Read access at 0xdeadbeef");
    EXPECT_EQ(describe(0xC0000005u, 8, 0x7FFF12345678ull),
              "Exception:0xc0000005 : ACCESS_VIOLATION: Write access at 0x7fff12345678");
    km::CrashInfoCollector collector;
    EXPECT_STREQ(collector.describeException(0xC0000005u, 1, 0x1234),
                 "Exception:0xc0000005 : ACCESS_VIOLATION: Write access at 0x00001234");
    EXPECT_STREQ(collector.description(), collector.describeException(0xC0000005u, 1, 0x1234));
}

TEST(DescribeSignal, MappedSignalsUseTheExceptionTextsOthersTheirNames)
{
    EXPECT_EQ(describeSignal(SIGSEGV, SEGV_MAPERR, 0x10, false),
              "Exception:0xc0000005 : ACCESS_VIOLATION: Read access at 0x00000010");
    EXPECT_EQ(describeSignal(SIGSEGV, SEGV_ACCERR, 0x20, true),
              "Exception:0xc0000005 : ACCESS_VIOLATION: Write access at 0x00000020");
    EXPECT_EQ(describeSignal(SIGFPE, FPE_INTDIV, 0, false),
              "Exception:0xc0000094 : INT_DIVIDE_BY_ZERO");
    EXPECT_EQ(describeSignal(SIGILL, ILL_ILLOPN, 0, false),
              "Exception:0xc000001d : ILLEGAL_INSTRUCTION");
    EXPECT_EQ(describeSignal(SIGABRT, 0, 0, false), "Signal:6 : SIGABRT");
    EXPECT_EQ(describeSignal(SIGTERM, 0, 0, false), "Signal:15 : SIGTERM");
    EXPECT_EQ(describeSignal(99, 0, 0, false), "Signal:99 : ");
}

TEST(CrashInfoCollector, SearchPathOfTheCurrentAndExecutableDirectories)
{
    diagtest::ScopedEnvironment a("_NT_SYMBOL_PATH", nullptr);
    diagtest::ScopedEnvironment b("_NT_ALTERNATE_SYMBOL_PATH", nullptr);
    diagtest::ScopedEnvironment c("SYSTEMROOT", nullptr);
    const std::string exeDirectory = executableDirectory(Platform::executablePath());
    ASSERT_FALSE(exeDirectory.empty());
    {
        km::CrashInfoCollector collector;
        EXPECT_EQ(std::string(collector.searchPath()),
                  currentDirectory() + ";" + exeDirectory + ";");
    }
    diagtest::ScopedEnvironment d("_NT_SYMBOL_PATH", "srv*cache");
    diagtest::ScopedEnvironment e("SYSTEMROOT", "/sys/root");
    diagtest::ScopedEnvironment f("_NT_ALTERNATE_SYMBOL_PATH", "");
    km::CrashInfoCollector collector;
    EXPECT_EQ(std::string(collector.searchPath()),
              currentDirectory() + ";" + exeDirectory + ";srv*cache;/sys/root;");
}

TEST(CrashInfoCollector, ExecutableDirectory)
{
    struct Case
    {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/usr/bin/kelmor", "/usr/bin"},
        {"C:\\Games\\Kelmor\\kelmor.exe", "C:\\Games\\Kelmor"},
        {"C:kelmor.exe", "C:"},
        {"dir/sub\\name", "dir/sub"},
        {"kelmor", ""},
        {"/kelmor", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(executableDirectory(c.path), c.expected) << c.path;
    EXPECT_EQ(km::detail::executableDirectoryLength(nullptr), 0u);
}

TEST(CrashInfoCollector, CollectWalksFromTheCaller)
{
    km::CrashInfoCollector collector;
    ASSERT_TRUE(collector.isLoaded());
    EXPECT_EQ(collector.collect(km::ExceptionPointers{0xC0000094u, {0, 0}, 0, 0, 0}), 1);
    diagtest::collectFromHelper(collector, 0);
    EXPECT_STREQ(collector.executablePath(), Platform::executablePath());
    EXPECT_STREQ(collector.description(), "Exception:0x80000003 : BREAKPOINT");
    ASSERT_FALSE(collector.frames().empty());
    EXPECT_LE(collector.frames().size(), km::CrashInfoCollector::kMaxFrames);
    const km::FrameRecord& first = collector.frames()[0];
    EXPECT_NE(std::string(first.functionName).find("diagtest::collectFromHelper"),
              std::string::npos)
        << first.functionName;
    EXPECT_STREQ(first.fileName, "");
    EXPECT_GT(first.line, 0); // the displacement into the function
    EXPECT_FALSE(collector.modules().empty());
}

TEST(CrashInfoCollector, CollectStartsAtTheFaultingInstructionWhenFound)
{
    km::CrashInfoCollector collector;
    void* frames[8];
    void* returnAddress;
    ASSERT_GE(diagtest::captureFromHelper(frames, 8, &returnAddress), 2u);
    // An address that is on the stack of collect's caller: this test's return address.
    diagtest::collectFromHelper(collector, uintptr_t(frames[2]));
    ASSERT_FALSE(collector.frames().empty());
    EXPECT_EQ(collector.frames()[0].programCounter, uintptr_t(frames[2]));
    // An address that is nowhere on the stack: the walk starts at the caller.
    diagtest::collectFromHelper(collector, 0x1000);
    ASSERT_FALSE(collector.frames().empty());
    EXPECT_NE(std::string(collector.frames()[0].functionName).find("collectFromHelper"),
              std::string::npos);
}

namespace
{
km::CrashInfoCollector* s_signalCollector = nullptr;
void onSignal(int signal, siginfo_t* info, void* context)
{
    auto* uc = static_cast<ucontext_t*>(context);
    uintptr_t pc = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    km::ExceptionPointers exception{
        Platform::exceptionCodeOfSignal(signal, info->si_code), {0, 0}, pc, 0, 0};
    s_signalCollector->collect(exception);
}
} // namespace

TEST(CrashInfoCollector, CollectInASignalHandlerStartsAtTheInterruptedCode)
{
#if defined(__SANITIZE_THREAD__)
    // collect allocates, which the thread sanitizer reports inside any signal handler; this
    // handler runs for a raise() from plain code, where that is safe.
    GTEST_SKIP() << "collect is not async-signal-safe";
#endif
    km::CrashInfoCollector collector;
    s_signalCollector = &collector;
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO;
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
    raise(SIGUSR2);
    sigaction(SIGUSR2, &previous, nullptr);
    s_signalCollector = nullptr;
    ASSERT_FALSE(collector.frames().empty());
    // The interrupted code is the system call that sent the signal, inside the C library.
    EXPECT_STREQ(collector.description(), "Exception:0x00000000 : ");
    bool found = false;
    for (const km::FrameRecord& frame : collector.frames())
        found = found || std::string(frame.functionName).find("CollectInASignalHandler") !=
                             std::string::npos;
    EXPECT_TRUE(found) << collector.frames()[0].functionName;
    EXPECT_EQ(std::string(collector.frames()[0].functionName).find("onSignal"), std::string::npos);
}

TEST(CrashInfoCollector, ResetForgetsTheServices)
{
    km::CrashInfoCollector collector;
    collector.reset();
    EXPECT_FALSE(collector.isLoaded());
    diagtest::collectFromHelper(collector, 0);
    EXPECT_STREQ(collector.description(), "Exception:0x80000003 : BREAKPOINT");
    EXPECT_TRUE(collector.frames().empty());
    auto modules = std::make_unique<km::CrashInfoCollector::ModuleList>();
    EXPECT_FALSE(collector.listProcessModules(*modules, 0));
    EXPECT_TRUE(modules->empty());
    collector.clear();
    EXPECT_STREQ(collector.description(), "");
    EXPECT_STREQ(collector.executablePath(), "");
}

TEST(CrashInfoCollector, ModuleListsOfThisProcess)
{
    using List = km::CrashInfoCollector::ModuleList;
    km::CrashInfoCollector collector;
    const std::string exe = Platform::executablePath();
    auto holds = [&](const List& list, uintptr_t address)
    {
        for (const km::LoadedModule& m : list)
            if (m.imagePath == exe && address >= m.baseAddress && address < m.baseAddress + m.size)
                return true;
        return false;
    };
    auto module = [](const char* path)
    {
        km::LoadedModule m{};
        strcpy(m.imagePath, path);
        strcpy(m.moduleName, path);
        return m;
    };
    const uintptr_t code = uintptr_t(&diagtest::symbolTarget);

    auto toolHelp = std::make_unique<List>();
    toolHelp->push(module("kept"));
    ASSERT_TRUE(collector.listProcessModulesToolHelp(*toolHelp, 0));
    EXPECT_STREQ((*toolHelp)[0].imagePath, "kept"); // appends
    EXPECT_TRUE(holds(*toolHelp, code));
    auto byId = std::make_unique<List>();
    ASSERT_TRUE(collector.listProcessModulesToolHelp(*byId, Platform::currentProcessId()));
    EXPECT_EQ(byId->size(), toolHelp->size() - 1);

    auto loader = std::make_unique<List>();
    loader->push(module("dropped"));
    ASSERT_TRUE(collector.listProcessModulesPsapi(*loader, 0));
    EXPECT_EQ((*loader)[0].imagePath, exe); // emptied first; the program comes first
    EXPECT_STREQ((*loader)[0].moduleName, km::getFileName(exe.c_str()));
    EXPECT_TRUE(holds(*loader, code));
    auto other = std::make_unique<List>();
    EXPECT_FALSE(collector.listProcessModulesPsapi(*other, Platform::currentProcessId() + 100000));
    EXPECT_FALSE(collector.listProcessModulesToolHelp(*other, 0x7FFFFFF0u));
    EXPECT_TRUE(other->empty());
}

TEST(CrashInfoCollector, FullModuleListsKeepWhatFits)
{
    // A list with room for one module less than the process has: filled, the rest left out.
    km::CrashInfoCollector collector;
    auto all = std::make_unique<km::CrashInfoCollector::ModuleList>();
    ASSERT_TRUE(collector.listProcessModulesPsapi(*all, 0));
    ASSERT_GE(all->size(), 2u);
    km::FixedList<km::LoadedModule, 1> one;
    EXPECT_TRUE(one.push((*all)[0]));
    EXPECT_TRUE(one.full());
    EXPECT_FALSE(one.push((*all)[1]));
    EXPECT_EQ(one.add(), nullptr);
    EXPECT_EQ(one.size(), 1u);
}

// The crash path may not touch the heap: what collect fills owns no memory of its own.
static_assert(std::is_trivially_destructible_v<km::FrameRecord>);
static_assert(std::is_trivially_destructible_v<km::LoadedModule>);
static_assert(std::is_trivially_destructible_v<km::CrashInfoCollector::FrameList>);
static_assert(std::is_trivially_destructible_v<km::CrashInfoCollector::ModuleList>);
