#include "Engine/Game/Realm/ClientLevel.h"

#include <atomic>

namespace km
{

namespace
{
std::atomic<ClientLevel*> s_clientLevel{nullptr};
std::atomic<bool> s_clientGameActive{false};
} // namespace

ClientLevel* getClientLevel()
{
    return s_clientLevel.load();
}
void setClientLevel(ClientLevel* level)
{
    s_clientLevel.store(level);
}
bool isClientGameActive()
{
    return s_clientGameActive.load();
}
void setClientGameActive(bool active)
{
    s_clientGameActive.store(active);
}

} // namespace km
