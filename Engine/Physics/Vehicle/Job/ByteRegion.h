// ByteRegion: a region of the race car's state kept as its exact bytes.
//
// The car state crosses the job boundary as one flat block, so each region has a fixed size and
// place. Regions whose records are built by other parts of the job stay byte arrays until their
// records are given fields; code reads and writes them at fixed offsets through the accessors
// below, which copy through memcpy (no aliasing, no alignment demands beyond 4 bytes).
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace km
{

template <size_t N> struct ByteRegion
{
    static_assert(N % 4 == 0, "regions keep the car state's 4-byte grid");
    static constexpr size_t kSize = N;

    alignas(4) uint8_t m_bytes[N];

    uint8_t* data() { return m_bytes; }
    const uint8_t* data() const { return m_bytes; }

    float getFloat(size_t offset) const { return load<float>(offset); }
    void setFloat(size_t offset, float value) { store(offset, value); }
    int32_t getInt(size_t offset) const { return load<int32_t>(offset); }
    void setInt(size_t offset, int32_t value) { store(offset, value); }
    uint32_t getWord(size_t offset) const { return load<uint32_t>(offset); }
    void setWord(size_t offset, uint32_t value) { store(offset, value); }
    uint8_t getByte(size_t offset) const { return m_bytes[offset]; }
    void setByte(size_t offset, uint8_t value) { m_bytes[offset] = value; }
    Vec4 getVec(size_t offset) const { return load<Vec4>(offset); }
    void setVec(size_t offset, const Vec4& value) { store(offset, value); }

    // A plain record (a TuningCurve, a small struct) copied out of or into the region.
    template <typename T> T getRecord(size_t offset) const { return load<T>(offset); }
    template <typename T> void setRecord(size_t offset, const T& value) { store(offset, value); }

    void clear(size_t offset, size_t count) { std::memset(m_bytes + offset, 0, count); }
    void clearAll() { std::memset(m_bytes, 0, N); }

private:
    template <typename T> T load(size_t offset) const
    {
        T value;
        std::memcpy(&value, m_bytes + offset, sizeof(T));
        return value;
    }
    template <typename T> void store(size_t offset, const T& value)
    {
        std::memcpy(m_bytes + offset, &value, sizeof(T));
    }
};

} // namespace km
