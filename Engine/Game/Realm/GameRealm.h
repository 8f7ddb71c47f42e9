// What client systems see of the game realm's sub-level streaming: the realm itself
// (Engine/Game/Level/GameRealm.h) and `NullGameRealm`, which answers as a realm that knows
// nothing and is idle, for systems that run without a realm.
#pragma once

#include "Engine/Game/Level/GameRealm.h"

namespace km
{

class NullGameRealm : public GameRealm
{
public:
    bool hasSubLevelRequest(uint32_t, bool, SubLevelRequestKind) const override { return false; }
    bool isIdle() const override { return true; }
    bool isSubLevelKnown(uint32_t) const override { return false; }
    void requestSubLevelStreamIn(const char*, uint32_t, ClientLevel*, bool,
                                 const SubLevelStreamInParams*) override
    {
    }
    void requestSubLevelStreamOut(const char*, uint32_t,
                                  const SubLevelStreamOutClassifier*) override
    {
    }
};

} // namespace km
