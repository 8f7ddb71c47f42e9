// Named holds on terrain streaming: while any hold exists terrain streaming does not report
// itself complete. A hold is identified by the case-folded name hash; adding an existing hold
// or removing a missing one changes nothing. The free functions go to the installed terrain
// streaming (`NullTerrainStreaming`, which only keeps the holds, until terrain lands).
#pragma once

#include <cstdint>

namespace km
{

class TerrainStreaming
{
public:
    virtual ~TerrainStreaming() = default;
    virtual void addHold(const char* name) = 0;
    virtual void removeHold(const char* name) = 0;
    virtual bool isHeld() const = 0;
    // The per-frame dispatch step the game renderer runs after the render modules.
    virtual void dispatch() {}
};

// Keeps up to 64 holds by name hash under a lock; nothing is streamed.
class NullTerrainStreaming : public TerrainStreaming
{
public:
    NullTerrainStreaming();
    ~NullTerrainStreaming() override;
    void addHold(const char* name) override;
    void removeHold(const char* name) override;
    bool isHeld() const override;
    uint32_t holdCount() const;

private:
    struct State;
    State* m_state;
};

// The installed terrain streaming; null restores the built-in NullTerrainStreaming.
void setTerrainStreaming(TerrainStreaming* streaming);
TerrainStreaming& getTerrainStreaming();

void terrainStreamingAddHold(const char* name);
void terrainStreamingRemoveHold(const char* name);

} // namespace km
