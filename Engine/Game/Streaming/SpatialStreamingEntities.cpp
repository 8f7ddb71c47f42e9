#include "Engine/Game/Streaming/SpatialStreamingEntities.h"

#include "Engine/Entity/ClientEntityFactory.h"
#include "Engine/Game/Streaming/ClientSpatialStreamingManager.h"
#include "Engine/Game/Streaming/LoadGridResource.h"
#include "Engine/Game/Streaming/SpatialStreamingFocus.h"

#include <atomic>

namespace km
{

KM_CLASS(SpatialStreamingFocusEntityData, GameEntityData, GameStreaming,
         KM_FIELD(IsResettable, "IsResettable"))
KM_CLASS(StreamerGrid, Asset, GameStreaming, )
KM_CLASS(StreamerLoadGridData, GameEntityData, GameStreaming,
         KM_FIELD(ActivationTransform, "ActivationTransform") KM_FIELD(Grid, "Grid"))
KM_CLASS(ValidStreamerLevelData, GameEntityData, GameStreaming,
         KM_FIELD(ProcessedTopology, "ProcessedTopology"))
KM_CLASS(ClientSpatialStreamingFocusEntity, SpatialEntity, GameStreaming, )
KM_CLASS(ClientSpatialStreamingLoadGridEntity, SpatialEntity, GameStreaming, )
KM_CLASS(ClientSpatialStreamingValidDataEntity, SpatialEntity, GameStreaming, )

namespace
{
std::atomic<LoadGridLookup> s_loadGridLookup{nullptr};
}

void setLoadGridLookup(LoadGridLookup lookup)
{
    s_loadGridLookup.store(lookup);
}

ClientSpatialStreamingFocusEntity::ClientSpatialStreamingFocusEntity(
    const ClientEntityCreationContext& context, SpatialStreamingFocusEntityData* data)
    : ClientGameEntity(context, data), m_manager(context.spatialStreamingManager)
{
    const LinearTransform& t = data->m_transform;
    m_focus = new PositionSpatialStreamingFocus(t.trans.x, t.trans.z, data->IsResettable,
                                                "Schematic Entity");
}

ClientSpatialStreamingFocusEntity::~ClientSpatialStreamingFocusEntity()
{
    if (m_focus && m_manager)
        m_manager->removeFocus(m_focus);
    delete m_focus;
}

void ClientSpatialStreamingFocusEntity::pushFocus(bool fireEvent, const char* label)
{
    if (!m_manager || !m_focus)
        return;
    m_focus->setName(label);
    m_manager->pushFocus(m_focus);
    notify(1);
    if (fireEvent && getBus())
        sendEvent(kPushedEvent);
}

void ClientSpatialStreamingFocusEntity::removeFocus()
{
    if (m_focus && m_manager && m_manager->removeFocus(m_focus) == m_focus)
    {
        delete m_focus;
        m_focus = nullptr;
    }
    notify(0);
}

bool ClientSpatialStreamingFocusEntity::addListener(void* object, Listener callback, bool once)
{
    if (m_listenerCount == kMaxListeners)
        return false;
    m_listeners[m_listenerCount++] = {callback, object, once};
    return true;
}

void ClientSpatialStreamingFocusEntity::notify(int32_t value)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_listenerCount; ++i)
    {
        const ListenerRecord record = m_listeners[i];
        record.callback(record.object, value);
        if (!record.once)
            m_listeners[kept++] = record;
    }
    m_listenerCount = kept;
}

void ClientSpatialStreamingFocusEntity::onEvent(EntityEvent& event)
{
    ClientGameEntity::onEvent(event);
    if (!isActive())
        return;
    if (event.m_id == kPushEvent)
        pushFocus(true, "Schematic Event");
    else if (event.m_id == kRemoveEvent)
        removeFocus();
}

ClientSpatialStreamingLoadGridEntity::ClientSpatialStreamingLoadGridEntity(
    const ClientEntityCreationContext& context, StreamerLoadGridData* data)
    : ClientGameEntity(context, data), m_manager(context.spatialStreamingManager),
      m_loadGridData(data)
{
    const LoadGridLookup lookup = s_loadGridLookup.load();
    if (data->Grid && lookup)
        m_grid = lookup(data->Grid->m_name.c_str());
    if (m_grid && m_manager)
        m_manager->registerGrid(m_grid);
}

ClientSpatialStreamingLoadGridEntity::~ClientSpatialStreamingLoadGridEntity()
{
    if (m_grid)
        m_grid->release();
}

void ClientSpatialStreamingLoadGridEntity::activate()
{
    ClientGameEntity::activate();
    if (!m_manager)
        return;
    if (m_grid)
        m_manager->activateGrid(m_grid, m_loadGridData->ActivationTransform);
    m_countdown = 2;
    setUpdatePasses(1);
}

void ClientSpatialStreamingLoadGridEntity::deactivate()
{
    ClientGameEntity::deactivate();
    if (m_manager && m_grid)
        m_manager->deactivateGrid(m_grid);
}

void ClientSpatialStreamingLoadGridEntity::onEvent(EntityEvent& event)
{
    ClientGameEntity::onEvent(event);
    if (!isActive())
        return;
    if (event.m_id == kActivateEvent)
        activate();
    else if (event.m_id == kDeactivateEvent && m_manager && m_grid)
        m_manager->deactivateGrid(m_grid);
}

void ClientSpatialStreamingLoadGridEntity::update(float)
{
    if (m_countdown > 0 && --m_countdown > 0)
        return;
    if (m_manager && m_manager->isIdle())
    {
        if (getBus())
            sendEvent(kLoadedEvent);
        m_countdown = 0;
        setUpdatePasses(0);
    }
}

void ClientSpatialStreamingLoadGridEntity::destroyStep()
{
    if (m_manager && m_grid)
        m_manager->unregisterGrid(m_grid);
}

ClientSpatialStreamingValidDataEntity::ClientSpatialStreamingValidDataEntity(
    const ClientEntityCreationContext& context, ValidStreamerLevelData* data)
    : ClientGameEntity(context, data), m_manager(context.spatialStreamingManager)
{
    if (m_manager)
        m_manager->enable();
}

ClientSpatialStreamingValidDataEntity::~ClientSpatialStreamingValidDataEntity()
{
    if (m_manager)
        m_manager->disable();
}

void registerSpatialStreamingEntityFactories()
{
    // Function statics: built on the first call, linked at the head of the client list, and
    // unlinked by their destructors at exit.
    static ClientTypedEntityFactory<ClientSpatialStreamingFocusEntity,
                                    SpatialStreamingFocusEntityData>
        s_focus;
    static ClientTypedEntityFactory<ClientSpatialStreamingLoadGridEntity, StreamerLoadGridData>
        s_loadGrid;
    static ClientTypedEntityFactory<ClientSpatialStreamingValidDataEntity, ValidStreamerLevelData>
        s_validData;
}

} // namespace km
