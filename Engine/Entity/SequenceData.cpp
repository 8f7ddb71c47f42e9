// Reflection records of the sequence data classes and the ExternalTime accessor.
#include "Engine/Entity/SequenceData.h"

namespace km
{

KM_ENUM(CurveInfinityType, Entity,
        KM_ENUM_VALUE(CurveInfinityType_Constant) KM_ENUM_VALUE(CurveInfinityType_Linear)
            KM_ENUM_VALUE(CurveInfinityType_Cycle) KM_ENUM_VALUE(CurveInfinityType_CycleWithOffset)
                KM_ENUM_VALUE(CurveInfinityType_Oscillate))
KM_ENUM(InterpolationType, Entity,
        KM_ENUM_VALUE(InterpolationType_None) KM_ENUM_VALUE(InterpolationType_Linear)
            KM_ENUM_VALUE(InterpolationType_CatmullRom) KM_ENUM_VALUE(InterpolationType_Curves))
KM_ENUM(TransformPart, Entity,
        KM_ENUM_VALUE(TransformPart_TranslationX) KM_ENUM_VALUE(TransformPart_TranslationY)
            KM_ENUM_VALUE(TransformPart_TranslationZ) KM_ENUM_VALUE(TransformPart_RotationX)
                KM_ENUM_VALUE(TransformPart_RotationY) KM_ENUM_VALUE(TransformPart_RotationZ))

KM_CLASS(PropertyTrackData, DataContainer, Entity, KM_FIELD(m_id, "Id") KM_FIELD(m_times, "Times"))
KM_CLASS(SimplePropertyTrackData, PropertyTrackData, Entity,
         KM_FIELD(m_interpolationType, "InterpolationType"))
KM_CLASS(BoolPropertyTrackData, SimplePropertyTrackData, Entity, KM_FIELD(m_values, "Values"))
KM_CLASS(IntPropertyTrackData, SimplePropertyTrackData, Entity, KM_FIELD(m_values, "Values"))
KM_CLASS(FloatPropertyTrackData, SimplePropertyTrackData, Entity, KM_FIELD(m_values, "Values"))
KM_CLASS(Vec2PropertyTrackData, SimplePropertyTrackData, Entity, KM_FIELD(m_values, "Values"))
KM_CLASS(Vec3PropertyTrackData, SimplePropertyTrackData, Entity, KM_FIELD(m_values, "Values"))
KM_CLASS(Vec4PropertyTrackData, SimplePropertyTrackData, Entity, KM_FIELD(m_values, "Values"))
KM_CLASS(TransformPropertyTrackData, SimplePropertyTrackData, Entity, KM_FIELD(m_values, "Values"))
KM_CLASS(TransformPartPropertyTrackData, PropertyTrackData, Entity,
         KM_FIELD(m_transformPart, "TransformPart") KM_FIELD(m_preInfinity, "PreInfinity")
             KM_FIELD(m_postInfinity, "PostInfinity") KM_FIELD(m_resourceName, "ResourceName")
                 KM_FIELD(m_keyStartIndex, "KeyStartIndex") KM_FIELD(m_keyCount, "KeyCount")
                     KM_FIELD(m_isStatic, "IsStatic") KM_FIELD(m_weighted, "Weighted"))
KM_VALUE_TYPE(SequenceEventData, Entity, KM_FIELD(m_event, "Event") KM_FIELD(m_time, "Time"))
KM_VALUE_TYPE(SequenceIdPair, Entity,
              KM_FIELD(m_trackId, "TrackId") KM_FIELD(m_sequenceId, "SequenceId"))
KM_CLASS(CustomSequenceTrackData, DataContainer, Entity,
         KM_FIELD(m_trackName, "TrackName") KM_FIELD(m_inputLinkMap, "InputLinkMap")
             KM_FIELD(m_outputLinkMap, "OutputLinkMap") KM_FIELD(m_eventMap, "EventMap")
                 KM_FIELD(m_sourcePropertyMap, "SourcePropertyMap")
                     KM_FIELD(m_targetPropertyMap, "TargetPropertyMap")
                         KM_FIELD(m_sourceAndTargetPropertyMap, "SourceAndTargetPropertyMap"))
KM_CLASS(SequenceEntityData, EntityData, Entity,
         KM_FIELD(m_events, "Events") KM_FIELD(m_sequenceStartTime, "SequenceStartTime")
             KM_FIELD(m_sequenceLength, "SequenceLength") KM_FIELD(m_externalTime, "ExternalTime")
                 KM_FIELD(m_propertyTracks, "PropertyTracks") KM_FIELD(m_realm, "Realm")
                     KM_FIELD(m_serverUpdatePass, "ServerUpdatePass")
                         KM_FIELD(m_clientUpdatePass, "ClientUpdatePass")
                             KM_FIELD(m_customSequenceTracks, "CustomSequenceTracks")
                                 KM_FIELD(m_looping, "Looping") KM_FIELD(m_autoStart, "AutoStart")
                                     KM_FIELD(m_autoPlayFirstFrame, "AutoPlayFirstFrame"))
KM_CLASS(SyncedSequenceEntityData, SequenceEntityData, Entity,
         KM_FIELD(m_interpolateTime, "InterpolateTime"))

const float* SequenceEntityData::getExternalTime(const FieldValueLookup& lookup)
{
    return static_cast<const float*>(
        lookup.get(this, int32_t(kExternalTimeHash), &m_externalTime, typeInfoOf<float>()));
}

} // namespace km
