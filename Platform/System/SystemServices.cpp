// System services over POSIX: locale variables, uname, sysinfo and the standard streams.
#include "Platform/System/SystemServices.h"

#include "Platform/System/MachineInfo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Platform
{
namespace
{
struct LanguageRow
{
    const char* language; // ISO 639-1
    uint16_t primary;
};

constexpr LanguageRow s_languages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
};

// Sub-languages that are not SUBLANG_DEFAULT, by language and territory.
struct TerritoryRow
{
    const char* locale; // language_TERRITORY
    uint16_t sub;
};

constexpr TerritoryRow s_territories[] = {
    {"en_GB", 0x02}, {"en_AU", 0x03}, {"en_CA", 0x04}, {"en_NZ", 0x05}, {"en_IE", 0x06},
    {"fr_BE", 0x02}, {"fr_CA", 0x03}, {"fr_CH", 0x04}, {"fr_LU", 0x05}, {"de_CH", 0x02},
    {"de_AT", 0x03}, {"de_LU", 0x04}, {"es_ES", 0x03}, {"es_MX", 0x02}, {"it_CH", 0x02},
    {"pt_PT", 0x02}, {"pt_BR", 0x01}, {"zh_TW", 0x01}, {"zh_CN", 0x02}, {"zh_HK", 0x03},
    {"nl_BE", 0x02}, {"sv_FI", 0x02},
};

std::mutex s_sinkLock;
MessageBoxSink s_sink = nullptr;
void* s_sinkUser = nullptr;
} // namespace

uint16_t langIdFromLocale(const char* locale)
{
    constexpr uint16_t kEnglishUs = makeLangId(LANG_ENGLISH, SUBLANG_DEFAULT);
    if (!locale || std::strlen(locale) < 2 || !std::strcmp(locale, "POSIX"))
    {
        return kEnglishUs;
    }
    char language[3] = {char(locale[0] | 0x20), char(locale[1] | 0x20), 0};
    const LanguageRow* row = nullptr;
    for (const LanguageRow& candidate : s_languages)
    {
        if (!std::strcmp(candidate.language, language))
        {
            row = &candidate;
        }
    }
    if (!row || (locale[2] && locale[2] != '_' && locale[2] != '.' && locale[2] != '@'))
    {
        return kEnglishUs;
    }
    uint16_t sub = SUBLANG_DEFAULT;
    if (locale[2] == '_' && locale[3] && locale[4])
    {
        const char key[6] = {language[0], language[1], '_', locale[3], locale[4], 0};
        for (const TerritoryRow& t : s_territories)
        {
            if (!std::strcmp(t.locale, key))
            {
                sub = t.sub;
            }
        }
    }
    return makeLangId(row->primary, sub);
}

uint16_t userDefaultLangId()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        if (value && *value)
        {
            return langIdFromLocale(value);
        }
    }
    return langIdFromLocale(nullptr);
}

bool getVersionEx(OsVersionInfo& info)
{
    struct utsname name;
    if (::uname(&name) != 0)
    {
        return false;
    }
    OsVersionInfo out{};
    unsigned major = 0, minor = 0, build = 0;
    if (std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build) < 2)
    {
        return false;
    }
    out.majorVersion = major;
    out.minorVersion = minor;
    out.buildNumber = build;
    out.platformId = VER_PLATFORM_WIN32_NT;
    if (std::snprintf(out.csdVersion, sizeof out.csdVersion, "%s %s", name.sysname, name.release) <
        0)
        out.csdVersion[0] = 0; // a display text: a long one is simply cut
    info = out;
    return true;
}

void getSystemInfo(SystemInfo& info)
{
    info = {};
    info.processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info.pageSize = uint32_t(kPageSize);
    info.allocationGranularity = uint32_t(kAllocationGranularity);
    info.numberOfProcessors = processorCount();
}

bool globalMemoryStatusEx(MemoryStatusEx& status)
{
    struct sysinfo si;
    if (::sysinfo(&si) != 0 || si.mem_unit == 0)
    {
        return false;
    }
    const uint64_t unit = si.mem_unit;
    MemoryStatusEx out{};
    queryPhysicalMemory(out.totalPhys, out.availPhys);
    if (out.totalPhys == 0)
    {
        return false;
    }
    out.memoryLoad =
        out.totalPhys ? uint32_t((out.totalPhys - out.availPhys) * 100 / out.totalPhys) : 0;
    out.totalPageFile = out.totalPhys + uint64_t(si.totalswap) * unit;
    out.availPageFile = out.availPhys + uint64_t(si.freeswap) * unit;
    out.totalVirtual = uint64_t(1) << 47;
    out.availVirtual = out.totalVirtual;
    // The process's own size from its statm line (pages).
    if (FILE* f = std::fopen("/proc/self/statm", "re"))
    {
        unsigned long long pages = 0;
        if (std::fscanf(f, "%llu", &pages) == 1 && pages * kPageSize < out.totalVirtual)
        {
            out.availVirtual -= pages * kPageSize;
        }
        std::fclose(f);
    }
    status = out;
    return true;
}

void setMessageBoxSink(MessageBoxSink sink, void* user)
{
    std::lock_guard<std::mutex> guard(s_sinkLock);
    s_sink = sink;
    s_sinkUser = user;
}

int32_t messageBoxA(void*, const char* text, const char* caption, uint32_t type)
{
    text = text ? text : "";
    caption = caption ? caption : "Error";
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    std::lock_guard<std::mutex> guard(s_sinkLock);
    if (s_sink)
    {
        s_sink(s_sinkUser, caption, text, type);
    }
    return IDOK;
}

void exitProcess(uint32_t code)
{
    std::fflush(nullptr);
    ::_exit(int(code));
}

bool isThreadStillActive(Handle thread)
{
    uint32_t code;
    return thread && getExitCode(thread, code) &&
           waitForSingleObject(thread, 0, false) == kWaitTimeout;
}
} // namespace Platform
