#include "Engine/Entity/GhostStream.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/EntityEvent.h"

#include <atomic>
#include <cstring>
#include <new>

namespace km
{

void GhostOutStream::writeReference(GhostStreamWriter& writer, uint32_t value)
{
    writer.bits().writeBits(value, 32);
}

uint32_t GhostOutStream::idForObject(const void*)
{
    return 0;
}

void* GhostInStream::objectForId(uint32_t)
{
    return nullptr;
}

// ---- Writer ---------------------------------------------------------------------------------

void GhostStreamWriter::writeFloat(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    put(word, 32);
}

void GhostStreamWriter::writeUInt64(uint64_t value)
{
    for (uint32_t i = 0; i < 8; ++i)
        put(uint32_t(value >> (8 * i)) & 0xff, 8);
}

void GhostStreamWriter::writeBytes(const void* data, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < length; ++i)
        put(bytes[i], 8);
}

void GhostStreamWriter::writeString(const String& text)
{
    // The length has 16 bits: longer texts are cut rather than sent with a wrong length.
    const uint32_t length = text.size() > 0xffff ? 0xffff : uint32_t(text.size());
    put(length, 16);
    writeBytes(text.c_str(), length);
}

void GhostStreamWriter::writeCString(const char* text)
{
    const size_t full = text ? std::strlen(text) : 0;
    const uint32_t length = full > 0xffff ? 0xffff : uint32_t(full);
    put(length, 16);
    writeBytes(text, length);
}

void GhostStreamWriter::writeVec3(const Vec3& v)
{
    writeFloat(v.x);
    writeFloat(v.y);
    writeFloat(v.z);
}

void GhostStreamWriter::writeVec4(const Vec4& v)
{
    writeFloat(v.x);
    writeFloat(v.y);
    writeFloat(v.z);
    writeFloat(v.w);
}

void GhostStreamWriter::writeQuat(const Quat& q)
{
    writeFloat(q.x);
    writeFloat(q.y);
    writeFloat(q.z);
    writeFloat(q.w);
}

void GhostStreamWriter::writeLinearTransform(const LinearTransform& t)
{
    writeVec3(t.right);
    writeVec3(t.up);
    writeVec3(t.forward);
    writeVec3(t.trans);
}

void GhostStreamWriter::writeWordAt(const void* word)
{
    uint32_t value;
    std::memcpy(&value, word, 4);
    put(value, 32);
}

void GhostStreamWriter::writeReference(uint32_t value)
{
    m_changed |= m_markOnWrite;
    m_stream->writeReference(*this, value);
}

void GhostStreamWriter::writeObjectRef(const void* object)
{
    const uint32_t id = m_stream->idForObject(object);
    put(id, 32);
}

void GhostStreamWriter::writeEvent(const EntityEvent* event)
{
    writeBool(event == nullptr);
    if (!event)
        return;
    writeCString(event->getType()->getName());
    event->writeToGhostStream(*this);
}

// ---- Reader ---------------------------------------------------------------------------------

float GhostStreamReader::readFloat()
{
    const uint32_t word = bits().readBits(32);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

uint64_t GhostStreamReader::readUInt64()
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < 8; ++i)
        value |= uint64_t(bits().readBits(8)) << (8 * i);
    return value;
}

bool GhostStreamReader::readString(String& out)
{
    const uint32_t length = bits().readBits(16);
    if (bits().overflowed() || bits().bitsLeft() < length * 8)
    {
        bits().setOverflow();
        out.assignCString("");
        return false;
    }
    char chunk[256];
    out.assignCString("");
    for (uint32_t done = 0; done < length;)
    {
        const uint32_t n = length - done < sizeof(chunk) ? length - done : uint32_t(sizeof(chunk));
        bits().readBytes(chunk, n);
        out.appendRange(chunk, chunk + n);
        done += n;
    }
    return true;
}

bool GhostStreamReader::readText(TextBuffer& out)
{
    return bits().readString16(out);
}

Vec3 GhostStreamReader::readVec3()
{
    Vec3 v;
    v.x = readFloat();
    v.y = readFloat();
    v.z = readFloat();
    v.w = 0.0f;
    return v;
}

Vec4 GhostStreamReader::readVec4()
{
    Vec4 v;
    v.x = readFloat();
    v.y = readFloat();
    v.z = readFloat();
    v.w = readFloat();
    return v;
}

Quat GhostStreamReader::readQuat()
{
    Quat q;
    q.x = readFloat();
    q.y = readFloat();
    q.z = readFloat();
    q.w = readFloat();
    return q;
}

LinearTransform GhostStreamReader::readLinearTransform()
{
    LinearTransform t;
    t.right = readVec3();
    t.up = readVec3();
    t.forward = readVec3();
    t.trans = readVec3();
    return t;
}

uint32_t GhostStreamReader::readWord(uint32_t* out)
{
    const uint32_t value = bits().readBits(32);
    *out = value;
    return value;
}

