#include "Engine/Entity/BusNetworkIdentity.h"

#include "Engine/Entity/BusTables.h"
#include "Engine/Entity/EntityWorld.h"

namespace km
{

namespace
{

constexpr uint32_t kMaxBusIndex = 0xffffff;

bool slotOfLevelCompartment(NetworkIdRegistry& registry, uint32_t id)
{
    const uint32_t compartment = registry.compartmentOfId(id);
    return compartment >= 5 && compartment <= 215;
}

} // namespace

NetworkIdCodec NetworkIdCodec::from(NetworkIdRegistry& registry)
{
    NetworkIdCodec codec;
    codec.registry = &registry;
    for (uint32_t s = 0; s < NetworkIdSpace_Count; ++s)
        registry.copyCounters(NetworkIdSpace(s), codec.counters[s]);
    return codec;
}

bool BusPath::collect(const NetworkIdCodec& codec, EntityBus* bus, BusPathEntry* out,
                      uint32_t& count)
{
    NetworkIdRegistry& registry = *codec.registry;
    count = 0;
    for (; bus && bus->parent(); bus = bus->parent())
    {
        if (count == kMaxEntries)
            return false;
        BusPathEntry& e = out[count++];
        e = {bus->index(), 0, 0, 0, 0};
        DataContainer* ownerData = bus->owner() ? bus->owner()->dataObject() : nullptr;
        if (GameObjectData* interfaceData = bus->getInterfaceData())
        {
            e.hasInterface = 1;
            e.k1 = registry.findId(NetworkIdSpace_ReferenceObject, interfaceData);
            e.k2 = registry.findId(NetworkIdSpace_Blueprint, ownerData);
            continue;
        }
        e.k1 = bus->networkId();
        if (e.k1 != 0)
            continue;
        const uint32_t t = registry.findId(NetworkIdSpace_Blueprint, ownerData);
        if (slotOfLevelCompartment(registry, t))
        {
            e.k2 = t;
            GameObjectData* own =
                bus->isSingle() ? static_cast<SingleEntityBus*>(bus)->data() : nullptr;
            e.k3 = registry.findId(NetworkIdSpace_ReferenceObject, own);
        }
        else
            e.k1 = t;
    }
    return true;
}

bool BusPath::write(GhostStreamWriter& writer, const NetworkIdCodec& codec, EntityBus* bus)
{
    BusPathEntry entries[kMaxEntries];
    uint32_t count = 0;
    if (!collect(codec, bus, entries, count))
        return false;
    writer.writeRanged(count, kMaxEntries);
    for (uint32_t i = 0; i < count; ++i)
    {
        const BusPathEntry& e = entries[i];
        writer.writeRanged(e.index, kMaxBusIndex);
        writer.writeBool(e.hasInterface != 0);
        bool ok;
        if (e.hasInterface)
            ok = codec.write(NetworkIdSpace_ReferenceObject, e.k1, writer) &&
                 codec.write(NetworkIdSpace_Blueprint, e.k2, writer);
        else
        {
            ok = codec.write(NetworkIdSpace_Blueprint, e.k1, writer);
            if (ok && e.k1 == 0)
                ok = codec.write(NetworkIdSpace_Blueprint, e.k2, writer) &&
                     codec.write(NetworkIdSpace_ReferenceObject, e.k3, writer);
        }
        if (!ok)
            return false;
    }
    return true;
}

EntityBus* BusPath::read(GhostStreamReader& reader, const NetworkIdCodec& codec,
                         ClientBusTable& table, EntityBusRef& out)
{
    NetworkIdRegistry& registry = *codec.registry;
    BusPathEntry entries[kMaxEntries];
    const uint32_t count = reader.readRanged(kMaxEntries);
    // Stored in reverse: the bus nearest the root is built first.
    for (uint32_t i = 0; i < count; ++i)
    {
        BusPathEntry& e = entries[count - 1 - i];
        e = {reader.readRanged(kMaxBusIndex), 0, 0, 0, uint8_t(reader.readBool())};
        bool ok;
        if (e.hasInterface)
            ok = codec.read(NetworkIdSpace_ReferenceObject, reader, e.k1) &&
                 codec.read(NetworkIdSpace_Blueprint, reader, e.k2);
        else
        {
            ok = codec.read(NetworkIdSpace_Blueprint, reader, e.k1);
            if (ok && e.k1 == 0)
                ok = codec.read(NetworkIdSpace_Blueprint, reader, e.k2) &&
                     codec.read(NetworkIdSpace_ReferenceObject, reader, e.k3);
        }
        if (!ok || reader.overflowed() || (e.index != 0 && !table.acceptsNetworkIndex(e.index)))
        {
            out.assign(nullptr);
            return nullptr;
        }
    }

    EntityBus* parent = table.rootBus();
    out.assign(parent);
    for (uint32_t i = 0; i < count; ++i)
    {
        const BusPathEntry& e = entries[i];
        EntityBus* existing = table.busAt(e.index);
        const bool parentMatches = existing && existing->parent() == parent;
        EntityBus* bus = nullptr;
        GameObjectData* interfaceData = nullptr;
        EntityBusData* busData = nullptr;
        if (e.hasInterface)
        {
            if (parentMatches && existing->getInterfaceData() &&
                registry.findId(NetworkIdSpace_ReferenceObject, existing->getInterfaceData()) ==
                    e.k1)
                bus = existing;
            else
            {
                auto* reference = static_cast<ReferenceObjectData*>(
                    registry.findObject(NetworkIdSpace_ReferenceObject, e.k1));
                if (reference && !reference->getType()->isKindOf(&ReferenceObjectData::s_typeInfo))
                    reference = nullptr;
                interfaceData = reference;
                DataContainer* named =
                    e.k2 ? registry.findObject(NetworkIdSpace_Blueprint, e.k2) : nullptr;
                if (named && named->getType()->isKindOf(&EntityBusData::s_typeInfo))
                    busData = static_cast<EntityBusData*>(named);
                else if (!e.k2 && reference)
                    busData = reference->m_blueprint.get();
                if (!reference || !busData)
                {
                    out.assign(nullptr);
                    return nullptr;
                }
            }
        }
        else if (parentMatches && existing->networkId() == e.k1 && e.k1 != 0)
            bus = existing;
        else if (e.k1 == 0)
        {
            DataContainer* blueprint = registry.findObject(NetworkIdSpace_Blueprint, e.k2);
            DataContainer* data = registry.findObject(NetworkIdSpace_ReferenceObject, e.k3);
            EntityOwner* owner = blueprint ? table.findOwner(blueprint) : nullptr;
            if (!owner || !data || !data->getType()->isKindOf(&GameObjectData::s_typeInfo))
            {
                out.assign(nullptr);
                return nullptr;
            }
            bus = table.findOrCreateSingleBus(owner, parent, static_cast<GameObjectData*>(data),
                                              int32_t(e.index));
        }
        else
        {
            DataContainer* named = registry.findObject(NetworkIdSpace_Blueprint, e.k1);
            if (!named || !named->getType()->isKindOf(&EntityBusData::s_typeInfo))
            {
                out.assign(nullptr);
                return nullptr;
            }
            busData = static_cast<EntityBusData*>(named);
        }

        if (!bus)
        {
            if (!interfaceData && parent && parent->isSingle())
                interfaceData = static_cast<SingleEntityBus*>(parent)->data();
            bus = EntityBus::createFor(parent ? parent->owner() : nullptr, parent, interfaceData,
                                       busData);
            if (!bus)
            {
                out.assign(nullptr);
                return nullptr;
            }
            if (bus != parent)
                table.replaceEntry(e.index, bus);
        }
        out.assign(bus);
        parent = bus;
    }
    return out.get();
}

bool BusIndexList::write(GhostStreamWriter& writer, EntityBus* const* buses, uint32_t count)
{
    if (count > kMaxCount)
    {
        writer.writeBool(false);
        return false;
    }
    writer.writeBool(count != 0);
    if (count == 0)
        return true;
    writer.writeRanged(count, kMaxCount);
    for (uint32_t i = 0; i < count; ++i)
        writer.writeRanged(buses[i] ? buses[i]->index() : 0, kMaxBusIndex);
    return true;
}

bool BusIndexList::writeValues(GhostStreamWriter& writer, const uint32_t* values, uint32_t count)
{
    if (count > kMaxCount)
    {
        writer.writeBool(false);
        return false;
    }
    writer.writeBool(count != 0);
    if (count == 0)
        return true;
    writer.writeRanged(count, kMaxCount);
    for (uint32_t i = 0; i < count; ++i)
        writer.writeRanged(values[i], kMaxBusIndex);
    return true;
}

uint32_t BusIndexList::read(GhostStreamReader& reader, const ClientBusTable& table, int32_t* out)
{
    if (!reader.readBool())
        return 0;
    const uint32_t count = reader.readRanged(kMaxCount);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t value = reader.readRanged(kMaxBusIndex);
        out[count - 1 - i] = table.acceptsNetworkIndex(value) ? int32_t(value) : 0;
    }
    return reader.overflowed() ? 0 : count;
}

bool EntityNetworkIdentity::write(GhostStreamWriter& writer, const NetworkIdCodec& codec,
                                  NetworkIdSpace dataSpace, DataContainer* data, EntityBus* bus,
                                  EntityBus* const* buses, uint32_t busCount)
{
    return codec.write(dataSpace, codec.registry->findId(dataSpace, data), writer) &&
           BusPath::write(writer, codec, bus) && BusIndexList::write(writer, buses, busCount);
}

bool EntityNetworkIdentity::read(GhostStreamReader& reader, const NetworkIdCodec& codec,
                                 NetworkIdSpace dataSpace, ClientBusTable& table,
                                 DataContainer*& data, EntityBusRef& bus, int32_t* indexes,
                                 uint32_t& indexCount)
{
    data = nullptr;
    indexCount = 0;
    uint32_t id = 0;
    if (!codec.read(dataSpace, reader, id))
        return false;
    data = codec.registry->findObject(dataSpace, id);
    if (!BusPath::read(reader, codec, table, bus))
        return false;
    indexCount = BusIndexList::read(reader, table, indexes);
    return !reader.overflowed();
}

} // namespace km
