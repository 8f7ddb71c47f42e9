// Platform names, build information, languages, process services, HTTP lines and socket
// address tests.
#include "Engine/Core/Services/PlatformServices.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/Calendar.h"
#include "Platform/System/DynamicLibrary.h"
#include "Platform/System/RuntimeHooks.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace km
{
namespace
{

constexpr const char* kPlatformNames[] = {"Win32", "Xenon", "Ps3", "Linux"};
constexpr const char* kPlatformFolders[] = {"win32", "xenon", "ps3", "linux"};
constexpr int32_t kPlatformCount = 4;

std::atomic<const char*> s_platformName{nullptr};
std::atomic<const char*> s_platformNameLower{nullptr};

constexpr const char* kLanguageCodes[LanguageFormat_Count] = {
    "en", "fr", "de", "es", "it", "ja", "ru", "pl", "nl", "pt", "zh", "ko", "cs", "mx", "lg"};

LanguageList s_textLanguages;
LanguageList s_audioLanguages;

} // namespace

// ---- Platforms -----------------------------------------------------------------------------

const char* platformDisplayName(int32_t platform)
{
    return platform >= 0 && platform < kPlatformCount ? kPlatformNames[platform] : nullptr;
}

const char* platformFolderName(int32_t platform)
{
    return platform >= 0 && platform < kPlatformCount ? kPlatformFolders[platform] : nullptr;
}

int32_t platformFromName(const char* name)
{
    if (!name)
        return 0;
    for (int32_t i = 0; i < kPlatformCount; ++i)
        if (equalsNoCase(name, kPlatformNames[i]))
            return i;
    return 0;
}

int32_t setPlatform(int32_t platform)
{
    s_platformName.store(platformDisplayName(platform), std::memory_order_release);
    s_platformNameLower.store(platformFolderName(platform), std::memory_order_release);
    return platform;
}

const char* getPlatformName()
{
    return s_platformName.load(std::memory_order_acquire);
}

const char* getPlatformNameLower()
{
    return s_platformNameLower.load(std::memory_order_acquire);
}

// ---- Build information ---------------------------------------------------------------------

const char* buildConfigurationName()
{
    return "retail";
}

void appendBuildInfoLibraryName(TextBuffer& text)
{
    text.appendCString("");
    text.appendCString("Engine.BuildInfo");
    text.appendCString("_Win32_");
    text.appendCString(buildConfigurationName());
    text.appendCString("_dll.dll");
}

const char* loadBuildInformationFrom(const char* libraryName)
{
    Platform::LibraryHandle library = Platform::openLibrary(libraryName);
    if (!library)
        return nullptr;
    using GetBuildInfo = const char* (*)();
    auto getBuildInfo =
        reinterpret_cast<GetBuildInfo>(Platform::findLibrarySymbol(library, "getBuildInfo"));
    if (!getBuildInfo)
    {
        Platform::closeLibrary(library);
        return nullptr;
    }
    // The library stays loaded: the text it answers lives in it.
    return getBuildInfo();
}

const char* buildInformation()
{
    // The library sits beside the executable.
    static const char* s_info = []
    {
        GrowableTextBuffer<256> path;
        const char* executable = Platform::executablePath();
        const char* slash = executable ? std::strrchr(executable, '/') : nullptr;
        if (slash)
            path.appendRange(executable, slash + 1);
        appendBuildInfoLibraryName(path);
        return loadBuildInformationFrom(path.c_str());
    }();
    return s_info;
}

// ---- Languages -----------------------------------------------------------------------------

const char* languageCode(LanguageFormat language)
{
    return language >= 0 && language < LanguageFormat_Count ? kLanguageCodes[language] : nullptr;
}

LanguageFormat languageFormatFromCode(const char* code)
{
    if (!code)
        return LanguageFormat_Undefined;
    for (int32_t i = 0; i < LanguageFormat_Count; ++i)
        if (std::strcmp(code, kLanguageCodes[i]) == 0)
            return static_cast<LanguageFormat>(i);
    return LanguageFormat_Undefined;
}

bool LanguageList::contains(LanguageFormat language) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] == language)
            return true;
    return false;
}

