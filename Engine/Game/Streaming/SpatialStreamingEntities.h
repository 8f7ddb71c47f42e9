// The client entities through which level data drives spatial streaming: the focus entity (a
// focus placed in the level, pushed and removed by events), the load-grid entity (brings a load
// grid, registers and activates it, and signals once the realm has settled) and the valid-data
// entity (enables the manager while it exists). Each keeps the manager from its creation
// context; operations that need the manager, the focus or the grid do nothing without it.
#pragma once

#include "Engine/Core/Reflection/Asset.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Entity/ClientGameEntity.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Game/Streaming/StreamerRenderSettings.h"

#include <cstdint>

namespace km
{

class ClientSpatialStreamingManager;
class LoadGridResource;
class PositionSpatialStreamingFocus;

class SpatialStreamingFocusEntityData : public GameEntityData
{
    KM_REFLECTED_CLASS(SpatialStreamingFocusEntityData)
public:
    bool IsResettable = false;
};

// The asset naming a level's load-grid resource.
class StreamerGrid : public Asset
{
    KM_REFLECTED_CLASS(StreamerGrid)
};

class StreamerLoadGridData : public GameEntityData
{
    KM_REFLECTED_CLASS(StreamerLoadGridData)
public:
    LinearTransform ActivationTransform = LinearTransform::identity();
    RefPtr<StreamerGrid> Grid;
};

class ValidStreamerLevelData : public GameEntityData
{
    KM_REFLECTED_CLASS(ValidStreamerLevelData)
public:
    bool ProcessedTopology = false;
};

// Finds the load-grid resource an asset names in the level's compartment, with a reference for
// the caller; set by the level code (null: no grid is found).
using LoadGridLookup = LoadGridResource* (*)(const char* assetName);
void setLoadGridLookup(LoadGridLookup lookup);

class ClientSpatialStreamingFocusEntity : public ClientGameEntity
{
    KM_REFLECTED_CLASS(ClientSpatialStreamingFocusEntity)
public:
    static constexpr int32_t kPushEvent = int32_t(0x18C568CBu);
    static constexpr int32_t kRemoveEvent = int32_t(0xDE3C7A3Au);
    static constexpr int32_t kPushedEvent = int32_t(0x617EF52Au);
    static constexpr uint32_t kMaxListeners = 8;
    using Listener = void (*)(void* object, int32_t value);

    ClientSpatialStreamingFocusEntity(const ClientEntityCreationContext& context,
                                      SpatialStreamingFocusEntityData* data);
    ~ClientSpatialStreamingFocusEntity() override;

    void pushFocus(bool fireEvent, const char* label);
    void removeFocus();
    // At most 8 listeners; beyond that one is dropped and false answered.
    bool addListener(void* object, Listener callback, bool once);
    void onEvent(EntityEvent& event) override;

    PositionSpatialStreamingFocus* focus() const { return m_focus; }

private:
    void notify(int32_t value);

    ClientSpatialStreamingManager* m_manager;
    PositionSpatialStreamingFocus* m_focus = nullptr;
    struct ListenerRecord
    {
        Listener callback;
        void* object;
        bool once;
    } m_listeners[kMaxListeners] = {};
    uint32_t m_listenerCount = 0;
};

class ClientSpatialStreamingLoadGridEntity : public ClientGameEntity
{
    KM_REFLECTED_CLASS(ClientSpatialStreamingLoadGridEntity)
public:
    static constexpr int32_t kActivateEvent = int32_t(fieldNameHash("Activate"));
    static constexpr int32_t kDeactivateEvent = int32_t(fieldNameHash("Deactivate"));
    static constexpr int32_t kLoadedEvent = int32_t(0xAFF26759u);

    ClientSpatialStreamingLoadGridEntity(const ClientEntityCreationContext& context,
                                         StreamerLoadGridData* data);
    ~ClientSpatialStreamingLoadGridEntity() override;

    // Activates the grid at the data's activation transform and starts the settle countdown.
    void activate() override;
    void deactivate() override;
    void onEvent(EntityEvent& event) override;
    // Counts down, then sends the loaded event once the realm is idle.
    void update(float dt) override;
    void destroyStep() override;

    LoadGridResource* grid() const { return m_grid; }
    uint32_t countdown() const { return m_countdown; }

private:
    ClientSpatialStreamingManager* m_manager;
    StreamerLoadGridData* m_loadGridData;
    LoadGridResource* m_grid = nullptr;
    uint32_t m_countdown = 0;
};

class ClientSpatialStreamingValidDataEntity : public ClientGameEntity
{
    KM_REFLECTED_CLASS(ClientSpatialStreamingValidDataEntity)
public:
    ClientSpatialStreamingValidDataEntity(const ClientEntityCreationContext& context,
                                          ValidStreamerLevelData* data);
    ~ClientSpatialStreamingValidDataEntity() override;

private:
    ClientSpatialStreamingManager* m_manager;
};

// Builds, once, the client factories of the three entities above (one per data class, on the
// client factory list); later calls do nothing.
void registerSpatialStreamingEntityFactories();

} // namespace km
