// Small services shared by the application, the resource code, the internet library and the
// game: the names of the platform, the build-information library, language codes and the
// available language lists, the pure-call handler and the immediate process exit, HTTP status
// and header lines, and socket address tests.
//
// The current platform names are set once at start-up (the application sets platform 0, "Win32":
// the name of the data, not of the host). The language lists are filled once at start-up and
// read afterwards without a lock.
//
// Entry points: platform names (platformFromName, setPlatform, ...), the build-information library
// name and its optional "getBuildInfo" text, LanguageFormat codes, the available language lists,
// initLanguageLists (start-up: from the "Core" settings with UseStorageServer, else from the
// folders of "/native_data/Data/<platform>/Loc/") and selectAvailableLanguage, pureCallHandler /
// installPureCallHandler, exitProcessNow, setQuitFlag, the start-up hooks, settingNamePrefixFilter,
// formatMediumString, parseHttpStatusLine, appendHttpHeaderLine, socketAddressPort,
// isBroadcastAddress.
#pragma once

#include "Engine/Core/Text/TextBuffer.h"

#include <cstddef>
#include <cstdint>

namespace km
{

// ---- Platforms -----------------------------------------------------------------------------

enum PlatformId : int32_t
{
    Platform_Win32 = 0,
    Platform_Xenon = 1,
    Platform_Ps3 = 2,
    Platform_Linux = 3,
};

// "Win32", "Xenon", "Ps3", "Linux"; null above 3 (and below 0).
const char* platformDisplayName(int32_t platform);
// "win32", "xenon", "ps3", "linux"; null otherwise.
const char* platformFolderName(int32_t platform);
// The first display name equal to the text without regard to case; 0 when none (or null).
int32_t platformFromName(const char* name);
// Sets both current names (null for an unknown number); answers the number.
int32_t setPlatform(int32_t platform);
const char* getPlatformName();
const char* getPlatformNameLower();

// ---- Build information ---------------------------------------------------------------------

// The build configuration name: "retail".
const char* buildConfigurationName();
// Appends "Engine.BuildInfo_Win32_retail_dll.dll".
void appendBuildInfoLibraryName(TextBuffer& text);
// The text the build-information library's "getBuildInfo" export (const char* (void)) answers,
// loaded from the executable's directory and kept on first call; null when the library (or the
// export) is missing, which the program tolerates.
const char* buildInformation();
// Looks up a library of another name (tests and tools); answers what buildInformation would.
const char* loadBuildInformationFrom(const char* libraryName);

// ---- Languages -----------------------------------------------------------------------------

enum LanguageFormat : int32_t
{
    LanguageFormat_English = 0,
    LanguageFormat_French = 1,
    LanguageFormat_German = 2,
    LanguageFormat_Spanish = 3,
    LanguageFormat_Italian = 4,
    LanguageFormat_Japanese = 5,
    LanguageFormat_Russian = 6,
    LanguageFormat_Polish = 7,
    LanguageFormat_Dutch = 8,
    LanguageFormat_Portuguese = 9,
    LanguageFormat_TraditionalChinese = 10,
    LanguageFormat_Korean = 11,
    LanguageFormat_Czech = 12,
    LanguageFormat_MexicanSpanish = 13,
    LanguageFormat_Largest = 14,
    LanguageFormat_Count = 15,
    LanguageFormat_Undefined = 16,
};

// The two-letter code of a language ("en" ...); null for values outside 0..14.
const char* languageCode(LanguageFormat language);
// Exact comparison with the codes in order; LanguageFormat_Undefined when none (or null).
LanguageFormat languageFormatFromCode(const char* code);

// A list of languages, each at most once.
struct LanguageList
{
    static constexpr uint32_t kCapacity = 16;
    LanguageFormat values[kCapacity];
    uint32_t count = 0;

    bool contains(LanguageFormat language) const;
    // Appends unless present or full; answers whether it was appended.
    bool add(LanguageFormat language);
};

// Fills a list from "en;fr;de" (unknown codes skipped, at most 16 codes read) or "*" (all
// fifteen, in order). Null or empty text gives an empty list.
void languageListFromCodes(LanguageList& list, const char* codes);
// Adds the language named by a localisation entry: its name without folder and extension is
// looked up as a code (a text language); a name that is no code but contains "Audio_" adds, when
// the rest without that text is a code, an audio language.
void addLanguageFromFolderName(LanguageList& textLanguages, LanguageList& audioLanguages,
                               const char* folderName);

// Start-up: fills the process's lists. With the "Core" setting UseStorageServer, from the texts
// AvailableLanguages and AvailableAudioLanguages; otherwise from the folder names under
// "/native_data/Data/<platform>/Loc/" (folders, by addLanguageFromFolderName). A folder that cannot
// be listed gives empty lists.
void initLanguageLists();
// The folder initLanguageLists lists ("/native_data/Data/Win32/Loc/" for platform 0).
void languageFolderPath(char (&buffer)[256]);

// The process's lists (filled at start-up).
void setAvailableLanguages(const LanguageList& textLanguages, const LanguageList& audioLanguages);
// Copies at most capacity text languages; answers the count copied.
uint32_t getAvailableLanguages(LanguageFormat* destination, uint32_t capacity);
// The preferred language when it is an available audio language; else English when the list is
// empty or holds English; else the first audio language.
LanguageFormat selectAvailableLanguage(LanguageFormat preferred);

// ---- Process -------------------------------------------------------------------------------

// Set just before the process is ended by exitProcessNow.
extern volatile uint8_t g_processExiting;

// The C++ runtime's pure-virtual handler: names a crash dump "PureFuncCallDump..." and stops the
// program through the fatal path (the crash handler writes the report).
[[noreturn]] void pureCallHandler();
// Installs pureCallHandler as the runtime's handler (core start-up).
void installPureCallHandler();
// Builds the dump name "/temp/PureFuncCallDump_MM.DD.YYYY_hh.mm.ss.mmm.dmp" (UTC) into buffer.
void formatPureCallDumpName(char* buffer, size_t size);
// Marks the process as exiting and ends it at once with the code.
[[noreturn]] void exitProcessNow(int32_t code);
// Sets the quit flag that loads and resource waits poll.
void setQuitFlag();
// The two start-up hooks of the core initialisation; both answer true.
bool startupHookPreInit();
bool startupHookPostInit();

// ---- Texts ---------------------------------------------------------------------------------

// True when the prefix is empty (or null) or the name starts with it, letter case ignored.
bool settingNamePrefixFilter(const char* prefix, const char* name);
// printf into a 256-character buffer, cut to fit; answers the buffer.
char* formatMediumString(char (&buffer)[256], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// "HTTP/x y reason": on success stores the code (the text between the first two spaces after
// "HTTP/", read as a decimal number) and cuts the line at the second space. A line without two
// spaces (a status line without a reason phrase) fails and stays unchanged. The line must be
// terminated.
bool parseHttpStatusLine(char* line, int32_t& statusCode);
// Appends "name: value\r\n".
void appendHttpHeaderLine(TextBuffer& headers, const char* name, const char* value);

// ---- Socket addresses ----------------------------------------------------------------------

// A socket address as the socket layer hands it over: the address bytes in the system's record
// layout (family, then the port and the IPv4 address in network order) and their length; 16 for
// an IPv4 address.
struct SocketAddressRecord
{
    uint8_t bytes[28];
    int32_t length;
};

// The port in host order for an IPv4 record; 0 otherwise.
uint16_t socketAddressPort(const SocketAddressRecord& address);
// True for the IPv4 address 255.255.255.255.
bool isBroadcastAddress(const SocketAddressRecord& address);

} // namespace km