bool LanguageList::add(LanguageFormat language)
{
    if (count >= kCapacity || contains(language))
        return false;
    values[count++] = language;
    return true;
}

void languageListFromCodes(LanguageList& list, const char* codes)
{
    list.count = 0;
    if (!codes || !*codes)
        return;
    if (std::strcmp(codes, "*") == 0)
    {
        for (int32_t i = 0; i < LanguageFormat_Count; ++i)
            list.add(static_cast<LanguageFormat>(i));
        return;
    }
    TextRange tokens[LanguageList::kCapacity];
    const uint32_t n = tokenize(tokens, LanguageList::kCapacity, codes, ";", 0);
    for (uint32_t i = 0; i < n && i < LanguageList::kCapacity; ++i)
    {
        char code[8];
        const size_t length = size_t(tokens[i].last - tokens[i].first);
        if (length >= sizeof(code))
            continue;
        std::memcpy(code, tokens[i].first, length);
        code[length] = 0;
        const LanguageFormat language = languageFormatFromCode(code);
        if (language != LanguageFormat_Undefined)
            list.add(language);
    }
}

void addLanguageFromFolderName(LanguageList& textLanguages, LanguageList& audioLanguages,
                               const char* folderName)
{
    if (!folderName)
        return;
    // The entry's name without folder and extension.
    const char* name = folderName;
    for (const char* p = folderName; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char* end = std::strrchr(name, '.');
    size_t length = end ? size_t(end - name) : std::strlen(name);
    char stem[64];
    if (length >= sizeof(stem))
        return;
    std::memcpy(stem, name, length);
    stem[length] = 0;

    const LanguageFormat language = languageFormatFromCode(stem);
    if (language != LanguageFormat_Undefined)
    {
        textLanguages.add(language);
        return;
    }
    static constexpr char kAudioMarker[] = "Audio_";
    char* marker = std::strstr(stem, kAudioMarker);
    if (!marker)
        return;
    std::memmove(marker, marker + sizeof(kAudioMarker) - 1,
                 std::strlen(marker + sizeof(kAudioMarker) - 1) + 1);
    const LanguageFormat audio = languageFormatFromCode(stem);
    if (audio != LanguageFormat_Undefined)
        audioLanguages.add(audio);
}

void languageFolderPath(char (&buffer)[256])
{
    const char* platform = getPlatformName();
    std::snprintf(buffer, sizeof(buffer), "/native_data/Data/%s/Loc/",
                  platform ? platform : platformDisplayName(Platform_Win32));
}

namespace
{

struct FolderScan
{
    LanguageList text;
    LanguageList audio;
};

bool addLanguageFolder(void* context, const char* name, bool isDirectory)
{
    if (isDirectory)
    {
        auto* scan = static_cast<FolderScan*>(context);
        addLanguageFromFolderName(scan->text, scan->audio, name);
    }
    return true;
}

} // namespace

void initLanguageLists()
{
    FolderScan scan;
    const CoreSettings& settings = coreSettings();
    if (settings.UseStorageServer)
    {
        languageListFromCodes(scan.text, settings.AvailableLanguages);
        languageListFromCodes(scan.audio, settings.AvailableAudioLanguages);
    }
    else
    {
        char folder[256];
        languageFolderPath(folder);
        getVirtualFileSystem().listDirectory(folder, &addLanguageFolder, &scan);
    }
    setAvailableLanguages(scan.text, scan.audio);
}

void setAvailableLanguages(const LanguageList& textLanguages, const LanguageList& audioLanguages)
{
    s_textLanguages = textLanguages;
    s_audioLanguages = audioLanguages;
}

uint32_t getAvailableLanguages(LanguageFormat* destination, uint32_t capacity)
{
    const uint32_t n = s_textLanguages.count < capacity ? s_textLanguages.count : capacity;
    for (uint32_t i = 0; i < n; ++i)
        destination[i] = s_textLanguages.values[i];
    return n;
}

LanguageFormat selectAvailableLanguage(LanguageFormat preferred)
{
    if (s_audioLanguages.contains(preferred))
        return preferred;
    if (s_audioLanguages.count == 0 || s_audioLanguages.contains(LanguageFormat_English))
        return LanguageFormat_English;
    return s_audioLanguages.values[0];
}

// ---- Process -------------------------------------------------------------------------------

volatile uint8_t g_processExiting = 0;

void formatPureCallDumpName(char* buffer, size_t size)
{
    Platform::SystemTime t{};
    Platform::FileTime ft{};
    const uint64_t now = Platform::systemTimeAsFileTime();
    ft.lowDateTime = uint32_t(now);
    ft.highDateTime = uint32_t(now >> 32);
    Platform::fileTimeToSystemTime(ft, t);
    std::snprintf(buffer, size,
                  "/temp/PureFuncCallDump_%02hu.%02hu.%hu_%02hu.%02hu.%02hu.%03hu.dmp", t.month,
                  t.day, t.year, t.hour, t.minute, t.second, t.milliseconds);
}

void pureCallHandler()
{
    char name[128];
    formatPureCallDumpName(name, sizeof(name));
    Platform::fatal("pure virtual function call (crash dump %s)", name);
}

void installPureCallHandler()
{
    Platform::setPureCallHook(&pureCallHandler);
}

void exitProcessNow(int32_t code)
{
    g_processExiting = 1;
    Platform::exitProcessImmediately(code);
}

void setQuitFlag()
{
    g_quitFlag.store(1, std::memory_order_release);
}

bool startupHookPreInit()
{
    return true;
}

bool startupHookPostInit()
{
    return true;
}

// ---- Texts ---------------------------------------------------------------------------------

bool settingNamePrefixFilter(const char* prefix, const char* name)
{
    if (!prefix || !*prefix)
        return true;
    if (!name)
        return false;
    return equalsNoCaseN(name, prefix, std::strlen(prefix));
}

char* formatMediumString(char (&buffer)[256], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintfTruncate(buffer, sizeof(buffer), true, format, args);
    va_end(args);
    return buffer;
}

bool parseHttpStatusLine(char* line, int32_t& statusCode)
{
    static constexpr char kPrefix[] = "HTTP/";
    if (!line || std::strncmp(line, kPrefix, sizeof(kPrefix) - 1) != 0)
        return false;
    char* first = std::strchr(line + sizeof(kPrefix) - 1, ' ');
    if (!first)
        return false;
    char* second = std::strchr(first + 1, ' ');
    if (!second)
        return false;
    *second = 0;
    // strtol, clamped: an over-long number must not overflow the 32-bit code.
    errno = 0;
    long value = std::strtol(first + 1, nullptr, 10);
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    statusCode = static_cast<int32_t>(value);
    return true;
}

void appendHttpHeaderLine(TextBuffer& headers, const char* name, const char* value)
{
    headers.appendCString(name ? name : "");
    headers.appendCString(": ");
    headers.appendCString(value ? value : "");
    headers.appendCString("\r\n");
}

// ---- Socket addresses ----------------------------------------------------------------------

uint16_t socketAddressPort(const SocketAddressRecord& address)
{
    if (address.length != 16)
        return 0;
    return static_cast<uint16_t>((uint16_t(address.bytes[2]) << 8) | address.bytes[3]);
}

bool isBroadcastAddress(const SocketAddressRecord& address)
{
    return address.length == 16 && address.bytes[4] == 0xFF && address.bytes[5] == 0xFF &&
           address.bytes[6] == 0xFF && address.bytes[7] == 0xFF;
}

} // namespace km
