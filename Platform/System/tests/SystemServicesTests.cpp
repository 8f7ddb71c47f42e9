#include "Platform/System/HardwareProfile.h"
#include "Platform/System/SystemServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

using namespace Platform;

TEST(LanguageId, LocaleNamesMapToDocumentedIds)
{
    struct Row
    {
        const char* locale;
        uint16_t id;
    } rows[] = {
        {"fr_FR.UTF-8", 0x040C}, {"fr_CA", 0x0C0C},      {"fr", 0x040C},    {"en_US.UTF-8", 0x0409},
        {"en_GB.UTF-8", 0x0809}, {"de_DE@euro", 0x0407}, {"de_CH", 0x0807}, {"es_ES", 0x0C0A},
        {"ja_JP.UTF-8", 0x0411}, {"pt_BR", 0x0416},      {"C", 0x0409},     {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},     {"", 0x0409},           {nullptr, 0x0409}, {"xx_YY", 0x0409},
        {"french", 0x0409},      {"FR_fr", 0x040C},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(langIdFromLocale(row.locale), row.id) << (row.locale ? row.locale : "null");
    }
    EXPECT_EQ(primaryLangId(langIdFromLocale("fr_BE")), LANG_FRENCH);
    EXPECT_EQ(subLangId(0x0C0C), 3u);
}

TEST(LanguageId, VariablesAreReadInPrecedenceOrder)
{
    struct Saved
    {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"LC_ALL", "", false}, {"LC_MESSAGES", "", false}, {"LANG", "", false}};
    for (Saved& s : saved)
    {
        if (const char* v = std::getenv(s.name))
        {
            s.value = v;
            s.set = true;
        }
    }
    struct Row
    {
        const char *all, *messages, *lang;
        uint16_t id;
    } rows[] = {
        {"fr_FR", "de_DE", "it_IT", 0x040C}, {"", "de_DE", "it_IT", 0x0407},
        {nullptr, nullptr, "it_IT", 0x0410}, {nullptr, "", "", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
    };
    for (const Row& row : rows)
    {
        const char* values[] = {row.all, row.messages, row.lang};
        for (int i = 0; i < 3; ++i)
        {
            values[i] ? setenv(saved[i].name, values[i], 1) : unsetenv(saved[i].name);
        }
        EXPECT_EQ(userDefaultLangId(), row.id);
    }
    for (Saved& s : saved)
    {
        s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
    }
}

TEST(SystemServices, VersionAndSystemInformation)
{
    OsVersionInfo version;
    ASSERT_TRUE(getVersionEx(version));
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    unsigned major = 0, minor = 0;
    ASSERT_GE(std::sscanf(name.release, "%u.%u", &major, &minor), 2);
    EXPECT_EQ(version.majorVersion, major);
    EXPECT_EQ(version.minorVersion, minor);
    EXPECT_EQ(version.platformId, VER_PLATFORM_WIN32_NT);

    SystemInfo info;
    getSystemInfo(info);
    EXPECT_EQ(info.numberOfProcessors, uint32_t(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.pageSize, 4096u);
    EXPECT_EQ(info.allocationGranularity, 65536u);

    MemoryStatusEx memory;
    ASSERT_TRUE(globalMemoryStatusEx(memory));
    EXPECT_EQ(memory.totalPhys,
              uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)));
    EXPECT_LE(memory.availPhys, memory.totalPhys);
    EXPECT_LE(memory.memoryLoad, 100u);
    EXPECT_GE(memory.totalPageFile, memory.totalPhys);
    EXPECT_LT(memory.availVirtual, memory.totalVirtual);
}

namespace
{
struct Captured
{
    std::string caption, text;
    uint32_t type = 0;
    int calls = 0;
};
void capture(void* user, const char* caption, const char* text, uint32_t type)
{
    Captured* c = static_cast<Captured*>(user);
    c->caption = caption;
    c->text = text;
    c->type = type;
    ++c->calls;
}
} // namespace

