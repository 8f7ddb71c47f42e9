// The data of sequences: property tracks (simple tracks holding one value per key time, and
// transform-part tracks whose keys live in an animation track resource), timeline events,
// custom track descriptions and SequenceEntityData itself.
//
// Invariant of simple tracks: Values holds one value per entry of Times (ascending
// milliseconds); the compiler refuses tracks that break it. Transform-part tracks use their
// keys' own times, in seconds.
#pragma once

#include "Engine/Entity/AnimCurve.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityData.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTED_ENUM(CurveInfinityType)

enum InterpolationType : int32_t
{
    InterpolationType_None = 0,
    InterpolationType_Linear = 1,
    InterpolationType_CatmullRom = 2,
    InterpolationType_Curves = 3,
};
KM_DECLARE_REFLECTED_ENUM(InterpolationType)

enum TransformPart : int32_t
{
    TransformPart_TranslationX = 0,
    TransformPart_TranslationY = 1,
    TransformPart_TranslationZ = 2,
    TransformPart_RotationX = 3,
    TransformPart_RotationY = 4,
    TransformPart_RotationZ = 5,
};
KM_DECLARE_REFLECTED_ENUM(TransformPart)

class PropertyTrackData : public DataContainer
{
    KM_REFLECTED_CLASS(PropertyTrackData)
public:
    int32_t m_id = 0;
    Array<int32_t> m_times;
};

class SimplePropertyTrackData : public PropertyTrackData
{
    KM_REFLECTED_CLASS(SimplePropertyTrackData)
public:
    InterpolationType m_interpolationType = InterpolationType_Linear;
};

class BoolPropertyTrackData : public SimplePropertyTrackData
{
    KM_REFLECTED_CLASS(BoolPropertyTrackData)
public:
    Array<bool> m_values;
};

class IntPropertyTrackData : public SimplePropertyTrackData
{
    KM_REFLECTED_CLASS(IntPropertyTrackData)
public:
    Array<int32_t> m_values;
};

class FloatPropertyTrackData : public SimplePropertyTrackData
{
    KM_REFLECTED_CLASS(FloatPropertyTrackData)
public:
    Array<float> m_values;
};

class Vec2PropertyTrackData : public SimplePropertyTrackData
{
    KM_REFLECTED_CLASS(Vec2PropertyTrackData)
public:
    Array<Vec2> m_values;
};

class Vec3PropertyTrackData : public SimplePropertyTrackData
{
    KM_REFLECTED_CLASS(Vec3PropertyTrackData)
public:
    Array<Vec3> m_values;
};

class Vec4PropertyTrackData : public SimplePropertyTrackData
{
    KM_REFLECTED_CLASS(Vec4PropertyTrackData)
public:
    Array<Vec4> m_values;
};

class TransformPropertyTrackData : public SimplePropertyTrackData
{
    KM_REFLECTED_CLASS(TransformPropertyTrackData)
public:
    Array<LinearTransform> m_values;
};

class TransformPartPropertyTrackData : public PropertyTrackData
{
    KM_REFLECTED_CLASS(TransformPartPropertyTrackData)
public:
    TransformPart m_transformPart = TransformPart_TranslationX;
    CurveInfinityType m_preInfinity = CurveInfinityType_Constant;
    CurveInfinityType m_postInfinity = CurveInfinityType_Constant;
    CString m_resourceName;
    uint32_t m_keyStartIndex = 0;
    uint32_t m_keyCount = 0;
    bool m_isStatic = false;
    bool m_weighted = false;
};

struct SequenceEventData
{
    KM_REFLECTED_VALUE_TYPE(SequenceEventData)
    EventSpec m_event;
    int32_t m_time = 0;
};

// A pair of a custom track's own id and the sequence's id it maps to.
struct SequenceIdPair
{
    KM_REFLECTED_VALUE_TYPE(SequenceIdPair)
    int32_t m_trackId = 0;
    int32_t m_sequenceId = 0;
};

class CustomSequenceTrackData : public DataContainer
{
    KM_REFLECTED_CLASS(CustomSequenceTrackData)
public:
    CString m_trackName;
    Array<SequenceIdPair> m_inputLinkMap;
    Array<SequenceIdPair> m_outputLinkMap;
    Array<SequenceIdPair> m_eventMap;
    Array<SequenceIdPair> m_sourcePropertyMap;
    Array<SequenceIdPair> m_targetPropertyMap;
    Array<SequenceIdPair> m_sourceAndTargetPropertyMap;
};

class SequenceEntityData : public EntityData
{
    KM_REFLECTED_CLASS(SequenceEntityData)
public:
    static constexpr uint32_t kExternalTimeHash = fieldNameHash("ExternalTime");

    Realm getRealm() const override { return m_realm; }
    // The address of the effective ExternalTime within the lookup's context: the field itself
    // when nothing drives it.
    const float* getExternalTime(const FieldValueLookup& lookup);

    Array<SequenceEventData> m_events;
    int32_t m_sequenceStartTime = 0;
    int32_t m_sequenceLength = 10000;
    float m_externalTime = 0.0f;
    RefArray<PropertyTrackData> m_propertyTracks;
    Realm m_realm = Realm_Client;
    UpdatePass m_serverUpdatePass = UpdatePass_PreSim;
    UpdatePass m_clientUpdatePass = UpdatePass_PostSim;
    RefArray<CustomSequenceTrackData> m_customSequenceTracks;
    bool m_looping = false;
    bool m_autoStart = false;
    bool m_autoPlayFirstFrame = false;
};

class SyncedSequenceEntityData : public SequenceEntityData
{
    KM_REFLECTED_CLASS(SyncedSequenceEntityData)
public:
    bool m_interpolateTime = false;
};

} // namespace km
