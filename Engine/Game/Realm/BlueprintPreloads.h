// The realm's sub-level blueprint preloads reach the realm's blueprint bundle manager through
// this adapter (the game realm sits below the blueprint bundle manager and names only the
// small interface it needs).
#pragma once

#include "Engine/Game/Level/GameRealm.h"

namespace km
{

class BlueprintBundleManager;

class BlueprintBundleManagerPreloads final : public BlueprintBundleRequests
{
public:
    explicit BlueprintBundleManagerPreloads(BlueprintBundleManager& manager) : m_manager(manager) {}
    void loadNow(const char* name, uint32_t kind, uint32_t parentCompartment,
                 int32_t priority) override;
    void requestLoad(const char* name, EntityBus* owner, BlueprintPreloadCallback callback,
                     void* context) override;
    void requestUnload(const char* name) override;

private:
    BlueprintBundleManager& m_manager;
};

} // namespace km
