// Build ids of ELF images (the system layer's reader), the debug record built from them, and the
// parser of the system's mapping list lines.
#include "DiagnosticsTestSupport.h"

#include "Engine/Core/Settings/CodeViewRecord.h"
#include "Platform/System/Debug.h"
#include "Platform/System/System.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

std::vector<uint8_t> sequence(size_t n, uint8_t first)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

uint32_t buildIdOf(const std::vector<uint8_t>& image, std::vector<uint8_t>& id)
{
    id.assign(32, 0xEE);
    uint32_t n = Platform::findElfBuildId(image.data(), image.size(), id.data(), 32);
    id.resize(n < 32 ? n : 32);
    return n;
}

std::string writeTempFile(const char* name, const std::vector<uint8_t>& bytes)
{
    std::string path =
        (std::filesystem::temp_directory_path() /
         (std::string("km_diag_") + std::to_string(Platform::currentProcessId()) + "_" + name))
            .string();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace

TEST(ElfBuildId, FoundAfterOtherNotesInEveryLayout)
{
    const std::vector<uint8_t> id = sequence(20, 0x10);
    const diagtest::ElfNote other{
        NT_GNU_ABI_TAG, "GNU", {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}};
    const diagtest::ElfNote foreign{NT_GNU_BUILD_ID, "XYZW", sequence(8, 0x80)};
    struct Layout
    {
        bool is64;
        uint32_t alignment;
        bool viaSections;
    } layouts[] = {{true, 4, false}, {true, 8, false}, {false, 4, false},
                   {true, 4, true},  {false, 4, true}, {true, 8, true}};
    for (const Layout& l : layouts)
    {
        auto image = diagtest::makeElfImage(l.is64, {other, foreign, diagtest::buildIdNote(id)},
                                            l.alignment, l.viaSections);
        std::vector<uint8_t> found;
        EXPECT_EQ(buildIdOf(image, found), 20u) << l.is64 << l.alignment << l.viaSections;
        EXPECT_EQ(found, id);
        diagtest::writeFuzzSeed("ElfBuildIdFuzz", ("layout" + std::to_string(&l - layouts)).c_str(),
                                image);
    }
}

TEST(ElfBuildId, ShortCapacityCopiesAPrefixAndAnswersTheFullSize)
{
    auto image = diagtest::makeElfImage(true, {diagtest::buildIdNote(sequence(20, 1))});
    uint8_t out[4] = {};
    EXPECT_EQ(Platform::findElfBuildId(image.data(), image.size(), out, 4), 20u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(Platform::findElfBuildId(image.data(), image.size(), nullptr, 0), 20u);
}

TEST(ElfBuildId, MalformedImagesFindNothing)
{
    auto good = diagtest::makeElfImage(true, {diagtest::buildIdNote(sequence(20, 1))});
    std::vector<uint8_t> id;
    // Every cut of the image: nothing is read beyond it.
    for (size_t n = 0; n < good.size(); ++n)
    {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_EQ(buildIdOf(cut, id), 0u) << n;
    }
    auto badMagic = good;
    badMagic[1] = 'X';
    EXPECT_EQ(buildIdOf(badMagic, id), 0u);
    auto bigEndian = good;
    bigEndian[EI_DATA] = ELFDATA2MSB;
    EXPECT_EQ(buildIdOf(bigEndian, id), 0u);
    auto noClass = good;
    noClass[EI_CLASS] = 7;
    EXPECT_EQ(buildIdOf(noClass, id), 0u);

    // A descriptor size that runs past the segment, and one that wraps 32 bits.
    auto huge = good;
    const size_t notesAt = good.size() - (12 + 4 + 20);
    for (uint32_t size : {21u, 0xFFFFFFFFu, 0xFFFFFFFCu})
    {
        memcpy(huge.data() + notesAt + 4, &size, 4);
        EXPECT_EQ(buildIdOf(huge, id), 0u) << size;
    }
    // A name size that wraps when aligned.
    auto wrap = good;
    uint32_t nameSize = 0xFFFFFFFFu;
    memcpy(wrap.data() + notesAt, &nameSize, 4);
    EXPECT_EQ(buildIdOf(wrap, id), 0u);
    diagtest::writeFuzzSeed("ElfBuildIdFuzz", "wrapped", wrap);

    EXPECT_EQ(Platform::findElfBuildId(nullptr, 100, nullptr, 0), 0u);
}

TEST(ElfBuildId, ImageWithoutNotesHasNone)
{
    auto image = diagtest::makeElfImage(true, {});
    std::vector<uint8_t> id;
    EXPECT_EQ(buildIdOf(image, id), 0u);
}

TEST(CodeViewRecord, FromTheBuildIdOfAnImageFile)
{
    const std::vector<uint8_t> id = sequence(20, 0xA0);
    std::string path =
        writeTempFile("image.so", diagtest::makeElfImage(true, {diagtest::buildIdNote(id)}));
    km::CodeViewRecord record;
    km::readCodeViewRecord(record, path.c_str());
    EXPECT_EQ(record.signature, km::kCodeViewSignature);
    EXPECT_EQ(memcmp(&record.signature, "RSDS", 4), 0);
    EXPECT_EQ(memcmp(record.identifier, id.data(), 16), 0);
    uint32_t age;
    memcpy(&age, id.data() + 16, 4);
    EXPECT_EQ(record.age, age);
    EXPECT_STREQ(record.path, path.c_str());
    std::remove(path.c_str());

    // A 16-byte id (the md5 and uuid styles) leaves the age 0.
    path = writeTempFile("short.so",
                         diagtest::makeElfImage(false, {diagtest::buildIdNote(sequence(16, 1))}));
    km::readCodeViewRecord(record, path.c_str());
    EXPECT_EQ(record.signature, km::kCodeViewSignature);
    EXPECT_EQ(record.age, 0u);
    std::remove(path.c_str());
}

TEST(CodeViewRecord, AllZeroWhenTheFileHasNoRecord)
{
    km::CodeViewRecord zero;
    memset(&zero, 0, sizeof(zero));
    std::string text = writeTempFile("text.txt", std::vector<uint8_t>(100, 'a'));
    std::string empty = writeTempFile("empty.bin", {});
    std::string noId = writeTempFile("noid.so", diagtest::makeElfImage(true, {}));
    for (const char* path :
         {"/nonexistent/km_diag.so", text.c_str(), empty.c_str(), noId.c_str(), "/tmp", ""})
    {
        km::CodeViewRecord record;
        memset(&record, 0x5A, sizeof(record));
        km::readCodeViewRecord(record, path);
        EXPECT_EQ(memcmp(&record, &zero, sizeof(zero)), 0) << path;
    }
    std::remove(text.c_str());
    std::remove(empty.c_str());
    std::remove(noId.c_str());
}

TEST(CodeViewRecord, OfTheTestProgramMatchesItsLoadedNote)
{
    std::vector<uint8_t> loaded;
    Platform::enumerateModules(
        [](const Platform::ModuleInfo& module, void* context)
        {
            if (module.buildId)
                static_cast<std::vector<uint8_t>*>(context)->assign(
                    module.buildId, module.buildId + module.buildIdSize);
            return false;
        },
        &loaded);
    ASSERT_GE(loaded.size(), 16u);
    km::CodeViewRecord record;
    km::readCodeViewRecord(record, Platform::executablePath());
    EXPECT_EQ(record.signature, km::kCodeViewSignature);
    EXPECT_EQ(memcmp(record.identifier, loaded.data(), 16), 0);
}

TEST(MappingLine, ParsesTheFieldsAndRefusesOtherText)
{
    struct Case
    {
        const char* line;
        bool ok;
        uintptr_t start, end;
        uint64_t offset;
        uint32_t protection;
        const char* path;
    } cases[] = {
        {"55d0c0a4d000-55d0c0a4f000 r-xp 00002000 08:01 1234       /usr/bin/cat", true,
         0x55d0c0a4d000, 0x55d0c0a4f000, 0x2000, 5, "/usr/bin/cat"},
        {"7ffd1000-7ffd2000 rw-p 00000000 00:00 0                  [stack]", true, 0x7ffd1000,
         0x7ffd2000, 0, 3, "[stack]"},
        {"1000-2000 ---p 00000000 00:00 0", true, 0x1000, 0x2000, 0, 0, ""},
        {"1000-2000 r--s 0 00:00 0 /a b/c d", true, 0x1000, 0x2000, 0, 1, "/a b/c d"},
        {"", false, 0, 0, 0, 0, ""},
        {"1000 2000 r--p 0 0 0", false, 0, 0, 0, 0, ""},
        {"2000-1000 r--p 0 0 0", false, 0, 0, 0, 0, ""},
        {"1000-2000 r-", false, 0, 0, 0, 0, ""},
        {"1000-2000 r--p zz 0 0", false, 0, 0, 0, 0, ""},
        {"11112222333344445-2000 r--p 0 0 0", false, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        Platform::MappingLine m;
        bool ok = Platform::parseMappingLine(c.line, strlen(c.line), m);
        EXPECT_EQ(ok, c.ok) << c.line;
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.end, c.end);
        EXPECT_EQ(m.offset, c.offset);
        EXPECT_EQ(m.protection, c.protection) << c.line;
        EXPECT_EQ(std::string(m.path, m.pathLength), c.path);
        diagtest::writeFuzzSeed("MappingLineFuzz", ("line" + std::to_string(&c - cases)).c_str(),
                                std::vector<uint8_t>(c.line, c.line + strlen(c.line)));
    }
}

TEST(AddressProtection, CodeDataAndUnmappedAddresses)
{
    static const char kConstant[] = "read only";
    static char s_writable[16];
    uint32_t protection = 0;
    ASSERT_TRUE(Platform::queryAddressProtection(
        reinterpret_cast<const void*>(&diagtest::symbolTarget), protection));
    EXPECT_TRUE(protection & Platform::MemoryProtection_Execute);
    ASSERT_TRUE(Platform::queryAddressProtection(kConstant, protection));
    EXPECT_EQ(protection, uint32_t(Platform::MemoryProtection_Read));
    ASSERT_TRUE(Platform::queryAddressProtection(s_writable, protection));
    EXPECT_EQ(protection,
              uint32_t(Platform::MemoryProtection_Read | Platform::MemoryProtection_Write));
    EXPECT_FALSE(Platform::queryAddressProtection(reinterpret_cast<const void*>(16), protection));
    EXPECT_EQ(protection, 0u);
}

TEST(Signals, NamesAndExceptionCodes)
{
    EXPECT_STREQ(Platform::signalName(SIGSEGV), "SIGSEGV");
    EXPECT_STREQ(Platform::signalName(SIGABRT), "SIGABRT");
    EXPECT_STREQ(Platform::signalName(SIGBUS), "SIGBUS");
    EXPECT_STREQ(Platform::signalName(SIGFPE), "SIGFPE");
    EXPECT_STREQ(Platform::signalName(SIGILL), "SIGILL");
    EXPECT_STREQ(Platform::signalName(SIGTRAP), "SIGTRAP");
    EXPECT_STREQ(Platform::signalName(SIGSYS), "SIGSYS");
    EXPECT_EQ(Platform::signalName(0), nullptr);
    EXPECT_EQ(Platform::signalName(200), nullptr);

    struct Case
    {
        int signal;
        int code;
        uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005u},
        {SIGSEGV, SEGV_ACCERR, 0xC0000005u},
        {SIGBUS, BUS_ADRALN, 0x80000002u},
        {SIGBUS, BUS_ADRERR, 0xC0000006u},
        {SIGILL, ILL_ILLOPC, 0xC000001Du},
        {SIGILL, ILL_PRVOPC, 0xC0000096u},
        {SIGTRAP, TRAP_BRKPT, 0x80000003u},
        {SIGTRAP, TRAP_TRACE, 0x80000004u},
        {SIGFPE, FPE_INTDIV, 0xC0000094u},
        {SIGFPE, FPE_INTOVF, 0xC0000095u},
        {SIGFPE, FPE_FLTDIV, 0xC000008Eu},
        {SIGFPE, FPE_FLTOVF, 0xC0000091u},
        {SIGFPE, FPE_FLTUND, 0xC0000093u},
        {SIGFPE, FPE_FLTRES, 0xC000008Fu},
        {SIGFPE, FPE_FLTINV, 0xC0000090u},
        {SIGFPE, FPE_FLTSUB, 0xC000008Cu},
        {SIGFPE, 0, 0u},
        {SIGABRT, 0, 0u},
        {SIGTERM, 0, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::exceptionCodeOfSignal(c.signal, c.code), c.expected)
            << c.signal << "/" << c.code;
}
