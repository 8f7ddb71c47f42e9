// The start-up services: the language lists from the "Core" settings or from the localisation
// folders, and the one-time draw of the object-identifier generator's system random words.
#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Serialization/DbObjectId.h"
#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Services/Random.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace km;

namespace
{

// Restores the language settings and the platform after a test.
struct LanguageSettingsScope
{
    CoreSettings saved = coreSettings();
    ~LanguageSettingsScope()
    {
        coreSettings().UseStorageServer = saved.UseStorageServer;
        coreSettings().AvailableLanguages = saved.AvailableLanguages;
        coreSettings().AvailableAudioLanguages = saved.AvailableAudioLanguages;
        setAvailableLanguages(LanguageList{}, LanguageList{});
        setPlatform(Platform_Win32);
    }
};

std::vector<LanguageFormat> textLanguages()
{
    LanguageFormat values[32];
    const uint32_t n = getAvailableLanguages(values, 32);
    return std::vector<LanguageFormat>(values, values + n);
}

} // namespace

TEST(StartupLanguages, FromSettingsWithTheStorageServer)
{
    LanguageSettingsScope scope;
    coreSettings().UseStorageServer = true;
    coreSettings().AvailableLanguages = "en;fr;xx";
    coreSettings().AvailableAudioLanguages = "*";
    initLanguageLists();
    EXPECT_EQ(textLanguages(),
              (std::vector<LanguageFormat>{LanguageFormat_English, LanguageFormat_French}));
    // Every audio language is available: the preference is kept.
    EXPECT_EQ(selectAvailableLanguage(LanguageFormat_Japanese), LanguageFormat_Japanese);

    coreSettings().AvailableLanguages = "";
    coreSettings().AvailableAudioLanguages = "es;ja";
    initLanguageLists();
    EXPECT_TRUE(textLanguages().empty());
    EXPECT_EQ(selectAvailableLanguage(LanguageFormat_German), LanguageFormat_Spanish);
}

TEST(StartupLanguages, FromTheLocalisationFolders)
{
    LanguageSettingsScope scope;
    coreSettings().UseStorageServer = false;
    setPlatform(Platform_Win32);
    char folder[256];
    languageFolderPath(folder);
    EXPECT_STREQ(folder, "/native_data/Data/Win32/Loc/");

    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() /
                          ("km_languages_" + std::to_string(Platform::currentProcessId()));
    fs::remove_all(root);
    const fs::path loc = root / "Data" / "Win32" / "Loc";
    for (const char* name : {"fr", "en", "Audio_ja", "Audio_de", "Audio_zz", "xx", "EN"})
        fs::create_directories(loc / name);
    std::ofstream(loc / "it") << "a file, not a folder";

    NativeFileSystem native(root.string().c_str());
    VirtualFileSystem& vfs = getVirtualFileSystem();
    ASSERT_TRUE(vfs.mount(&native, "/native_data"));
    initLanguageLists();
    vfs.unmount("/native_data");
    fs::remove_all(root);

    // Folders in name order: "en" before "fr"; "EN", "xx" and the file "it" add nothing.
    EXPECT_EQ(textLanguages(),
              (std::vector<LanguageFormat>{LanguageFormat_English, LanguageFormat_French}));
    // Audio: "Audio_de" then "Audio_ja"; German is available, Russian falls back to the first.
    EXPECT_EQ(selectAvailableLanguage(LanguageFormat_Japanese), LanguageFormat_Japanese);
    EXPECT_EQ(selectAvailableLanguage(LanguageFormat_Russian), LanguageFormat_German);
}

TEST(StartupLanguages, MissingFolderGivesEmptyLists)
{
    LanguageSettingsScope scope;
    coreSettings().UseStorageServer = false;
    setPlatform(Platform_Ps3); // "/native_data/Data/Ps3/Loc/": not mounted, not on the host
    setAvailableLanguages(LanguageList{}, LanguageList{});
    initLanguageLists();
    EXPECT_TRUE(textLanguages().empty());
    EXPECT_EQ(selectAvailableLanguage(LanguageFormat_French), LanguageFormat_English);
}

TEST(StartupSystemRandom, DrawsOnceAndIdentifiersKeepTheProcessWord)
{
    const bool first = initSystemRandom();
    EXPECT_EQ(initSystemRandom(), first); // the draw happens once
    const DbObjectId a = DbObjectId::generate();
    const DbObjectId b = DbObjectId::generate();
    EXPECT_EQ(std::memcmp(a.bytes, b.bytes, 4), 0);
    const uint32_t ca =
        uint32_t(a.bytes[8]) << 24 | a.bytes[9] << 16 | a.bytes[10] << 8 | a.bytes[11];
    const uint32_t cb =
        uint32_t(b.bytes[8]) << 24 | b.bytes[9] << 16 | b.bytes[10] << 8 | b.bytes[11];
    EXPECT_EQ(cb, ca + 1);
}
