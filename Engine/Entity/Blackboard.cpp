// Reflection records of the blackboard model and the arithmetic of the mappings.
#include "Engine/Entity/Blackboard.h"

namespace km
{

KM_ENUM(BlackboardScope, Entity,
        KM_ENUM_VALUE(BlackboardScope_Level) KM_ENUM_VALUE(BlackboardScope_Entity)
            KM_ENUM_VALUE(BlackboardScope_Count))
KM_ENUM(EmitterParameter, Entity,
        KM_ENUM_VALUE(EmitterParameterNone) KM_ENUM_VALUE(EmitterParameter1)
            KM_ENUM_VALUE(EmitterParameter2) KM_ENUM_VALUE(EmitterParameter3)
                KM_ENUM_VALUE(EmitterFloatParameterCount) KM_ENUM_VALUE(EmitterParameterVec)
                    KM_ENUM_VALUE(EmitterParameterDistance)
                        KM_ENUM_VALUE(EmitterParameterParticleSpeed)
                            KM_ENUM_VALUE(EmitterParameter4))
KM_ENUM(BBOperand, Entity,
        KM_ENUM_VALUE(BBOperand_Add) KM_ENUM_VALUE(BBOperand_Subtract)
            KM_ENUM_VALUE(BBOperand_Multiply) KM_ENUM_VALUE(BBOperand_Divide)
                KM_ENUM_VALUE(BBOperand_Count))
KM_ENUM(MultiPointLineType, Entity,
        KM_ENUM_VALUE(Linear) KM_ENUM_VALUE(Power) KM_ENUM_VALUE(OneMinusEqualPower)
            KM_ENUM_VALUE(OneMinusEqualPowerSquared) KM_ENUM_VALUE(EqualPowerSquared))

KM_CLASS(BlackboardField, DataContainer, Entity,
         KM_FIELD(m_itemType, "ItemType") KM_FIELD(m_readOnly, "ReadOnly") KM_FIELD(m_name, "Name"))
KM_CLASS(Blackboard, DataContainer, Entity,
         KM_FIELD(m_scope, "Scope") KM_FIELD(m_parentScope, "ParentScope")
             KM_FIELD(m_fields, "Fields"))
KM_CLASS(BlackboardDirectoryAsset, Asset, Entity, KM_FIELD(m_directory, "Directory"))
KM_CLASS(BlackboardFieldRef, DataContainer, Entity, )
KM_CLASS(RelativeBBField, BlackboardFieldRef, Entity, )
KM_CLASS(BBField, BlackboardFieldRef, Entity, KM_FIELD(m_name, "Name") KM_FIELD(m_scope, "Scope"))
KM_VALUE_TYPE(MultiPointLinePoint, Entity,
              KM_FIELD(m_point, "Point") KM_FIELD(m_lineType, "LineType"))
KM_VALUE_TYPE(MultiPointLine, Entity, KM_FIELD(m_points, "Points"))
KM_CLASS(BBMap, DataContainer, Entity, KM_FIELD(m_numInputsRequired, "NumInputsRequired"))
KM_CLASS(BBMap2, BBMap, Entity, KM_FIELD(m_scalar, "Scalar"))
KM_CLASS(BBMapToMinMax, BBMap2, Entity, KM_FIELD(m_chooseMin, "ChooseMin"))
KM_CLASS(BBMapDoOperation, BBMap2, Entity, KM_FIELD(m_operand, "Operand"))
KM_CLASS(BBMapToNorm, BBMap, Entity, KM_FIELD(m_maxValue, "MaxValue"))
KM_CLASS(BBMapToCurve, BBMap, Entity,
         KM_FIELD(m_curve, "Curve") KM_FIELD(m_outputIsXTimesY, "OutputIsXTimesY")
             KM_FIELD(m_clampOutput, "ClampOutput") KM_FIELD(m_clampOutputMin, "ClampOutputMin")
                 KM_FIELD(m_clampOutputMax, "ClampOutputMax"))
KM_CLASS(ParameterBlackboardAssociation, DataContainer, Entity,
         KM_FIELD(m_emitterParameter, "EmitterParameter")
             KM_FIELD(m_blackboardField1, "BlackboardField1")
                 KM_FIELD(m_blackboardField2, "BlackboardField2")
                     KM_FIELD(m_blackboardMapping, "BlackboardMapping"))

float MultiPointLine::evaluate(float x) const
{
    const uint32_t n = m_points.size();
    if (n == 0)
        return 0.0f;
    const MultiPointLinePoint* p = m_points.data();
    if (n == 1)
        return p[0].m_point.y;
    double v = x;
    if (p[0].m_point.x > v)
        v = p[0].m_point.x;
    if (v > p[n - 1].m_point.x)
        v = p[n - 1].m_point.x;
    // The first bracketing segment; unsorted points may leave none, and then the last segment
    // is used (its t may fall outside [0, 1]), never an element past the array.
    uint32_t i = 0;
    for (; i + 1 < n; ++i)
        if (p[i].m_point.x <= v && p[i + 1].m_point.x >= v)
            break;
    if (i + 1 >= n)
        i = n - 2;
    const double d = double(p[i + 1].m_point.x) - double(p[i].m_point.x);
    const double t = d > 0 ? (v - p[i].m_point.x) / d : 0.0;
    return float((double(p[i + 1].m_point.y) - double(p[i].m_point.y)) * t + p[i].m_point.y);
}

float BBMap::map2(float, float) const
{
    return 0.0f;
}

float BBMap::map1(float) const
{
    return 0.0f;
}

float BBMapToMinMax::map2(float a, float b) const
{
    if (m_chooseMin)
        return a < b ? a : b;
    return a > b ? a : b;
}

float BBMapDoOperation::map2(float a, float b) const
{
    const double x = a, y = b;
    switch (m_operand)
    {
    case BBOperand_Add:
        return float(x + y);
    case BBOperand_Subtract:
        return float(x - y);
    case BBOperand_Multiply:
        return float(x * y);
    case BBOperand_Divide:
        return float(x / y); // a zero divisor gives inf or NaN, as float division does
    default:
        return 0.0f;
    }
}

float BBMapToNorm::map1(float x) const
{
    double v = double(x) / double(m_maxValue);
    if (v < 0)
        v = 0;
    if (v > 1)
        v = 1;
    return float(v);
}

float BBMapToCurve::map1(float x) const
{
    double v = m_curve.evaluate(x);
    if (m_outputIsXTimesY)
        v = v * double(x);
    if (m_clampOutput)
    {
        v = v > m_clampOutputMin ? v : double(m_clampOutputMin);
        v = v < m_clampOutputMax ? v : double(m_clampOutputMax);
    }
    return float(v);
}

} // namespace km