void* GhostStreamReader::readObjectRef(bool* invalid)
{
    const uint32_t id = bits().readBits(32);
    if (invalid)
        *invalid = id == 0;
    return id == 0 ? nullptr : m_stream->objectForId(id);
}

void EntityEvent::writeToGhostStream(GhostStreamWriter& writer) const
{
    writer.writeUInt32(uint32_t(m_id));
}

void EntityEvent::readFromGhostStream(GhostStreamReader& reader)
{
    m_id = int32_t(reader.readUInt32());
}

void TransformParameterEvent::writeToGhostStream(GhostStreamWriter& writer) const
{
    (void)writer;
}

void TransformParameterEvent::readFromGhostStream(GhostStreamReader& reader)
{
    (void)reader;
}

// ---- Event factories --------------------------------------------------------------------------

namespace
{

struct GhostEventFactoryEntry
{
    const ClassInfo* type;
    GhostEventFactory factory;
};

constexpr uint32_t kMaxGhostEventFactories = 128;
GhostEventFactoryEntry g_ghostEventFactories[kMaxGhostEventFactories];
std::atomic<uint32_t> g_ghostEventFactoryCount{0};

template <class E> EntityEvent* makeEvent(Allocator* allocator)
{
    void* memory = allocator->alloc(sizeof(E), 16);
    return memory ? new (memory) E() : nullptr;
}

GhostEventFactory findGhostEventFactory(const TypeInfo* type)
{
    if (type == &EntityEvent::s_typeInfo)
        return &makeEvent<EntityEvent>;
    if (type == &ComponentParameterEvent::s_typeInfo)
        return &makeEvent<ComponentParameterEvent>;
    if (type == &IntParameterEvent::s_typeInfo)
        return &makeEvent<IntParameterEvent>;
    if (type == &FloatParameterEvent::s_typeInfo)
        return &makeEvent<FloatParameterEvent>;
    if (type == &StringParameterEvent::s_typeInfo)
        return &makeEvent<StringParameterEvent>;
    if (type == &TransformParameterEvent::s_typeInfo)
        return &makeEvent<TransformParameterEvent>;
    if (type == &MoveParameterEvent::s_typeInfo)
        return &makeEvent<MoveParameterEvent>;
    const uint32_t count = g_ghostEventFactoryCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i)
        if (g_ghostEventFactories[i].type == type)
            return g_ghostEventFactories[i].factory;
    return nullptr;
}

} // namespace

bool registerGhostEventFactory(const ClassInfo* type, GhostEventFactory factory)
{
    if (!type || !factory || !type->isKindOf(&EntityEvent::s_typeInfo))
        return false;
    const uint32_t index = g_ghostEventFactoryCount.load(std::memory_order_relaxed);
    if (index >= kMaxGhostEventFactories)
        return false;
    g_ghostEventFactories[index] = {type, factory};
    g_ghostEventFactoryCount.store(index + 1, std::memory_order_release);
    return true;
}

EntityEvent* GhostStreamReader::readEvent(Allocator* allocator, bool* refused)
{
    if (refused)
        *refused = false;
    if (readBool())
        return nullptr;
    char nameStorage[256];
    TextBuffer name(nameStorage, sizeof(nameStorage));
    if (!readText(name))
        return nullptr;
    // Only kinds of EntityEvent that registered a factory are made: a stream must not be able
    // to instantiate an arbitrary reflected class.
    const TypeInfo* type = TypeInfo::findByName(name.c_str());
    GhostEventFactory factory = nullptr;
    if (type && type->isKindOf(&EntityEvent::s_typeInfo))
        factory = findGhostEventFactory(type);
    if (!factory)
    {
        if (refused)
            *refused = true;
        return nullptr;
    }
    EntityEvent* event = factory(allocator ? allocator : &g_defaultAllocator);
    if (!event)
        return nullptr;
    event->readFromGhostStream(*this);
    return event;
}

// ---- Network object ids ---------------------------------------------------------------------

bool writeNetworkObjectId(const NetworkIdCounters& counters, uint32_t id, GhostStreamWriter& writer)
{
    const uint32_t group = id >> 24;
    if (group > kNetworkIdMaxGroup)
        return false;
    writer.writeBool(group == 0);
    if (group != 0)
        writer.writeRanged(group - 1, kNetworkIdMaxGroup);
    writer.writeRanged(id & 0xffffff, counters.next[group]);
    return true;
}

bool readNetworkObjectId(const NetworkIdCounters& counters, GhostStreamReader& reader, uint32_t& id)
{
    id = 0;
    uint32_t group = 0;
    if (!reader.readBool())
        group = reader.readRanged(kNetworkIdMaxGroup) + 1;
    if (group > kNetworkIdMaxGroup || reader.overflowed())
        return false;
    const uint32_t number = reader.readRanged(counters.next[group]);
    if (reader.overflowed())
        return false;
    id = (group << 24) + number;
    return true;
}

} // namespace km
