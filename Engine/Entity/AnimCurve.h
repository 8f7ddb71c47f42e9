// Keyframe curves of single float channels and the spline functions simple tracks and cameras
// share. A curve is a sorted run of keys; each segment between two keys is a weighted cubic
// Bezier (time and value cubic in a parameter) or an unweighted cubic Hermite (value cubic in
// time), and a start key's out tangent can turn its segment into a step. Outside the keys the
// curve extends by one of five infinity modes.
//
// The curve is never written during evaluation: each owner keeps an AnimCurveCache holding the
// segment it last set up, so forward playback in small steps rarely searches the keys and sets
// up each segment's polynomial once. A cache belongs to one owner and one thread at a time.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class Allocator;

enum CurveInfinityType : int32_t
{
    CurveInfinityType_Constant = 0,
    CurveInfinityType_Linear = 1,
    CurveInfinityType_Cycle = 2,
    CurveInfinityType_CycleWithOffset = 3,
    CurveInfinityType_Oscillate = 4,
};

// Six floats, packed as the key blocks of track resources store them. A tangent is a vector in
// (time, value) units; the inner control points lie a third of the way along the tangents.
struct AnimCurveKey
{
    float time;
    float value;
    float inTangentX;
    float inTangentY;
    float outTangentX;
    float outTangentY;
};
static_assert(sizeof(AnimCurveKey) == 24);

// An out tangent of (kStepNextTangent, kStepNextTangent) holds the end key's value over the
// segment; (0, 0) holds the start key's value.
inline constexpr float kStepNextTangent = 3.4028235e38f;

// The evaluation state of one curve for one owner. reset() before first use.
struct AnimCurveCache
{
    const AnimCurveKey* m_lastKey = nullptr;
    int32_t m_lastIndex = -1;
    int32_t m_lastInterval = -1;
    uint8_t m_isStep = 0;
    uint8_t m_isStepNext = 0;
    uint8_t m_isLinear = 0;
    float m_startTime = 0.0f;
    float m_endTime = 0.0f;
    // Hermite: cubic, quadratic, linear, constant of value over (time - m_startTime).
    // Bezier: constant, linear, quadratic, cubic of normalised time over the parameter.
    float m_coefficients[4] = {};
    // Bezier: constant, linear, quadratic, cubic of value over the parameter.
    float m_valueCoefficients[4] = {};

    void reset();
    void setupHermite(const float x[4], const float y[4]);
    float evaluateHermite(float time) const;
    // May move the inner controls in x and y so that time is monotonic in the parameter.
    // A segment of zero time range leaves the cache as it was.
    void setupBezier(float x[4], float y[4]);
    float evaluateBezier(float time) const;
};

struct AnimCurve
{
    int32_t m_keyCount = 0;
    uint8_t m_isWeighted = 0;
    uint8_t m_isStatic = 0;
    uint8_t m_ownsKeys = 0;
    int32_t m_preInfinity = CurveInfinityType_Constant;
    int32_t m_postInfinity = CurveInfinityType_Constant;
    // Owns m_keys when m_ownsKeys is set; views into a key block own nothing.
    Allocator* m_allocator = nullptr;
    const AnimCurveKey* m_keys = nullptr;

    // The value at time; a null curve or one without keys yields 0.
    static float evaluate(const AnimCurve* curve, AnimCurveCache& cache, float time);
    // The extension before the first key (before) or after the last.
    static float evaluateInfinity(const AnimCurve* curve, AnimCurveCache& cache, float time,
                                  bool before);
    // True with the index of a key at exactly time, else false with the insertion index.
    static bool findKey(const AnimCurve* curve, float time, int32_t& index);
    // Frees owned keys through the allocator; views are left alone.
    void releaseKeys();
};

// h00 p0 + h01 p1 + h10 m0 + h11 m1 for t in 0..1.
float hermite(float p0, float p1, float m0, float m1, float t);
Vec2& hermite(Vec2& out, const Vec2& p0, const Vec2& p1, const Vec2& m0, const Vec2& m1, float t);
Vec3& hermite(Vec3& out, const Vec3& p0, const Vec3& p1, const Vec3& m0, const Vec3& m1, float t);
Vec4& hermite(Vec4& out, const Vec4& p0, const Vec4& p1, const Vec4& m0, const Vec4& m1, float t);

// The cardinal spline between p1 (t = 0) and p2 (t = 1); tension 0 is Catmull-Rom, tension 1
// gives zero tangents.
float cardinalSpline(float p0, float p1, float p2, float p3, float t, float tension);
Vec2& cardinalSpline(Vec2& out, const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3,
                     float t, float tension);
Vec3& cardinalSpline(Vec3& out, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3,
                     float t, float tension);
Vec4& cardinalSpline(Vec4& out, const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3,
                     float t, float tension);

} // namespace km
