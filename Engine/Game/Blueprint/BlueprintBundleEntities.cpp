#include "Engine/Game/Blueprint/BlueprintBundleEntities.h"

#include "Engine/Entity/EntityBus.h"
#include "Engine/Game/Blueprint/BlueprintBundleManager.h"

#include <atomic>
#include <cstring>

namespace km
{

KM_REFLECTION_MODULE(GameBlueprint)

KM_CLASS(BlueprintBundleSelectorEntityData, GameEntityData, GameBlueprint, )
KM_CLASS(BlueprintBundleLoaderEntityData, GameEntityData, GameBlueprint, )
KM_CLASS(BlueprintBundleStateLogicEntityData, GameEntityData, GameBlueprint,
         KM_FIELD(m_bundleNames, "BundleNames"))

namespace
{
std::atomic<BlueprintBundleManager*> s_managers[2];

String copyOf(const CString& text)
{
    return String(text.c_str(), text.length());
}
} // namespace

void setRealmBlueprintBundleManager(int32_t realm, BlueprintBundleManager* manager)
{
    if (realm == 0 || realm == 1)
        s_managers[realm].store(manager, std::memory_order_release);
}

BlueprintBundleManager* realmBlueprintBundleManager(int32_t realm)
{
    return realm == 0 || realm == 1 ? s_managers[realm].load(std::memory_order_acquire) : nullptr;
}

void BlueprintBundleEntityBase::fire(int32_t eventId, uint32_t player)
{
    if (!m_bus)
        return;
    if (player != 0 && firesPlayerEvents())
    {
        PlayerEntityEvent event(eventId, player);
        sendEventObject(event);
        return;
    }
    sendEvent(eventId);
}

// ---- Selector -----------------------------------------------------------------------------------

BlueprintBundleSelectorEntity::BlueprintBundleSelectorEntity(
    const EntityCreationInfo& info, BlueprintBundleSelectorEntityData* data)
    : BlueprintBundleEntityBase(info, data)
{
}

void BlueprintBundleSelectorEntity::onEvent(EntityEvent& event)
{
    const uint32_t player = getEventPlayer(event);
    if (event.m_id != BlueprintBundleEvents::Select)
        return;
    auto* data = static_cast<BlueprintBundleSelectorEntityData*>(m_data);
    if (SpawnEntitySelector* selector = data->m_blueprintSelector)
    {
        BlueprintBundleManager* manager = getBlueprintBundleManager();
        selector->select(manager ? manager->catalogue() : nullptr);
        const String blueprint = selector->getBlueprintName();
        const String bundle = selector->getBundleName();
        m_blueprintName.assign(blueprint.c_str(), uint32_t(blueprint.size()));
        m_bundleName.assign(bundle.c_str(), uint32_t(bundle.size()));
    }
    fire(BlueprintBundleEvents::OnSelected, player);
}

String BlueprintBundleSelectorEntity::getBlueprintName() const
{
    return copyOf(m_blueprintName);
}

String BlueprintBundleSelectorEntity::getBundleName() const
{
    return copyOf(m_bundleName);
}

// ---- Requests
// -------------------------------------------------------------------------------------

BlueprintBundleRequesterEntity::~BlueprintBundleRequesterEntity()
{
    BlueprintBundleManager* manager = m_manager;
    if (!manager || m_pending.empty())
        return;
    for (const String& name : m_pending)
        manager->cancelLoad(name.c_str(), 0, this, &onRequestDone, true);
    manager->detachCallbacks(this, &onRequestDone);
}

void BlueprintBundleRequesterEntity::requestLoad(const String& name)
{
    m_manager = getBlueprintBundleManager();
    if (m_manager)
        m_manager->requestLoad(name.c_str(), m_bus, this, &onRequestDone);
    m_pending.insert(name);
}

void BlueprintBundleRequesterEntity::requestUnload(const String& name)
{
    m_manager = getBlueprintBundleManager();
    if (m_manager)
        m_manager->requestUnload(name.c_str(), this, &onRequestDone);
    m_pending.insert(name);
}

void BlueprintBundleRequesterEntity::onRequestDone(void* context, const char* name, int32_t outcome)
{
    auto* self = static_cast<BlueprintBundleRequesterEntity*>(context);
    if (outcome == 0)
        return;
    auto found = self->m_pending.find(String(name ? name : "", name ? std::strlen(name) : 0));
    if (found != self->m_pending.end())
        self->m_pending.erase(found);
    if (!self->m_pending.empty())
        return;
    if (outcome == 1)
        self->fire(BlueprintBundleEvents::OnLoaded, self->m_player);
    else if (outcome == 2)
        self->fire(BlueprintBundleEvents::OnUnloaded, self->m_player);
}

void BlueprintBundleLoaderEntity::onEvent(EntityEvent& event)
{
    m_player = getEventPlayer(event);
    if (event.m_id == BlueprintBundleEvents::Load)
    {
        auto* data = static_cast<BlueprintBundleLoaderEntityData*>(m_data);
        EntityBusPeer* peer =
            m_bus && data->m_selectorEntity ? m_bus->findPeer(data->m_selectorEntity) : nullptr;
        auto* source = dynamic_cast<BlueprintBundleNameSource*>(peer);
        const String name = source ? source->getBundleName() : String();
        // Without a selector or a selection there is no bundle to ask for.
        if (!name.empty())
            requestLoad(name);
        m_requested = m_pending;
    }
    else if (event.m_id == BlueprintBundleEvents::Unload)
    {
        for (const String& name : m_requested)
            requestUnload(name);
    }
}

void BlueprintBundleStateLogicEntity::onEvent(EntityEvent& event)
{
    m_player = getEventPlayer(event);
    const Array<CString>& names =
        static_cast<BlueprintBundleStateLogicEntityData*>(m_data)->m_bundleNames;
    if (event.m_id == BlueprintBundleEvents::Load)
    {
        for (const CString& name : names)
            requestLoad(copyOf(name));
    }
    else if (event.m_id == BlueprintBundleEvents::Unload)
    {
        for (uint32_t i = names.size(); i-- > 0;)
            requestUnload(copyOf(names[i]));
    }
}

} // namespace km
