// How the server names an entity's bus chain to clients, so that a ghost is created on the same
// blueprint instances as the server's entity.
//
// Bus path record: the entry count (ranged 0..15), then per bus from the entity's bus up to (not
// including) the root: its index (ranged 0..0xffffff), an interface bit, and network object ids:
// with the bit, K1 (reference object space) and K2 (blueprint space); without it K1 (blueprint
// space) and, when K1 is 0, K2 (blueprint space) and K3 (reference object space). Bus list
// record: one bit for a non-empty list, then the count (ranged 0..8191) and each index (ranged
// 0..0xffffff).
//
// The client rebuilds the chain from the root down in its client bus table, reusing a bus whose
// identity and parent match and creating the others. Index values from the network are checked
// (ClientBusTable::acceptsNetworkIndex) and ids naming no object make the read fail (null).
#pragma once

#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/GhostStream.h"
#include "Engine/Entity/NetworkIdRegistry.h"

#include <cstdint>

namespace km
{

class ClientBusTable;

// The id codec counters of every space, as both ends hold them.
struct NetworkIdCodec
{
    NetworkIdCounters counters[NetworkIdSpace_Count];
    NetworkIdRegistry* registry;

    static NetworkIdCodec from(NetworkIdRegistry& registry);
    bool write(NetworkIdSpace space, uint32_t id, GhostStreamWriter& writer) const
    {
        return writeNetworkObjectId(counters[space], id, writer);
    }
    bool read(NetworkIdSpace space, GhostStreamReader& reader, uint32_t& id) const
    {
        return readNetworkObjectId(counters[space], reader, id);
    }
};

struct BusPathEntry
{
    uint32_t index;
    uint32_t k1, k2, k3;
    uint8_t hasInterface;
};

struct BusPath
{
    static constexpr uint32_t kMaxEntries = 15;

    // The entries of bus and its parents below the root, the entity's bus first. False when the
    // chain is longer than kMaxEntries.
    static bool collect(const NetworkIdCodec& codec, EntityBus* bus, BusPathEntry* out,
                        uint32_t& count);
    static bool write(GhostStreamWriter& writer, const NetworkIdCodec& codec, EntityBus* bus);
    // The bus the path names (out holds a count on it), or null for a malformed path or one
    // naming unknown objects.
    static EntityBus* read(GhostStreamReader& reader, const NetworkIdCodec& codec,
                           ClientBusTable& table, EntityBusRef& out);
};

struct BusIndexList
{
    static constexpr uint32_t kMaxCount = 8191;

    // False (writing the empty list) for more than kMaxCount buses.
    static bool write(GhostStreamWriter& writer, EntityBus* const* buses, uint32_t count);
    static bool writeValues(GhostStreamWriter& writer, const uint32_t* values, uint32_t count);
    // Fills out (room for kMaxCount) with the index values, last read first; values the client
    // table would not accept read as 0. Answers the count.
    static uint32_t read(GhostStreamReader& reader, const ClientBusTable& table, int32_t* out);
};

// An entity's identity for its ghost: its data id (in the reference object space, or the entity
// space for the second variant), the bus path of its bus and the index list of the buses it also
// refers to.
struct EntityNetworkIdentity
{
    static bool write(GhostStreamWriter& writer, const NetworkIdCodec& codec,
                      NetworkIdSpace dataSpace, DataContainer* data, EntityBus* bus,
                      EntityBus* const* buses, uint32_t busCount);
    // data is null when its id names no object; false for a malformed record. indexes needs
    // room for BusIndexList::kMaxCount values.
    static bool read(GhostStreamReader& reader, const NetworkIdCodec& codec,
                     NetworkIdSpace dataSpace, ClientBusTable& table, DataContainer*& data,
                     EntityBusRef& bus, int32_t* indexes, uint32_t& indexCount);
};

} // namespace km
