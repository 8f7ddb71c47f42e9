// The reflection of the "Core" settings: the value type CoreSettings and its enums. The text
// fields are static texts outside the reflected record; the settings manager reaches them through
// the static text field list below.
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include <cstddef>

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

namespace
{

#define KM_CORE_TEXT_FIELD_(field) {#field, uint32_t(offsetof(CoreSettings, field))},
constexpr StaticTextField kCoreTextFields[] = {
    KM_CORE_TEXT_FIELD_(Host) KM_CORE_TEXT_FIELD_(HostUser) KM_CORE_TEXT_FIELD_(HostUserDomain)
        KM_CORE_TEXT_FIELD_(InitSeed) KM_CORE_TEXT_FIELD_(TelemetryServer)
            KM_CORE_TEXT_FIELD_(BugTrackerServer) KM_CORE_TEXT_FIELD_(GameConfigurationName)
                KM_CORE_TEXT_FIELD_(ProfileDirectoryName) KM_CORE_TEXT_FIELD_(AvailableLanguages)
                    KM_CORE_TEXT_FIELD_(AvailableAudioLanguages)};
#undef KM_CORE_TEXT_FIELD_

StaticTextFieldList s_coreTextFields{&CoreSettings::s_typeInfo, kCoreTextFields,
                                     uint32_t(sizeof(kCoreTextFields) / sizeof(kCoreTextFields[0])),
                                     nullptr};
const bool s_coreTextFieldsRegistered = (registerStaticTextFields(s_coreTextFields), true);

} // namespace

} // namespace km
