// The patch check: reading version texts, the comparison, the URLs, the pinned patcher and the
// end of the alternate-frame-rendering tool.
#include "Engine/Game/Application/PatchCheck.h"
#include "ShellTestSupport.h"

#include "Platform/System/ProcessControl.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace km;
using km::test::setCommandLine;
using km::test::TempFolder;

namespace
{
std::vector<std::string> s_log;

void captureLog(const char* line)
{
    s_log.push_back(line);
}

std::string sha256Hex(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

struct LogCapture
{
    LogCapture()
    {
        s_log.clear();
        setShellLogSink(&captureLog);
    }
    ~LogCapture() { setShellLogSink(nullptr); }
};
} // namespace

TEST(PatchCheck, ReadUrlTextKeepsTheBytesOfTheFinalShortRead)
{
    TempFolder folder;
    for (size_t size : {size_t(1), size_t(3), size_t(511), size_t(512), size_t(513), size_t(1500),
                        size_t(kMaxUrlText)})
    {
        std::string content(size, 'v');
        content[0] = '1';
        const std::string path = folder.write("versioninfo.txt", content);
        String text;
        EXPECT_EQ(readUrlText(("file://" + path).c_str(), text), 0) << size;
        EXPECT_EQ(std::string(text.c_str(), text.size()), content) << size;
    }
    // Appends to what the text holds; a text past the cap fails and leaves it as it was.
    folder.write("big.txt", std::string(kMaxUrlText + 1, 'x'));
    String text("kept");
    EXPECT_NE(readUrlText(("file://" + folder.file("big.txt")).c_str(), text), 0);
    EXPECT_STREQ(text.c_str(), "kept");
    const std::string small = folder.write("v.txt", "1.2");
    EXPECT_EQ(readUrlText(("file:///" + small).c_str(), text), 0); // "file:///" + absolute path
    EXPECT_STREQ(text.c_str(), "kept1.2");
}

TEST(PatchCheck, ReadUrlTextRefusesWhatItCannotRead)
{
    LogCapture log;
    String text;
    EXPECT_NE(readUrlText("file:///no/such/versioninfo.txt", text), 0);
    EXPECT_NE(readUrlText("versioninfo.txt", text), 0); // no "patchUrl": the bare file name
    EXPECT_NE(readUrlText("file://otherhost/etc/hostname", text), 0);
    EXPECT_NE(readUrlText("ftp://host/versioninfo.txt", text), 0);
    EXPECT_TRUE(s_log.empty());
    EXPECT_NE(readUrlText("https://patch.example/versioninfo.txt", text), 0);
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_NE(s_log[0].find("no patch"), std::string::npos);
    EXPECT_TRUE(text.empty());
}

TEST(PatchCheck, APatchExistsWhenBothTextsAreNonEmptyAndDiffer)
{
    struct Case
    {
        const char* local;
        const char* remote;
        bool patch;
    };
    const Case cases[] = {{"1.2", "1.2", false}, {"1.2", "1.3", true},  {"1.2", "1.20", true},
                          {"1.20", "1.2", true}, {"", "1.3", false},    {"1.2", "", false},
                          {"", "", false},       {"1.2\n", "1.2", true}};
    for (const Case& c : cases)
        EXPECT_EQ(isPatchAvailable(String(c.local), String(c.remote)), c.patch)
            << c.local << " / " << c.remote;
}

TEST(PatchCheck, OnlyPlainVersionTextsNameTheFolderOfThePatcher)
{
    struct Case
    {
        const char* remote;
        const char* url; // null: refused
    };
    const Case cases[] = {
        {"1.2", "https://patch.example/game/1.2/patch.exe"},
        {"1.2\r\n", "https://patch.example/game/1.2/patch.exe"},
        {"v1_2-beta.3", "https://patch.example/game/v1_2-beta.3/patch.exe"},
        {"..", nullptr},
        {".", nullptr},
        {"../../evil", nullptr},
        {"1.2/../../x", nullptr},
        {"1.2?x=1", nullptr},
        {"1.2#frag", nullptr},
        {"1 2", nullptr},
        {"%2e%2e", nullptr},
        {"", nullptr},
        {"\n", nullptr},
    };
    const String patchUrl("https://patch.example/game/");
    for (const Case& c : cases)
    {
        String url("old");
        const bool built = buildPatcherUrl(patchUrl, String(c.remote), url);
        EXPECT_EQ(built, c.url != nullptr) << c.remote;
        if (c.url)
        {
            EXPECT_STREQ(url.c_str(), c.url);
        }
    }
    String url;
    EXPECT_TRUE(buildPatcherUrl(patchUrl, String(std::string(kMaxVersionText, '7').c_str()), url));
    EXPECT_FALSE(
        buildPatcherUrl(patchUrl, String(std::string(kMaxVersionText + 1, '7').c_str()), url));
}

TEST(PatchCheck, ConstructionBuildsTheUrlsWithoutAddingASeparator)
{
    setCommandLine({"-patchUrl", "file:///srv/patches/"});
    PatchCheck check;
    EXPECT_STREQ(check.m_patchUrl.c_str(), "file:///srv/patches/");
    EXPECT_STREQ(check.m_remoteVersionUrl.c_str(), "file:///srv/patches/versioninfo.txt");
    std::string exe = Platform::executablePath();
    exe = exe.substr(0, exe.rfind('/') + 1);
    EXPECT_EQ(std::string(check.m_localVersionUrl.c_str()), "file:///" + exe + "versioninfo.txt");

    setCommandLine({"-patchUrl", "file:///srv/patches"});
    PatchCheck noSlash;
    EXPECT_STREQ(noSlash.m_remoteVersionUrl.c_str(), "file:///srv/patchesversioninfo.txt");
    setCommandLine({});
    PatchCheck none;
    EXPECT_STREQ(none.m_remoteVersionUrl.c_str(), "versioninfo.txt");
    EXPECT_FALSE(none.check() && !none.m_remoteVersion.empty());
    EXPECT_TRUE(none.m_remoteVersion.empty());
}

TEST(PatchCheck, ThePatcherRunsOnlyWhenItMatchesThePinnedDigest)
{
    LogCapture log;
    TempFolder server;
    ::mkdir(server.file("1.3").c_str(), 0755);
    // The patcher writes its arguments to a file, so the test sees that it ran and with what.
    const std::string marker = server.file("ran.txt");
    const std::string patcher =
        server.write("1.3/patch.exe", "#!/bin/sh\necho \"$@\" > " + marker + "\n");
    ::chmod(patcher.c_str(), 0755);
    server.write("versioninfo.txt", "1.3");
    const std::string patchUrl = "file://" + server.path + "/";

    struct Case
    {
        std::string digest; // empty: no option
        PatchLaunch expected;
    };
    const Case cases[] = {{"", PatchLaunch::NotVerified},
                          {std::string(64, '0'), PatchLaunch::NotVerified},
                          {"not-hex", PatchLaunch::NotVerified},
                          {sha256Hex(patcher), PatchLaunch::Started}};
    for (const Case& c : cases)
    {
        ::unlink(marker.c_str());
        if (c.digest.empty())
            setCommandLine({"-patchUrl", patchUrl.c_str(), "-windowed"});
        else
            setCommandLine(
                {"-patchUrl", patchUrl.c_str(), "-patchSha256", c.digest.c_str(), "-windowed"});
        PatchCheck check;
        check.m_localVersion.assignCString("1.2");
        check.m_remoteVersion.assignCString("1.3");
        const char* arguments[] = {"-windowed", "$(touch /tmp/kelmor-never)"};
        EXPECT_EQ(check.launchPatcher(arguments, 2), c.expected) << c.digest;
        if (c.expected == PatchLaunch::Started)
        {
            std::string line;
            for (int i = 0; i < 200 && line.empty(); ++i)
            {
                Platform::sleep(10, false);
                std::getline(std::ifstream(marker), line);
            }
            EXPECT_EQ(line, "-windowed $(touch /tmp/kelmor-never)"); // no shell saw it
        }
        else
            EXPECT_NE(::access(marker.c_str(), F_OK), 0);
    }
    EXPECT_EQ(s_log.size(), 3u); // one reason for every patcher not started

    setCommandLine({"-patchUrl", patchUrl.c_str()});
    PatchCheck missing;
    missing.m_remoteVersion.assignCString("9.9");
    EXPECT_EQ(missing.launchPatcher(nullptr, 0), PatchLaunch::NotDownloaded);
    missing.m_remoteVersion.assignCString("../1.3");
    EXPECT_EQ(missing.launchPatcher(nullptr, 0), PatchLaunch::InvalidVersion);
}

TEST(PatchCheck, EndsEveryCopyOfTheToolButNeverItself)
{
    TempFolder folder;
    const std::string tool = folder.file("AFR-FriendlyD3D.EXE");
    ASSERT_EQ(std::system(("cp /bin/sleep '" + tool + "'").c_str()), 0);
    const char* args[] = {"30"};
    const uint32_t a = Platform::spawnProcess(tool.c_str(), args, 1);
    const uint32_t b = Platform::spawnProcess(tool.c_str(), args, 1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Wait (bounded) until both children run the tool's executable.
    const char* const names[] = {"AFR-FriendlyD3D.EXE"};
    Platform::ProcessListEntry found[8];
    for (int i = 0; i < 500 && Platform::findUserProcesses(names, 1, found, 8) < 2; ++i)
        Platform::sleep(10, false);
    EXPECT_GE(endAfrProcesses(), 2u);
    int32_t code = 0;
    EXPECT_TRUE(Platform::waitChildProcess(a, code));
    EXPECT_TRUE(Platform::waitChildProcess(b, code));
    EXPECT_EQ(endAfrProcesses(), 0u); // none left, and this process is not one of them
}
