// The writer and reader that entity state goes through on its way to clients (ghost state) and
// to save data, over the bit buffer of a network or save stream.
//
// Every write first ORs the mark-on-write flag into the changed flag, so after writing an
// object's fields the caller knows whether anything was written that counts as a change. A
// caller that can tell whether a field differs from what it sent before brackets the write with
// beginCompare(differs) / endCompare: inside the bracket writes do not mark.
//
// Layouts (most significant bit first): bool 1 bit, UInt8 8, UInt16 16, Int32/UInt32/float 32
// (floats as raw bits), ranged values in the bit length of their maximum (nothing for 0), UInt64
// as 8 bytes lowest address first, texts as a 16-bit length and 8 bits per character, Vec3 as
// three words (read back with w = 0), Vec4/Quat as four, a transform as four Vec3.
//
// Network object ids: the high byte is the id group (the network id registry's slot of a
// compartment), the low 24 bits the number within it. The writer sends 1 for group 0, else 0 and
// (group - 1) ranged by 211; then the number ranged by the group's counter. Groups beyond the
// last counter are refused at both ends.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Stream/BitBuffer.h"

#include <cstdint>

namespace km
{

class Allocator;
class ClassInfo;
class EntityEvent;
class GhostStreamWriter;
class GhostStreamReader;

constexpr uint32_t kNetworkIdGroupCount = 212;
constexpr uint32_t kNetworkIdMaxGroup = kNetworkIdGroupCount - 1;

// Bits needed for values up to max (0 for 0).
inline uint32_t rangedBitCount(uint32_t max)
{
    return max == 0 ? 0 : 32 - uint32_t(__builtin_clz(max));
}

// The output side of a network or save stream: its bit buffer and the operations the writer
// hands on to it.
class GhostOutStream
{
public:
    virtual ~GhostOutStream() = default;
    BitBuffer& bits() { return m_bits; }

    // Writes a reference value in the stream's own form; the default writes its 32 bits.
    virtual void writeReference(GhostStreamWriter& writer, uint32_t value);
    // The network id of a data object (0 when it has none); the default knows none.
    virtual uint32_t idForObject(const void* object);

protected:
    BitBuffer m_bits;
};

// The input side: its bit buffer and the object lookup of references.
class GhostInStream
{
public:
    virtual ~GhostInStream() = default;
    BitBuffer& bits() { return m_bits; }

    // The object a network id stands for, or null; the default knows none.
    virtual void* objectForId(uint32_t id);

protected:
    BitBuffer m_bits;
};

class GhostStreamWriter
{
public:
    explicit GhostStreamWriter(GhostOutStream* stream) : m_stream(stream) {}

    bool changed() const { return m_changed != 0; }
    bool markOnWrite() const { return m_markOnWrite != 0; }
    GhostOutStream* stream() const { return m_stream; }
    BitBuffer& bits() { return m_stream->bits(); }

    void beginCompare(bool changed)
    {
        m_changed |= uint8_t(changed);
        m_markOnWrite = 0;
    }
    void endCompare() { m_markOnWrite = 1; }

    void writeBool(bool value) { put(value ? 1u : 0u, 1); }
    void writeUInt8(uint8_t value) { put(value, 8); }
    void writeUInt16(uint16_t value) { put(value, 16); }
    void writeInt32(int32_t value) { put(uint32_t(value), 32); }
    void writeUInt32(uint32_t value) { put(value, 32); }
    // The value in the bit length of max (nothing when max is 0).
    void writeRanged(uint32_t value, uint32_t max) { put(value, rangedBitCount(max)); }
    void writeFloat(float value);
    void writeUInt64(uint64_t value);
    void writeBytes(const void* data, uint32_t length);
    void writeString(const String& text);
    void writeCString(const char* text);
    void writeVec3(const Vec3& v);
    void writeVec4(const Vec4& v);
    void writeQuat(const Quat& q);
    void writeLinearTransform(const LinearTransform& t);
    void writeWordAt(const void* word);
    void writeReference(uint32_t value);
    // The object's network id (asked of the stream) as 32 plain bits.
    void writeObjectRef(const void* object);
    // (event is null) as a bit; for an event, its type name and then its own fields.
    void writeEvent(const EntityEvent* event);

private:
    void put(uint32_t value, uint32_t bits)
    {
        m_changed |= m_markOnWrite;
        m_stream->bits().writeBits(value, bits);
    }

    GhostOutStream* m_stream;
    uint8_t m_markOnWrite = 1;
    uint8_t m_changed = 0;
};

class GhostStreamReader
{
public:
    explicit GhostStreamReader(GhostInStream* stream) : m_stream(stream) {}

    GhostInStream* stream() const { return m_stream; }
    BitBuffer& bits() { return m_stream->bits(); }
    bool overflowed() const { return m_stream->bits().overflowed(); }

    bool readBool() { return bits().readBits(1) != 0; }
    uint8_t readUInt8() { return uint8_t(bits().readBits(8)); }
    uint16_t readUInt16() { return uint16_t(bits().readBits(16)); }
    int32_t readInt32() { return int32_t(bits().readBits(32)); }
    uint32_t readUInt32() { return bits().readBits(32); }
    uint32_t readRanged(uint32_t max) { return bits().readBits(rangedBitCount(max)); }
    float readFloat();
    uint64_t readUInt64();
    void readBytes(void* buffer, uint32_t length) { bits().readBytes(buffer, length); }
    // Both: 16-bit length, then the bytes; false when the stream ran short.
    bool readString(String& out);
    bool readText(TextBuffer& out);
    Vec3 readVec3();
    Vec4 readVec4();
    Quat readQuat();
    LinearTransform readLinearTransform();
    uint32_t readWord(uint32_t* out);
    // Null for id 0 (setting *invalid when given); otherwise the stream's object for the id.
    void* readObjectRef(bool* invalid = nullptr);
    // An event written by writeEvent, made with allocator (default heap when null). Null for a
    // null event, a short stream, or a type name that is not a registered kind of EntityEvent
    // (*refused is set then, when given).
    EntityEvent* readEvent(Allocator* allocator, bool* refused = nullptr);

private:
    GhostInStream* m_stream;
};

// Event classes that may arrive in ghost streams register how to make an empty one; EntityEvent
// itself is registered. Answers false when the table is full or type is no kind of EntityEvent.
using GhostEventFactory = EntityEvent* (*)(Allocator* allocator);
bool registerGhostEventFactory(const ClassInfo* type, GhostEventFactory factory);

// The per-group counters both ends decode ids with: the next number of each group.
struct NetworkIdCounters
{
    uint32_t next[kNetworkIdGroupCount];
};

// False (writing nothing) for an id whose group has no counter.
bool writeNetworkObjectId(const NetworkIdCounters& counters, uint32_t id,
                          GhostStreamWriter& writer);
// False for a group beyond the last counter or a short stream (id is then 0).
bool readNetworkObjectId(const NetworkIdCounters& counters, GhostStreamReader& reader,
                         uint32_t& id);

} // namespace km
