#include "Engine/Render/Terrain/TerrainStreaming.h"

#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Core/Thread/Sync.h"

#include <atomic>

namespace km
{

struct NullTerrainStreaming::State
{
    mutable CriticalSection lock;
    uint32_t hashes[64] = {};
    uint32_t count = 0;
};

NullTerrainStreaming::NullTerrainStreaming() : m_state(new State) {}
NullTerrainStreaming::~NullTerrainStreaming()
{
    delete m_state;
}

void NullTerrainStreaming::addHold(const char* name)
{
    const uint32_t h = hashStringNoCase(name);
    m_state->lock.lock();
    bool found = false;
    for (uint32_t i = 0; i < m_state->count; ++i)
        found = found || m_state->hashes[i] == h;
    if (!found && m_state->count < 64)
        m_state->hashes[m_state->count++] = h;
    m_state->lock.unlock();
}

void NullTerrainStreaming::removeHold(const char* name)
{
    const uint32_t h = hashStringNoCase(name);
    m_state->lock.lock();
    for (uint32_t i = 0; i < m_state->count; ++i)
        if (m_state->hashes[i] == h)
        {
            m_state->hashes[i] = m_state->hashes[--m_state->count];
            break;
        }
    m_state->lock.unlock();
}

uint32_t NullTerrainStreaming::holdCount() const
{
    m_state->lock.lock();
    const uint32_t n = m_state->count;
    m_state->lock.unlock();
    return n;
}

bool NullTerrainStreaming::isHeld() const
{
    return holdCount() != 0;
}

namespace
{
NullTerrainStreaming& builtIn()
{
    static NullTerrainStreaming s_null;
    return s_null;
}
std::atomic<TerrainStreaming*> s_installed{nullptr};
} // namespace

void setTerrainStreaming(TerrainStreaming* streaming)
{
    s_installed.store(streaming);
}

TerrainStreaming& getTerrainStreaming()
{
    TerrainStreaming* t = s_installed.load();
    return t ? *t : builtIn();
}

void terrainStreamingAddHold(const char* name)
{
    getTerrainStreaming().addHold(name);
}
void terrainStreamingRemoveHold(const char* name)
{
    getTerrainStreaming().removeHold(name);
}

} // namespace km
