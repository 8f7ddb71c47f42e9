// Reflection of the option descriptions and the options asset.
#include "Engine/Game/Client/Profile/ProfileOptionsData.h"

namespace km
{

KM_REFLECTION_MODULE(ClientProfile)

KM_ENUM(ProfileOptionsType, ClientProfile,
        KM_ENUM_VALUE(GstAudio) KM_ENUM_VALUE(GstRender) KM_ENUM_VALUE(GstInput)
            KM_ENUM_VALUE(GstAI) KM_ENUM_VALUE(GstGameplay) KM_ENUM_VALUE(GstPlayerProfile)
                KM_ENUM_VALUE(GstPersistence) KM_ENUM_VALUE(GstBinary) KM_ENUM_VALUE(GstKeyBinding)
                    KM_ENUM_VALUE(GstCount))
KM_ENUM(ProfileOptionLowMedHiAdvValue, ClientProfile,
        KM_ENUM_VALUE(ProfileOptionLowMedHiAdv_Low) KM_ENUM_VALUE(ProfileOptionLowMedHiAdv_Medium)
            KM_ENUM_VALUE(ProfileOptionLowMedHiAdv_High)
                KM_ENUM_VALUE(ProfileOptionLowMedHiAdv_Advanced))

KM_CLASS(ProfileOptionData, DataContainer, ClientProfile,
         KM_FIELD(UniqueId, "UniqueId") KM_FIELD(Category, "Category"))
KM_CLASS(ProfileOptionDataInt, ProfileOptionData, ClientProfile,
         KM_FIELD(Min, "Min") KM_FIELD(Max, "Max") KM_FIELD(Value, "Value") KM_FIELD(Step, "Step"))
KM_CLASS(ProfileOptionDataFloat, ProfileOptionData, ClientProfile,
         KM_FIELD(Min, "Min") KM_FIELD(Max, "Max") KM_FIELD(Value, "Value") KM_FIELD(Step, "Step"))
KM_VALUE_TYPE(ProfileOptionDataEnumItem, ClientProfile,
              KM_FIELD(DisplayName, "DisplayName") KM_FIELD(Default, "Default"))
KM_CLASS(ProfileOptionDataEnum, ProfileOptionData, ClientProfile, KM_FIELD(Items, "Items"))
KM_CLASS(ProfileOptionDataBool, ProfileOptionData, ClientProfile, KM_FIELD(Value, "Value"))
KM_CLASS(ProfileOptionDataString, ProfileOptionData, ClientProfile,
         KM_FIELD(MaxLength, "MaxLength") KM_FIELD(Value, "Value"))
KM_CLASS(ProfileOptionDataBinary, ProfileOptionData, ClientProfile,
         KM_FIELD(MaxLength, "MaxLength"))
KM_CLASS(ProfileOptionLowMedHiAdv, ProfileOptionData, ClientProfile, KM_FIELD(Value, "Value"))
KM_CLASS(ProfileOptionsAsset, DataContainer, ClientProfile,
         KM_FIELD(FileName, "FileName") KM_FIELD(ContentName, "ContentName")
             KM_FIELD(FileSize, "FileSize") KM_FIELD(Options, "Options")
                 KM_FIELD(AutoSaveOnQuit, "AutoSaveOnQuit"))

} // namespace km
