// Symbols, frame texts, call-stack texts and the module list of the memory diagnostics.
#include "DiagnosticsTestSupport.h"

#include "Engine/Core/Diagnostics/Symbols.h"
#include "Engine/Core/Settings/CodeViewRecord.h"
#include "Engine/Core/Settings/RootDirectory.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

std::string frameText(const char* file, const char* function, int32_t line)
{
    km::FrameSymbol symbol{};
    km::copyBounded(symbol.file, file, sizeof(symbol.file));
    km::copyBounded(symbol.function, function, sizeof(symbol.function));
    symbol.line = line;
    km::GrowableTextBuffer<64> out;
    km::formatFrame(symbol, out);
    return out.c_str();
}

std::string searchPath()
{
    km::GrowableTextBuffer<64> out;
    km::buildSymbolSearchPath(out);
    return out.c_str();
}

const char* const kRelativeSearchPath =
    "Local/Bin;Bin/LatestBuild;Local/Autobuild;Local/Autobuild/Win32;Autobuild/Bin/Win32;"
    "Autobuild/Bin/Win32/Release;Autobuild/Bin/Win32/Debug;Local/Symbols;/usr/lib/debug;";

struct FirstModule
{
    std::string path;
    uintptr_t base = 0;
    uint64_t size = 0;
    std::vector<uint8_t> buildId;
};

FirstModule mainModule()
{
    FirstModule first;
    Platform::enumerateModules(
        [](const Platform::ModuleInfo& module, void* context)
        {
            auto& f = *static_cast<FirstModule*>(context);
            f.path = module.path;
            f.base = module.base;
            f.size = module.size;
            if (module.buildId)
                f.buildId.assign(module.buildId, module.buildId + module.buildIdSize);
            return false;
        },
        &first);
    return first;
}

} // namespace

