// A small blueprint for logic entity tests: one logic data object whose output events are
// connected to a recorder, property sources whose fields drive the logic data's inputs, and
// the entities made on one client bus.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/Logic/LogicEntity.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace km
{

// Records every event it receives: its id and whether it was the very object sent.
class RecorderEntity : public TypedEntity<Entity>
{
public:
    RecorderEntity(const EntityCreationInfo& info, GameObjectData* data) : TypedEntity(info, data)
    {
    }
    void onEvent(EntityEvent& event) override
    {
        ids.push_back(event.m_id);
        objects.push_back(&event);
    }
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override
    {
        changes.push_back(event->userData);
        values.push_back(event->value);
        // The cell is shared and changes later: keep what it held now.
        std::vector<uint8_t> bytes(64, 0);
        if (event->value && event->userData != textField)
        {
            auto size = sizes.find(event->userData);
            std::memcpy(bytes.data(), event->value, size == sizes.end() ? 4 : size->second);
        }
        snapshots.push_back(bytes);
        texts.push_back(event->userData == textField && event->value
                            ? static_cast<const CString*>(event->value)->c_str()
                            : "");
    }
    void clear()
    {
        ids.clear();
        objects.clear();
        changes.clear();
        values.clear();
        snapshots.clear();
        texts.clear();
    }
    // Bytes a field's value holds (4 unless listed).
    std::map<uintptr_t, size_t> sizes;
    // The field whose values are texts.
    uintptr_t textField = 0;
    std::vector<std::vector<uint8_t>> snapshots;
    std::vector<std::string> texts;
    std::vector<int32_t> ids;
    std::vector<const EntityEvent*> objects;
    std::vector<uintptr_t> changes;
    std::vector<const void*> values;
};

template <class T> T* makeLogicData()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

class LogicRig
{
public:
    LogicRig()
    {
        TypeInfo::initializeAll();
        owner = EntityOwner::create("logic", nullptr, &g_defaultAllocator, &g_defaultAllocator,
                                    Realm_Client);
        busData = keep(makeLogicData<EntityBusData>());
        recorderData = keep(makeLogicData<EntityData>());
        recorderData->m_isEventConnectionTarget = Realm_ClientAndServer;
        recorderData->m_isPropertyConnectionTarget = Realm_ClientAndServer;
    }
    ~LogicRig()
    {
        for (Entity* e : entities)
            Entity::destroy(e);
        bus.assign(nullptr);
        for (DataContainer* d : objects)
            d->release();
        owner->release();
    }

    template <class T> T* keep(T* object)
    {
        objects.push_back(object);
        return object;
    }

    // Events the source sends under id reach the recorder under the same id.
    void connectEvent(DataContainer* source, int32_t id)
    {
        EventConnection c;
        c.m_source.reset(source);
        c.m_target.reset(recorderData);
        c.m_sourceEvent.m_id = id;
        c.m_targetEvent.m_id = id;
        c.m_targetType = EventConnectionTargetType_ClientAndServer;
        busData->m_eventConnections.pushBack(c);
    }
    // target's field takes its value from the source's field.
    void connectProperty(DataContainer* source, uint32_t sourceField, DataContainer* target,
                         uint32_t targetField)
    {
        PropertyConnection c;
        c.m_source.reset(source);
        c.m_target.reset(target);
        c.m_sourceFieldId = int32_t(sourceField);
        c.m_targetFieldId = int32_t(targetField);
        busData->m_propertyConnections.pushBack(c);
        if (auto* object = static_cast<GameObjectData*>(target))
            object->m_isPropertyConnectionTarget = Realm_ClientAndServer;
    }
    // An output of the logic data drives the recorder's field of the same name.
    void connectOutput(DataContainer* logic, uint32_t output)
    {
        connectProperty(logic, output, recorderData, output);
    }

    // Makes the bus and the recorder; call after the connections.
    void start()
    {
        bus.assign(EntityBus::create(owner, nullptr, nullptr, busData, busData->getType()));
        recorder = make<RecorderEntity>(recorderData);
    }

    template <class E, class D> E* make(D* data, uint32_t flags = 0)
    {
        EntityCreationInfo info;
        info.bus = bus.get();
        info.hasBus = 1;
        info.flags = flags;
        void* memory = g_defaultAllocator.alloc(sizeof(E), 16);
        E* entity = new (memory) E(info, data);
        entity->onCreate(info);
        entities.push_back(entity);
        return entity;
    }
    template <class E> void destroy(E* entity)
    {
        for (size_t i = 0; i < entities.size(); ++i)
            if (entities[i] == entity)
                entities.erase(entities.begin() + long(i));
        Entity::destroy(entity);
    }

    // Writes a property source's value and tells its listeners.
    template <class T> void drive(DataContainer* source, uint32_t field, const T& value)
    {
        bus.get()->getPropertyState()->table()->setValue(source, int32_t(field), &value,
                                                         typeInfoOf<T>(), true, false);
    }

    EntityOwner* owner = nullptr;
    EntityBusData* busData = nullptr;
    EntityData* recorderData = nullptr;
    RecorderEntity* recorder = nullptr;
    EntityBusRef bus;
    std::vector<Entity*> entities;
    std::vector<DataContainer*> objects;
};

} // namespace km