TEST(SystemServices, MessageBoxReportsWithoutBlocking)
{
    Captured captured;
    setMessageBoxSink(capture, &captured);
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBoxA(nullptr, "No device", "Kelmor", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Kelmor: No device\n");
    setMessageBoxSink(nullptr, nullptr);
    EXPECT_EQ(captured.calls, 1);
    EXPECT_EQ(captured.caption, "Kelmor");
    EXPECT_EQ(captured.text, "No device");
    EXPECT_EQ(captured.type, MB_ICONERROR);
}

TEST(SystemServicesDeathTest, ExitProcessFlushesAndEndsWithTheCode)
{
    EXPECT_EXIT(
        {
            // Fully buffered: only the flush makes the text visible.
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("pending report", stderr);
            exitProcess(1);
        },
        testing::ExitedWithCode(1), "pending report");
}

namespace
{
std::atomic<bool> s_release{false};
uint32_t endsWithStillActiveCode(void*)
{
    while (!s_release.load())
    {
        sleep(1, false);
    }
    return kStillActive;
}
} // namespace

TEST(SystemServices, StillActiveDoesNotTrustTheExitCode)
{
    Handle thread = createThread(endsWithStillActiveCode, nullptr, 0, false);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(isThreadStillActive(thread));
    s_release = true;
    ASSERT_EQ(waitForSingleObject(thread, kInfinite, false), kWaitObject0);
    uint32_t code = 0;
    ASSERT_TRUE(getExitCode(thread, code));
    EXPECT_EQ(code, kStillActive);
    EXPECT_FALSE(isThreadStillActive(thread));
    closeHandle(thread);
    EXPECT_FALSE(isThreadStillActive(nullptr));
}

namespace
{
std::string writeTemp(const std::string& content)
{
    char path[] = "/tmp/km_machine_id_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    return path;
}
} // namespace

TEST(HardwareProfile, DerivedFromTheMachineIdNeverEqualToIt)
{
    const std::string path = writeTemp("0123456789abcdef0123456789abcdef\n");
    HwProfileInfo info;
    ASSERT_TRUE(getCurrentHwProfileFrom(path.c_str(), info));
    // HMAC-SHA-256 under the application key, computed independently (Python's hmac module).
    EXPECT_STREQ(info.hwProfileGuid, "{3B028C08-CACF-59BE-8C4F-F718FCC0A301}");
    const std::string text = info.hwProfileGuid;
    EXPECT_EQ(text.find("01234567"), std::string::npos);
    EXPECT_EQ(info.dockInfo, DOCKINFO_UNDOCKED | DOCKINFO_USER_SUPPLIED);

    // Stable for the same id; different for another.
    HwProfileInfo again;
    ASSERT_TRUE(getCurrentHwProfileFrom(path.c_str(), again));
    EXPECT_STREQ(again.hwProfileGuid, info.hwProfileGuid);
    const std::string other = writeTemp("0123456789abcdef0123456789abcdee");
    ASSERT_TRUE(getCurrentHwProfileFrom(other.c_str(), again));
    EXPECT_STRNE(again.hwProfileGuid, info.hwProfileGuid);
    unlink(path.c_str());
    unlink(other.c_str());
}

TEST(HardwareProfile, FailureLeavesTheCallersFallback)
{
    const char* contents[] = {"", "0123", "0123456789abcdef0123456789abcdeZ",
                              "0123456789abcdef0123456789abcdef0"};
    for (const char* content : contents)
    {
        const std::string path = writeTemp(content);
        HwProfileInfo info{};
        std::snprintf(info.hwProfileGuid, sizeof info.hwProfileGuid, "fallback");
        EXPECT_FALSE(getCurrentHwProfileFrom(path.c_str(), info)) << content;
        EXPECT_STREQ(info.hwProfileGuid, "fallback");
        unlink(path.c_str());
    }
    HwProfileInfo info{};
    EXPECT_FALSE(getCurrentHwProfileFrom("/nonexistent/machine-id", info));
    EXPECT_FALSE(getCurrentHwProfileFrom(nullptr, info));
}

#ifdef KM_FUZZ_CORPUS_DIR
TEST(HardwareProfile, SeedCorpusIsAccepted)
{
    for (const char* name : {"with-newline", "upper-case"})
    {
        const std::string path = std::string(KM_FUZZ_CORPUS_DIR) + "/HardwareProfileFuzz/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        HwProfileInfo info{};
        ASSERT_TRUE(hwProfileFromMachineId(text.data(), text.size(), info)) << name;
        // Letter case of the machine id does not change the profile id.
        EXPECT_STREQ(info.hwProfileGuid, "{3B028C08-CACF-59BE-8C4F-F718FCC0A301}") << name;
    }
    HwProfileInfo info{};
    EXPECT_FALSE(hwProfileFromMachineId("0123456789abcdef0123456789abcdef\nx", 34, info));
    EXPECT_FALSE(hwProfileFromMachineId(nullptr, 0, info));
}
#endif