TEST(FormatFrame, UnknownPartsShowQuestionMarks)
{
    struct Case
    {
        const char* file;
        const char* function;
        int32_t line;
        const char* expected;
    } cases[] = {
        {"", "", 0, "?\?\?(0): ???"},
        {"a.cpp", "km::f()", 12, "a.cpp(12): km::f()"},
        {"", "main", 0, "?\?\?(0): main"},
        {"b.h", "", -3, "b.h(-3): ???"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameText(c.file, c.function, c.line), c.expected);
}

TEST(SymbolOfAddress, NamesAnExportedFunctionWithoutLineInformation)
{
    km::FrameSymbol symbol;
    km::symbolOfAddress(symbol, reinterpret_cast<const void*>(&diagtest::symbolTarget));
    EXPECT_STREQ(symbol.function, "diagtest::symbolTarget(int)");
    EXPECT_STREQ(symbol.file, "");
    EXPECT_EQ(symbol.line, 0);
    km::GrowableTextBuffer<64> out;
    km::formatFrame(symbol, out);
    EXPECT_STREQ(out.c_str(), "?\?\?(0): diagtest::symbolTarget(int)");

    km::symbolOfAddress(symbol, nullptr);
    EXPECT_STREQ(symbol.function, "");
    std::string heap(100, 'x');
    km::symbolOfAddress(symbol, heap.data());
    EXPECT_STREQ(symbol.function, "");
}

TEST(SymbolOfAddress, LoadsOnceWithTheSearchPathAfterTheCurrentDirectory)
{
    km::loadModuleSymbols();
    // The variable is not set in the test environment, so the root parts stand alone.
    ASSERT_EQ(getenv("MRQ_ROOT"), nullptr);
    EXPECT_EQ(std::string(km::symbolSearchPath()), std::string(".;") + kRelativeSearchPath);
    EXPECT_GT(km::symbolModuleCount(), 1u);
}

TEST(ModuleOfAddress, BaseAndNameOfTheHoldingModule)
{
    FirstModule main = mainModule();
    ASSERT_FALSE(main.path.empty());
    const void* inMain = reinterpret_cast<const void*>(&diagtest::symbolTarget);
    EXPECT_EQ(km::moduleBaseOfAddress(inMain), main.base);
    EXPECT_EQ(km::moduleBaseOfAddress(nullptr), 0u);

    km::GrowableTextBuffer<64> name;
    km::moduleNameOfAddress(inMain, name);
    EXPECT_STREQ(name.c_str(), km::getFileName(Platform::executablePath()));

    km::GrowableTextBuffer<64> libc;
    // getpid, not a routine the sanitizers wrap, lies in the C library itself.
    km::moduleNameOfAddress(reinterpret_cast<const void*>(&getpid), libc);
    EXPECT_EQ(std::string(libc.c_str()).rfind("libc.so", 0), 0u) << libc.c_str();

    km::GrowableTextBuffer<64> none;
    none.appendCString("x");
    km::moduleNameOfAddress(nullptr, none);
    EXPECT_STREQ(none.c_str(), "x");
}

TEST(CallStackText, OneFramePerLineStartingAtTheCaller)
{
    std::string text;
    diagtest::callStackTextFromOuterHelper(text, 0);
    ASSERT_FALSE(text.empty());
    std::string firstLine = text.substr(0, text.find('\n'));
    EXPECT_NE(firstLine.find("diagtest::callStackTextFromHelper"), std::string::npos) << text;
    EXPECT_EQ(firstLine.rfind("?\?\?(0): ", 0), 0u) << firstLine;
    EXPECT_EQ(text.back(), '\n');

    diagtest::callStackTextFromOuterHelper(text, 1);
    firstLine = text.substr(0, text.find('\n'));
    EXPECT_NE(firstLine.find("diagtest::callStackTextFromOuterHelper"), std::string::npos) << text;
}

TEST(CallStackStrings, OneStringPerFrame)
{
    qvstl::vector<km::String, km::ContainerAllocator> kept;
    kept.push_back(km::String("kept"));
    diagtest::callStackStringsFromHelper(kept);
    std::vector<std::string> lines;
    for (const km::String& line : kept)
        lines.emplace_back(line.c_str(), line.size());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kept");
    EXPECT_NE(lines[1].find("diagtest::callStackStringsFromHelper"), std::string::npos) << lines[1];
    for (const std::string& line : lines)
        EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(SymbolSearchPath, RootPartsFollowTheDevelopmentRoot)
{
    {
        diagtest::ScopedEnvironment root("MRQ_ROOT", nullptr);
        EXPECT_EQ(searchPath(), kRelativeSearchPath);
    }
    {
        diagtest::ScopedEnvironment root("MRQ_ROOT", "C:\\dev\\kelmor");
        std::string path = searchPath();
        EXPECT_EQ(path.rfind("C:/dev/kelmor/Local/Bin;C:/dev/kelmor/Bin/LatestBuild;", 0), 0u)
            << path;
        EXPECT_NE(path.find(";C:/dev/kelmor/Local/Symbols;/usr/lib/debug;"), std::string::npos);
    }
}

TEST(RootDirectory, AppendsTheRootWithTheCallersSeparator)
{
    struct Case
    {
        const char* value;
        char separator;
        const char* expected;
    } cases[] = {
        {nullptr, '/', "x"},
        {"", '/', "x"},
        {"C:\\dev/root", '/', "xC:/dev/root/"},
        {"C:\\dev/root\\", '\\', "xC:\\dev\\root\\\\"},
        {"/home/dev", '\\', "x\\home\\dev\\"},
    };
    for (const Case& c : cases)
    {
        diagtest::ScopedEnvironment root("MRQ_ROOT", c.value);
        km::GrowableTextBuffer<16> out;
        out.appendCString("x");
        km::getRootDirectory(out, c.separator);
        EXPECT_STREQ(out.c_str(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST(RootDirectory, LongestRootIsAcceptedAndALongerOneIgnored)
{
    std::string longest(km::kRootDirectoryMaxLength, 'a');
    {
        diagtest::ScopedEnvironment root("MRQ_ROOT", longest.c_str());
        km::GrowableTextBuffer<16> out;
        km::getRootDirectory(out, '/');
        EXPECT_EQ(std::string(out.c_str()), longest + "/");
    }
    {
        std::string tooLong = longest + "b";
        diagtest::ScopedEnvironment root("MRQ_ROOT", tooLong.c_str());
        km::GrowableTextBuffer<16> out;
        km::getRootDirectory(out, '/');
        EXPECT_STREQ(out.c_str(), "");
        char small[8];
        diagtest::ScopedEnvironment shortRoot("MRQ_ROOT", "abcdefgh");
        EXPECT_EQ(km::readRootDirectory(small, sizeof(small), '/'), 0u);
        EXPECT_STREQ(small, "");
    }
}

TEST(ModuleEnumeration, CapsTheListAndReportsOnce)
{
    qvstl::vector<km::detail::EnumeratedModule, km::ContainerAllocator> all;
    testing::internal::CaptureStderr();
    km::detail::enumerateModulesCapped(all, km::kMaxEnumeratedModules);
    std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quiet.find("Callstack:"), std::string::npos);
    ASSERT_GE(all.size(), 3u);

    qvstl::vector<km::detail::EnumeratedModule, km::ContainerAllocator> two;
    testing::internal::CaptureStderr();
    km::detail::enumerateModulesCapped(two, 2);
    std::string message = testing::internal::GetCapturedStderr();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_STREQ(two[0].path.c_str(), all[0].path.c_str());
    EXPECT_EQ(two[1].base, all[1].base);
    const std::string text =
        "Callstack: requiredSize > sizeof(modules), we have to many modules loaded";
    size_t at = message.find(text);
    ASSERT_NE(at, std::string::npos) << message;
    EXPECT_EQ(message.find(text, at + 1), std::string::npos);
}

TEST(ListModules, RecordsCarryTheBuildIdentity)
{
    FirstModule main = mainModule();
    ASSERT_GE(main.buildId.size(), 16u) << "the test program is linked with a build id";
    qvstl::vector<km::ModuleRecord, km::ContainerAllocator> modules;
    km::listModules(modules);
    ASSERT_FALSE(modules.empty());
    const km::ModuleRecord& first = modules[0];
    EXPECT_STREQ(first.baseName, km::getFileName(Platform::executablePath()));
    EXPECT_EQ(first.base, main.base);
    EXPECT_EQ(first.imageSize, main.size);
    // The record read from the file matches the note the loader mapped.
    EXPECT_EQ(memcmp(first.identifier, main.buildId.data(), 16), 0);
    if (main.buildId.size() >= 20)
    {
        uint32_t age;
        memcpy(&age, main.buildId.data() + 16, 4);
        EXPECT_EQ(first.age, age);
    }
    bool libc = false;
    for (const km::ModuleRecord& m : modules)
        libc = libc || strncmp(m.baseName, "libc.so", 7) == 0;
    EXPECT_TRUE(libc);
}

TEST(ListModules, NothingWithoutTheService)
{
    Platform::setDebugServicesEnabled(false);
    qvstl::vector<km::ModuleRecord, km::ContainerAllocator> modules;
    km::listModules(modules);
    Platform::setDebugServicesEnabled(true);
    EXPECT_TRUE(modules.empty());
}
