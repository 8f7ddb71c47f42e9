// The reflection of the "Core" settings: the value type CoreSettings and its enums. The text
// fields are static texts and not part of the reflected record.
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Settings/CoreSettings.h"

namespace km
{

KM_REFLECTION_MODULE(CoreSettings)

KM_DECLARE_REFLECTED_ENUM(HardwareProfile)
KM_DECLARE_REFLECTED_ENUM(SKU)
KM_DECLARE_REFLECTED_ENUM(TelemetryUserType)
KM_DECLARE_REFLECTED_ENUM(BugSubmitter)

KM_ENUM(HardwareProfile, CoreSettings,
        KM_ENUM_VALUE(Hardware_Autodetect) KM_ENUM_VALUE(Hardware_LowEnd)
            KM_ENUM_VALUE(Hardware_Medium) KM_ENUM_VALUE(Hardware_HighEnd)
                KM_ENUM_VALUE(Hardware_Maximum))
KM_ENUM(SKU, CoreSettings,
        KM_ENUM_VALUE(Sku_WW) KM_ENUM_VALUE(Sku_EU) KM_ENUM_VALUE(Sku_NA) KM_ENUM_VALUE(Sku_JPN)
            KM_ENUM_VALUE(Sku_TW) KM_ENUM_VALUE(Sku_ROA))
KM_ENUM(TelemetryUserType, CoreSettings,
        KM_ENUM_VALUE(TelemetryUser_Developer) KM_ENUM_VALUE(TelemetryUser_QA)
            KM_ENUM_VALUE(TelemetryUser_BuildMachine) KM_ENUM_VALUE(TelemetryUser_ServiceDeveloper)
                KM_ENUM_VALUE(TelemetryUser_Unknown))
KM_ENUM(BugSubmitter, CoreSettings,
        KM_ENUM_VALUE(BugSubmitter_None) KM_ENUM_VALUE(BugSubmitter_Engine)
            KM_ENUM_VALUE(BugSubmitter_ExternalTracker))

KM_VALUE_TYPE(
    CoreSettings, CoreSettings,
    KM_FIELD(JobProcessorCount, "JobProcessorCount")
        KM_FIELD(MaxJobThreadCount, "MaxJobThreadCount") KM_FIELD(RandomTimeSeed, "RandomTimeSeed")
            KM_FIELD(RandomTickSeed, "RandomTickSeed") KM_FIELD(RandomSessionId, "RandomSessionId")
                KM_FIELD(TelemetryEnabled, "TelemetryEnabled")
                    KM_FIELD(TelemetryUser, "TelemetryUser")
                        KM_FIELD(BugSubmission, "BugSubmission") KM_FIELD(UseStorageServer,
                                                                          "UseStorageServer")
                            KM_FIELD(UseDiskCaching, "UseDiskCaching") KM_FIELD(HardwareProfile,
                                                                                "HardwareProfile")
                                KM_FIELD(HardwareCpuBias, "HardwareCpuBias")
                                    KM_FIELD(HardwareGpuBias, "HardwareGpuBias")
                                        KM_FIELD(Ps3RsxMemoryAllocReport, "Ps3RsxMemoryAllocReport")
                                            KM_FIELD(Ps3RsxMemoryMapReport, "Ps3RsxMemoryMapReport")
                                                KM_FIELD(CurrentSKU, "CurrentSKU")
                                                    KM_FIELD(IsDigitalDownload, "IsDigitalDownload")
                                                        KM_FIELD(LevelLayer, "LevelLayer"))

} // namespace km
