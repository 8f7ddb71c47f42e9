// Tools-side curve routines of the vehicle job's library: a SplineCurve turned into an 8-point
// TuningCurve with its error measures, the flat tuning curve, and the timed curve player.
#pragma once

#include "Engine/Physics/Vehicle/SplineCurve.h"
#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <cstdint>

namespace km
{

// Header (inputMin, outputMin, inputMax, outputMax); the six interior x values placed where
// the spline's accumulated bending passes each seventh of its total; y the clamped spline.
void splineToTuningCurve(const SplineCurve& spline, TuningCurve& target);

// Errors in percent of the tuning curve's output range over 160 samples of its input range
// (an empty output range counts as 1). The spline is taken by value and released at the end.
float meanCurveError(const TuningCurve& curve, SplineCurve spline, bool squared);
float maxCurveError(const TuningCurve& curve, SplineCurve spline);

// Header (0, min(v, 0), 1, max(v, 1)), x at eighths, every y v.
void makeConstantCurve(TuningCurve& target, float v);

struct CurvePlayer
{
    float time = 0.0f;
    float start = 0.0f;
    float rate = 0.0f;
    int32_t type = 0; // 0 to 5
    SplineCurve spline;
};

struct CurvePlayerState
{
    enum Phase : int32_t
    {
        Phase_Running = 1,
        Phase_Finished = 3,
        Phase_Held = 5,
    };
    int32_t phase = 0;
    float x = 0.0f;
    float value = 0.0f;
};

void playCurve(const CurvePlayer& player, CurvePlayerState& state);

// One buffer of count + 1 floats kept under a key: asking again with the stored key keeps it,
// any other key replaces it.
class KeyedFloatBuffer
{
public:
    KeyedFloatBuffer() = default;
    ~KeyedFloatBuffer();
    KeyedFloatBuffer(const KeyedFloatBuffer&) = delete;
    KeyedFloatBuffer& operator=(const KeyedFloatBuffer&) = delete;

    // Null when the key is the stored one (the buffer stays) or memory runs out; otherwise the
    // new buffer, cleared.
    float* make(uint32_t count, uint32_t key, float value);
    float* data() const { return m_data; }
    uint32_t size() const { return m_size; }
    float value() const { return m_value; }
    uint32_t generation() const { return m_generation; }

private:
    float* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_key = 0;
    bool m_hasKey = false;
    float m_value = 0.0f;
    uint32_t m_generation = 0;
};

} // namespace km
