#include "Engine/Game/Realm/BlueprintPreloads.h"

#include "Engine/Game/Blueprint/BlueprintBundleManager.h"

namespace km
{

void BlueprintBundleManagerPreloads::loadNow(const char* name, uint32_t kind,
                                             uint32_t parentCompartment, int32_t priority)
{
    m_manager.loadNow(name, int32_t(parentCompartment), kind, priority);
}

void BlueprintBundleManagerPreloads::requestLoad(const char* name, EntityBus* owner,
                                                 BlueprintPreloadCallback callback, void* context)
{
    m_manager.requestLoad(name, owner, context, callback);
}

void BlueprintBundleManagerPreloads::requestUnload(const char* name)
{
    m_manager.requestUnload(name, nullptr, nullptr);
}

} // namespace km
