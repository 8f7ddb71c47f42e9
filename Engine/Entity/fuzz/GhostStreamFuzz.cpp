// Ghost stream input: the first byte picks the counter of every id group (1 to 256), the rest is
// read as a bit stream by every value reader in turn, network object ids and events included,
// until the stream runs out.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/GhostStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace km;

namespace
{

struct FuzzIn : GhostInStream
{
    FuzzIn(const uint8_t* bytes, size_t size) : memory(bytes, bytes + size)
    {
        memory.resize(memory.size() + 8);
        m_bits.attachWords(memory.data(), uint32_t(size * 8));
    }
    std::vector<uint8_t> memory;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    TypeInfo::initializeAll();
    NetworkIdCounters counters;
    for (uint32_t& c : counters.next)
        c = uint32_t(bytes[0]) + 1;
    FuzzIn in(bytes + 1, size - 1);
    GhostStreamReader reader(&in);
    for (uint32_t round = 0; round < 64 && !reader.overflowed(); ++round)
    {
        uint32_t id = 0;
        if (readNetworkObjectId(counters, reader, id))
        {
            // The number fits the counter's bit length; beyond the counter it names no object.
            if ((id >> 24) >= kNetworkIdGroupCount ||
                (id & 0xffffff) >= (1u << rangedBitCount(counters.next[id >> 24])))
                __builtin_trap();
        }
        (void)reader.readBool();
        (void)reader.readUInt8();
        (void)reader.readUInt16();
        (void)reader.readRanged(round * 37);
        (void)reader.readFloat();
        (void)reader.readUInt64();
        String text;
        (void)reader.readString(text);
        char storage[64];
        TextBuffer buffer(storage, sizeof(storage));
        (void)reader.readText(buffer);
        if (reader.readVec3().w != 0.0f)
            __builtin_trap();
        (void)reader.readQuat();
        (void)reader.readLinearTransform();
        uint32_t word;
        (void)reader.readWord(&word);
        (void)reader.readObjectRef();
        if (EntityEvent* event = reader.readEvent(&g_defaultAllocator))
        {
            event->~EntityEvent();
            g_defaultAllocator.free(event);
        }
    }
    return 0;
}
