// The settings of the "Core" group, one process-wide instance registered with the settings
// manager as the variable "Core" (its reflection lives with the manager, in
// Engine/Core/Settings/Runtime). Set from the command line, the console and scripts.
//
// Texts are static texts here: this module sits below the engine's string types. The manager
// reaches them by name as CString values and keeps the copies it stores (literal defaults are
// never freed); code that assigns a text of its own keeps that text alive.
#pragma once

#include <cstdint>

namespace km
{

class ValueTypeInfo;
class ArrayTypeInfo;
struct ValueTypeInfoData;
struct ArrayTypeInfoData;
struct FieldInfoData;

enum HardwareProfile : int32_t
{
    Hardware_Autodetect = 0,
    Hardware_LowEnd = 1,
    Hardware_Medium = 2,
    Hardware_HighEnd = 3,
    Hardware_Maximum = 4,
};

enum SKU : int32_t
{
    Sku_WW = 0,
    Sku_EU = 1,
    Sku_NA = 2,
    Sku_JPN = 3,
    Sku_TW = 4,
    Sku_ROA = 5,
};

// Who the telemetry service counts a session as.
enum TelemetryUserType : int32_t
{
    TelemetryUser_Developer = 0,
    TelemetryUser_QA = 1,
    TelemetryUser_BuildMachine = 2,
    TelemetryUser_ServiceDeveloper = 3,
    TelemetryUser_Unknown = 4,
};

// Where bug reports go.
enum BugSubmitter : int32_t
{
    BugSubmitter_None = 0,
    BugSubmitter_Engine = 1,
    BugSubmitter_ExternalTracker = 2,
};

struct CoreSettings
{
    static ValueTypeInfo s_typeInfo;
    static ArrayTypeInfo s_arrayTypeInfo;
    static const ValueTypeInfoData s_typeRecord;
    static const ArrayTypeInfoData s_arrayTypeRecord;
    static const FieldInfoData s_typeFields[];
    using KmReflectSelf = CoreSettings;

    // Above 0: the number of processors used to size the job scheduler.
    int32_t JobProcessorCount = -1;
    // Caps the processor count used to size the job scheduler.
    int32_t MaxJobThreadCount = 8;
    // The host identity the socket layer fills from the options "host", "hostUser" and
    // "hostUserDomain".
    const char* Host = "127.0.0.1";
    const char* HostUser = "";
    const char* HostUserDomain = "";
    const char* InitSeed = "";
    // Pins of the engine's random generators (Services/Random.h), so a run can be repeated;
    // -1 means not pinned. The draw of time-seeded generators (-1: the shared time-seeded
    // generator), the tick of tick-seeded generators (-1: the current game tick) and the session
    // id of tick-seeded generators (-1: the time of day in milliseconds at start-up).
    int32_t RandomTimeSeed = -1;
    int32_t RandomTickSeed = -1;
    int32_t RandomSessionId = -1;
    // The maker's telemetry service and bug submission.
    bool TelemetryEnabled = true;
    const char* TelemetryServer = "";
    TelemetryUserType TelemetryUser = TelemetryUser_Unknown;
    BugSubmitter BugSubmission = BugSubmitter_Engine;
    const char* BugTrackerServer = "http://bugs.studio.internal:8080/";
    const char* GameConfigurationName = "";
    // Content comes from the storage server: the language lists are read from the two texts
    // below instead of the localisation folders.
    bool UseStorageServer = false;
    bool UseDiskCaching = false;
    ::km::HardwareProfile HardwareProfile = Hardware_Autodetect;
    float HardwareCpuBias = 0;
    float HardwareGpuBias = 0;
    const char* ProfileDirectoryName = "";
    bool Ps3RsxMemoryAllocReport = false;
    bool Ps3RsxMemoryMapReport = false;
    SKU CurrentSKU = Sku_WW;
    bool IsDigitalDownload = false;
    // Language codes separated by ";" (e.g. "en;fr"), or "*" for every language.
    const char* AvailableLanguages = "*";
    const char* AvailableAudioLanguages = "*";
    int32_t LevelLayer = 0;
};

// The process's "Core" settings.
CoreSettings& coreSettings();

} // namespace km
