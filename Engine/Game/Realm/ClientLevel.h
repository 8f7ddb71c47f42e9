// What client systems see of the client level and the client game until the client runtime
// lands: the level's "_lod_" chunk-name suppression byte (it is also the owning-level reference
// passed with stream-in requests) and whether the client game is active.
#pragma once

#include <cstdint>

namespace km
{

class ClientLevel
{
public:
    virtual ~ClientLevel() = default;
    // Non-zero while the level wants no "_lod_" chunk names.
    virtual uint8_t suppressesLodChunks() const { return 0; }
};

// The client level in play, or null (the client runtime sets it).
ClientLevel* getClientLevel();
void setClientLevel(ClientLevel* level);

// The application pauses for streaming only while this is true; false until a client game runs.
bool isClientGameActive();
void setClientGameActive(bool active);

} // namespace km
