// Test helpers: documents written byte by byte from the layout rules (independently of the
// reader), a stream over a byte vector, and a reporter that collects messages.
#pragma once

#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Stream/Stream.h"

#include <cstring>
#include <string>
#include <vector>

namespace dbtest
{

using Bytes = std::vector<uint8_t>;

inline Bytes varint(uint64_t v)
{
    Bytes out;
    do
    {
        uint8_t b = uint8_t(v & 0x7F);
        v >>= 7;
        if (v)
            b |= 0x80;
        out.push_back(b);
    } while (v);
    return out;
}

inline Bytes zigzag(int64_t v)
{
    return varint((uint64_t(v) << 1) ^ uint64_t(v >> 63));
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

template <class T> Bytes raw(T value)
{
    Bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// An element: the type byte (bit 7 when unnamed), the name and its zero, the payload.
inline Bytes el(uint8_t type, const std::string& name, const Bytes& payload)
{
    Bytes out;
    if (name.empty())
        out.push_back(uint8_t(type | 0x80));
    else
    {
        out.push_back(type);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Size varint, members, closing "Eoo".
inline Bytes body(const std::vector<Bytes>& members)
{
    Bytes content;
    for (const Bytes& m : members)
        content.insert(content.end(), m.begin(), m.end());
    content.push_back(0);
    return cat({varint(content.size()), content});
}

inline Bytes obj(const std::string& name, const std::vector<Bytes>& members)
{
    return el(2, name, body(members));
}
inline Bytes arr(const std::string& name, const std::vector<Bytes>& items)
{
    return el(1, name, body(items));
}
inline Bytes root(const std::vector<Bytes>& members)
{
    return obj("", members);
}

inline Bytes str(const std::string& name, const std::string& text)
{
    Bytes payload = varint(text.size() + 1);
    payload.insert(payload.end(), text.begin(), text.end());
    payload.push_back(0);
    return el(7, name, payload);
}
inline Bytes i32(const std::string& name, int32_t v)
{
    return el(8, name, raw(v));
}
inline Bytes i64(const std::string& name, int64_t v)
{
    return el(9, name, raw(v));
}
inline Bytes vint(const std::string& name, int64_t v)
{
    return el(10, name, zigzag(v));
}
inline Bytes f32(const std::string& name, float v)
{
    return el(11, name, raw(v));
}
inline Bytes f64(const std::string& name, double v)
{
    return el(12, name, raw(v));
}
inline Bytes boolean(const std::string& name, uint8_t v)
{
    return el(6, name, Bytes{v});
}
inline Bytes null(const std::string& name)
{
    return el(4, name, {});
}
inline Bytes timespan(const std::string& name, int64_t v)
{
    return el(21, name, zigzag(v));
}
inline Bytes blob(const std::string& name, const Bytes& data)
{
    return el(19, name, cat({varint(data.size()), data}));
}
inline Bytes digest(uint8_t type, const std::string& name, uint8_t fill)
{
    return el(type, name, Bytes(20, fill));
}

// Collects what a validation reports.
struct Messages
{
    std::vector<std::string> list;
    km::DbValidationReporter reporter()
    {
        return {this,
                [](void* user, const char* m) { static_cast<Messages*>(user)->list.push_back(m); }};
    }
    std::string last() const { return list.empty() ? std::string() : list.back(); }
};

// A readable and writable stream over a byte vector.
class VectorStream final : public km::Stream
{
public:
    VectorStream() : Stream(km::StreamMode_PositionableOut) {}
    explicit VectorStream(Bytes bytes)
        : Stream(km::StreamMode_PositionableIn), m_bytes(std::move(bytes))
    {
    }

    int readBytes(void* buffer, uint64_t count) override
    {
        if (count > m_bytes.size() - m_position)
            return -1;
        std::memcpy(buffer, m_bytes.data() + m_position, size_t(count));
        m_position += count;
        ++m_reads;
        return 0;
    }
    uint64_t remaining() override { return m_bytes.size() - m_position; }
    void skip(uint64_t count) override { m_position += count; }
    int writeBytes(const void* buffer, uint64_t count) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        m_bytes.insert(m_bytes.end(), p, p + count);
        return 0;
    }
    void seek(uint64_t position) override { m_position = position; }
    uint64_t tell() override { return m_position; }
    void flush() override {}

    const Bytes& bytes() const { return m_bytes; }
    uint32_t reads() const { return m_reads; }

private:
    Bytes m_bytes;
    uint64_t m_position = 0;
    uint32_t m_reads = 0;
};

} // namespace dbtest
