// The level's background sound, one per loaded level while sound runs. For now it keeps the
// level's ambient-sound asset and its mute flag; the global ambient sound and the big-world
// one-shots are not played yet.
#pragma once

#include "Engine/Core/Reflection/DataContainer.h"

namespace km
{

class ClientAmbience
{
public:
    void setAmbientSounds(DataContainer* ambientSounds) { m_asset.reset(ambientSounds); }
    DataContainer* ambientSounds() const { return m_asset.get(); }

    bool m_muted = false;

private:
    RefPtr<DataContainer> m_asset;
};

} // namespace km
