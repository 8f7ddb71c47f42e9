// Reads a fuzz input as a stream of floats and words; past the end it yields zeros, so every
// input of any length is a complete case.
#pragma once

#include "External/Qv/Math/Vpu.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zw::collision::fuzz
{

class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint32_t Word()
    {
        uint8_t bytes[4] = {};
        for (uint8_t& b : bytes)
            b = m_offset < m_size ? m_data[m_offset++] : 0;
        uint32_t w;
        std::memcpy(&w, bytes, 4);
        return w;
    }
    float Float()
    {
        const uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    zw::math::vpu::Vector3 Vector()
    {
        const float x = Float(), y = Float(), z = Float();
        return zw::math::vpu::Vector3(x, y, z);
    }
    zw::math::vpu::VecFloat Splat() { return zw::math::vpu::VecFloat(Float()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

} // namespace zw::collision::fuzz
