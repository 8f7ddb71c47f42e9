// The blackboard data model: typed named fields per scope, the directory of blackboards, and the
// mappings (BBMap classes) that turn one or two field values into an effect parameter, with the
// piecewise-linear MultiPointLine that BBMapToCurve evaluates. Arithmetic runs in double
// precision and is rounded to float. A curve whose points are not in ascending x, and division
// by zero in the mappings, stay inside the point array and give a float result (inf or NaN)
// rather than failing.
#pragma once

#include "Engine/Entity/EntityData.h"

namespace km
{

enum BlackboardScope : int32_t
{
    BlackboardScope_Level = 0,
    BlackboardScope_Entity = 1,
    BlackboardScope_Count = 2,
};
KM_DECLARE_REFLECTED_ENUM(BlackboardScope)

enum EmitterParameter : int32_t
{
    EmitterParameterNone = 0,
    EmitterParameter1 = 1,
    EmitterParameter2 = 2,
    EmitterParameter3 = 3,
    EmitterFloatParameterCount = 4,
    EmitterParameterVec = 5,
    EmitterParameterDistance = 6,
    EmitterParameterParticleSpeed = 7,
    EmitterParameter4 = 4,
};
KM_DECLARE_REFLECTED_ENUM(EmitterParameter)

enum BBOperand : int32_t
{
    BBOperand_Add = 0,
    BBOperand_Subtract = 1,
    BBOperand_Multiply = 2,
    BBOperand_Divide = 3,
    BBOperand_Count = 4,
};
KM_DECLARE_REFLECTED_ENUM(BBOperand)

enum MultiPointLineType : int32_t
{
    Linear = 0,
    Power = 1,
    OneMinusEqualPower = 2,
    OneMinusEqualPowerSquared = 3,
    EqualPowerSquared = 4,
};
KM_DECLARE_REFLECTED_ENUM(MultiPointLineType)

class BlackboardField : public DataContainer
{
    KM_REFLECTED_CLASS(BlackboardField)
public:
    CString m_itemType;
    bool m_readOnly = true;
    CString m_name;
};

class Blackboard : public DataContainer
{
    KM_REFLECTED_CLASS(Blackboard)
public:
    BlackboardScope m_scope = BlackboardScope_Level;
    BlackboardScope m_parentScope = BlackboardScope_Level;
    RefArray<BlackboardField> m_fields;
};

class BlackboardDirectoryAsset : public Asset
{
    KM_REFLECTED_CLASS(BlackboardDirectoryAsset)
public:
    RefArray<Blackboard> m_directory;
};

class BlackboardFieldRef : public DataContainer
{
    KM_REFLECTED_CLASS(BlackboardFieldRef)
};

class RelativeBBField : public BlackboardFieldRef
{
    KM_REFLECTED_CLASS(RelativeBBField)
public:
    virtual uint32_t relativeField() const { return 0; }
};

class BBField : public BlackboardFieldRef
{
    KM_REFLECTED_CLASS(BBField)
public:
    CString m_name;
    BlackboardScope m_scope = BlackboardScope_Entity;
};

struct MultiPointLinePoint
{
    KM_REFLECTED_VALUE_TYPE(MultiPointLinePoint)
    Vec2 m_point = {0, 0};
    MultiPointLineType m_lineType = Linear;
};

struct MultiPointLine
{
    KM_REFLECTED_VALUE_TYPE(MultiPointLine)
    Array<MultiPointLinePoint> m_points;

    // The piecewise-linear value at x (0 without points, the one y with one point).
    float evaluate(float x) const;
};

class BBMap : public DataContainer
{
    KM_REFLECTED_CLASS(BBMap)
public:
    virtual float map2(float a, float b) const;
    virtual float map1(float x) const;
    int32_t m_numInputsRequired = 1;
};

class BBMap2 : public BBMap
{
    KM_REFLECTED_CLASS(BBMap2)
public:
    BBMap2() { m_numInputsRequired = 2; }
    float m_scalar = 1.0f;
};

class BBMapToMinMax : public BBMap2
{
    KM_REFLECTED_CLASS(BBMapToMinMax)
public:
    float map2(float a, float b) const override;
    bool m_chooseMin = true;
};

class BBMapDoOperation : public BBMap2
{
    KM_REFLECTED_CLASS(BBMapDoOperation)
public:
    float map2(float a, float b) const override;
    BBOperand m_operand = BBOperand_Add;
};

class BBMapToNorm : public BBMap
{
    KM_REFLECTED_CLASS(BBMapToNorm)
public:
    float map1(float x) const override;
    float m_maxValue = 1.0f;
};

class BBMapToCurve : public BBMap
{
    KM_REFLECTED_CLASS(BBMapToCurve)
public:
    float map1(float x) const override;
    MultiPointLine m_curve;
    bool m_outputIsXTimesY = false;
    bool m_clampOutput = false;
    float m_clampOutputMin = 0.0f;
    float m_clampOutputMax = 1.0f;
};

class ParameterBlackboardAssociation : public DataContainer
{
    KM_REFLECTED_CLASS(ParameterBlackboardAssociation)
public:
    EmitterParameter m_emitterParameter = EmitterParameter1;
    RefPtr<BlackboardFieldRef> m_blackboardField1;
    RefPtr<BlackboardFieldRef> m_blackboardField2;
    RefPtr<BBMap> m_blackboardMapping;
};

} // namespace km
