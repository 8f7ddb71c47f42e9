#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Services/PlatformServices.h"
#include "Platform/System/RuntimeHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace km;

TEST(PlatformNames, FromName)
{
    struct Case
    {
        const char* name;
        int32_t expected;
    };
    const Case cases[] = {{"LINUX", 3},  {"ps3", 2}, {"Win32", 0}, {"xEnOn", 1},
                          {"Linux2", 0}, {"", 0},    {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(platformFromName(c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST(PlatformNames, DisplayAndFolderNames)
{
    EXPECT_STREQ(platformDisplayName(2), "Ps3");
    EXPECT_STREQ(platformFolderName(3), "linux");
    EXPECT_EQ(platformDisplayName(4), nullptr);
    EXPECT_EQ(platformFolderName(-1), nullptr);
}

TEST(PlatformNames, SetPlatform)
{
    EXPECT_EQ(setPlatform(0), 0);
    EXPECT_STREQ(getPlatformName(), "Win32");
    EXPECT_STREQ(getPlatformNameLower(), "win32");
    EXPECT_EQ(setPlatform(7), 7);
    EXPECT_EQ(getPlatformName(), nullptr);
    EXPECT_EQ(getPlatformNameLower(), nullptr);
    setPlatform(0);
}

TEST(BuildInfo, LibraryNameAndAbsence)
{
    GrowableTextBuffer<16> name;
    name.appendCString("x/");
    appendBuildInfoLibraryName(name);
    EXPECT_STREQ(name.c_str(), "x/Engine.BuildInfo_Win32_retail_dll.dll");
    // No such library in the test's world: tolerated, twice.
    EXPECT_EQ(buildInformation(), nullptr);
    EXPECT_EQ(buildInformation(), nullptr);
    // A library without the export is tolerated too.
    EXPECT_EQ(loadBuildInformationFrom("libm.so.6"), nullptr);
    EXPECT_EQ(loadBuildInformationFrom(nullptr), nullptr);
}

TEST(Languages, Codes)
{
    EXPECT_EQ(languageFormatFromCode("en"), LanguageFormat_English);
    EXPECT_EQ(languageFormatFromCode("mx"), 13);
    EXPECT_EQ(languageFormatFromCode("lg"), LanguageFormat_Largest);
    EXPECT_EQ(languageFormatFromCode("EN"), LanguageFormat_Undefined);
    EXPECT_EQ(languageFormatFromCode("english"), 16);
    EXPECT_EQ(languageFormatFromCode(nullptr), 16);
    for (int32_t i = 0; i < LanguageFormat_Count; ++i)
        EXPECT_EQ(languageFormatFromCode(languageCode(LanguageFormat(i))), i);
}

TEST(Languages, ListsFromSettingsAndFolders)
{
    LanguageList list;
    languageListFromCodes(list, "fr;xx;de;fr;;ja");
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.values[0], LanguageFormat_French);
    EXPECT_EQ(list.values[2], LanguageFormat_Japanese);
    languageListFromCodes(list, "*");
    ASSERT_EQ(list.count, 15u);
    EXPECT_EQ(list.values[14], LanguageFormat_Largest);
    languageListFromCodes(list, "toolongcode;en");
    ASSERT_EQ(list.count, 1u);
    // More codes than the list holds: the first sixteen are read.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "en;";
    languageListFromCodes(list, many.c_str());
    EXPECT_EQ(list.count, 1u);

    LanguageList text, audio;
    for (const char* folder :
         {"en", "Audio_fr", "Audio_fr", "Audio_", "Audio_zz", "de", "readme", "Audio_en"})
        addLanguageFromFolderName(text, audio, folder);
    EXPECT_EQ(text.count, 2u);
    ASSERT_EQ(audio.count, 2u);
    EXPECT_EQ(audio.values[0], LanguageFormat_French);

    // Localisation files: the name without folder and extension; "Audio_" anywhere in a name
    // that is no code.
    LanguageList fileText, fileAudio;
    for (const char* file : {"Loc/it.loc", "pl.txt", "Audio_ru.bank", "Speech_Audio_ja.pak",
                             "x.loc", "Audio_fr.tar.gz", "nl"})
        addLanguageFromFolderName(fileText, fileAudio, file);
    ASSERT_EQ(fileText.count, 3u);
    EXPECT_EQ(fileText.values[0], LanguageFormat_Italian);
    EXPECT_EQ(fileText.values[1], LanguageFormat_Polish);
    ASSERT_EQ(fileAudio.count, 1u);
    EXPECT_EQ(fileAudio.values[0], LanguageFormat_Russian);

    LanguageList onlyText, onlyAudio;
    addLanguageFromFolderName(onlyText, onlyAudio, "Audio_fr");
    EXPECT_EQ(onlyText.count, 0u);
    ASSERT_EQ(onlyAudio.count, 1u);
    EXPECT_EQ(onlyAudio.values[0], LanguageFormat_French);
}

TEST(Languages, SelectAvailable)
{
    struct Case
    {
        std::vector<LanguageFormat> audio;
        LanguageFormat preferred, expected;
    };
    const Case cases[] = {
        {{LanguageFormat_Spanish, LanguageFormat_Japanese},
         LanguageFormat_Russian,
         LanguageFormat_Spanish},
        {{LanguageFormat_English, LanguageFormat_Japanese},
         LanguageFormat_Russian,
         LanguageFormat_English},
        {{}, LanguageFormat_Russian, LanguageFormat_English},
        {{LanguageFormat_Spanish, LanguageFormat_Japanese},
         LanguageFormat_Japanese,
         LanguageFormat_Japanese},
    };
    for (const Case& c : cases)
    {
        LanguageList text, audio;
        text.add(LanguageFormat_German);
        for (LanguageFormat l : c.audio)
            audio.add(l);
        setAvailableLanguages(text, audio);
        EXPECT_EQ(selectAvailableLanguage(c.preferred), c.expected);
    }
    LanguageFormat out[4];
    EXPECT_EQ(getAvailableLanguages(out, 4), 1u);
    EXPECT_EQ(out[0], LanguageFormat_German);
    EXPECT_EQ(getAvailableLanguages(out, 0), 0u);
}

TEST(HttpLines, StatusLine)
{
    char line[] = "HTTP/1.1 404 Not Found";
    int32_t code = 0;
    ASSERT_TRUE(parseHttpStatusLine(line, code));
    EXPECT_EQ(code, 404);
    EXPECT_STREQ(line, "HTTP/1.1 404");

    struct Case
    {
        const char* line;
        bool ok;
        int32_t code;
    };
    const Case cases[] = {{"HTTP/1.0 200 OK", true, 200},
                          {"HTTP/1.1 200", false, 0},
                          {"http/1.1 200 OK", false, 0},
                          {"HTTP/", false, 0},
                          {"", false, 0},
                          {"HTTP/1.1  500 x", true, 0},
                          {"HTTP/1.1 99999999999999999999 x", true, INT32_MAX},
                          {"HTTP/1.1 -99999999999999999999 x", true, INT32_MIN}};
    for (const Case& c : cases)
    {
        std::string copy = c.line;
        int32_t value = -7;
        EXPECT_EQ(parseHttpStatusLine(copy.data(), value), c.ok) << c.line;
        EXPECT_EQ(value, c.ok ? c.code : -7) << c.line;
        if (!c.ok)
        {
            EXPECT_EQ(copy, c.line);
        }
    }
    int32_t value = 0;
    EXPECT_FALSE(parseHttpStatusLine(nullptr, value));
}

TEST(HttpLines, HeaderLine)
{
    GrowableTextBuffer<8> headers;
    appendHttpHeaderLine(headers, "Host", "example");
    appendHttpHeaderLine(headers, "Accept", "*/*");
    EXPECT_STREQ(headers.c_str(), "Host: example\r\nAccept: */*\r\n");
}

TEST(SocketAddresses, PortAndBroadcast)
{
    SocketAddressRecord a{};
    a.length = 16;
    a.bytes[0] = 2;
    a.bytes[2] = 0x1F;
    a.bytes[3] = 0x90; // 8080
    a.bytes[4] = a.bytes[5] = a.bytes[6] = a.bytes[7] = 0xFF;
    EXPECT_EQ(socketAddressPort(a), 8080);
    EXPECT_TRUE(isBroadcastAddress(a));
    a.bytes[7] = 0xFE;
    EXPECT_FALSE(isBroadcastAddress(a));
    a.length = 28;
    EXPECT_EQ(socketAddressPort(a), 0);
    EXPECT_FALSE(isBroadcastAddress(a));
}

TEST(SmallTexts, PrefixFilterAndMediumString)
{
    EXPECT_TRUE(settingNamePrefixFilter("", "Anything"));
    EXPECT_TRUE(settingNamePrefixFilter(nullptr, "Anything"));
    EXPECT_TRUE(settingNamePrefixFilter("ren", "Render.Vsync"));
    EXPECT_FALSE(settingNamePrefixFilter("ren", "Re"));
    EXPECT_FALSE(settingNamePrefixFilter("net", "Render.Vsync"));

    char buffer[256];
    EXPECT_EQ(formatMediumString(buffer, "%d-%s", 5, "x"), buffer);
    EXPECT_STREQ(buffer, "5-x");
    std::string big(400, 'a');
    formatMediumString(buffer, "%s", big.c_str());
    EXPECT_EQ(std::strlen(buffer), 255u);
}

TEST(ProcessServices, QuitFlagAndHooks)
{
    setQuitFlag();
    EXPECT_EQ(g_quitFlag.load(), 1);
    g_quitFlag.store(0);
    EXPECT_TRUE(startupHookPreInit());
    EXPECT_TRUE(startupHookPostInit());
    char name[128];
    formatPureCallDumpName(name, sizeof(name));
    EXPECT_EQ(std::strncmp(name, "/temp/PureFuncCallDump_", 23), 0);
}

TEST(ProcessServicesDeathTest, ExitProcessNow)
{
    EXPECT_EXIT(exitProcessNow(3), ::testing::ExitedWithCode(3), "");
}

// A named namespace: with internal linkage the compiler would know every override and call
// Concrete::work directly.
namespace pure_call_test
{

struct Abstract;
Abstract* volatile s_partial = nullptr;
void invokeWork();

struct Abstract
{
    // A call made while only the base part exists reaches the pure slot.
    Abstract()
    {
        s_partial = this;
        invokeWork();
    }
    virtual ~Abstract() = default;
    virtual void work() = 0;
};

// Out of line and through a volatile pointer, so the call goes through the virtual table.
__attribute__((noinline)) void invokeWork()
{
    s_partial->work();
}

struct Concrete : Abstract
{
    void work() override {}
};

} // namespace pure_call_test

TEST(ProcessServicesDeathTest, PureCallReachesTheHandler)
{
    installPureCallHandler();
    EXPECT_EQ(Platform::pureCallHook(), &pureCallHandler);
    EXPECT_DEATH({ pure_call_test::Concrete c; },
                 "pure virtual function call \\(crash dump /temp/PureFuncCallDump_");
}
