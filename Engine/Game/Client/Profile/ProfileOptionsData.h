// The game data that describes the player's options: the ProfileOptionsAsset (file and content
// names of the saved profile, the option descriptions, auto-save on quit) and one description
// class per option kind. Read-only once loaded; the ProfileOptionsManager fills its stores from
// it. The option kind is the description's exact class.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(ClientProfile)

// The category of an option, and the index of its store in each bank.
enum ProfileOptionsType : int32_t
{
    GstAudio = 0,
    GstRender = 1,
    GstInput = 2,
    GstAI = 3,
    GstGameplay = 4,
    GstPlayerProfile = 5,
    GstPersistence = 6,
    GstBinary = 7,
    GstKeyBinding = 8,
    GstCount = 9,
};
KM_DECLARE_REFLECTED_ENUM(ProfileOptionsType)

enum ProfileOptionLowMedHiAdvValue : int32_t
{
    ProfileOptionLowMedHiAdv_Low = 0,
    ProfileOptionLowMedHiAdv_Medium = 1,
    ProfileOptionLowMedHiAdv_High = 2,
    ProfileOptionLowMedHiAdv_Advanced = 3,
};
KM_DECLARE_REFLECTED_ENUM(ProfileOptionLowMedHiAdvValue)

class ProfileOptionData : public DataContainer
{
    KM_REFLECTED_CLASS(ProfileOptionData)
public:
    CString UniqueId;
    ProfileOptionsType Category = GstAudio;
};

class ProfileOptionDataInt : public ProfileOptionData
{
    KM_REFLECTED_CLASS(ProfileOptionDataInt)
public:
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Value = 0;
    int32_t Step = 0;
};

class ProfileOptionDataFloat : public ProfileOptionData
{
    KM_REFLECTED_CLASS(ProfileOptionDataFloat)
public:
    float Min = 0.0f;
    float Max = 0.0f;
    float Value = 0.0f;
    float Step = 0.0f;
};

struct ProfileOptionDataEnumItem
{
    KM_REFLECTED_VALUE_TYPE(ProfileOptionDataEnumItem)
    CString DisplayName;
    bool Default = false;
};

class ProfileOptionDataEnum : public ProfileOptionData
{
    KM_REFLECTED_CLASS(ProfileOptionDataEnum)
public:
    Array<ProfileOptionDataEnumItem> Items;
};

class ProfileOptionDataBool : public ProfileOptionData
{
    KM_REFLECTED_CLASS(ProfileOptionDataBool)
public:
    bool Value = false;
};

class ProfileOptionDataString : public ProfileOptionData
{
    KM_REFLECTED_CLASS(ProfileOptionDataString)
public:
    uint32_t MaxLength = 0;
    CString Value;
};

class ProfileOptionDataBinary : public ProfileOptionData
{
    KM_REFLECTED_CLASS(ProfileOptionDataBinary)
public:
    uint32_t MaxLength = 0;
};

class ProfileOptionLowMedHiAdv : public ProfileOptionData
{
    KM_REFLECTED_CLASS(ProfileOptionLowMedHiAdv)
public:
    ProfileOptionLowMedHiAdvValue Value = ProfileOptionLowMedHiAdv_Low;
};

class ProfileOptionsAsset : public DataContainer
{
    KM_REFLECTED_CLASS(ProfileOptionsAsset)
public:
    CString FileName;
    CString ContentName;
    uint32_t FileSize = 0;
    RefArray<ProfileOptionData> Options;
    bool AutoSaveOnQuit = false;
};

} // namespace km
