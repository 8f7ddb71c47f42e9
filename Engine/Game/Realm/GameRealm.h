// What client systems see of the game realm's sub-level streaming: queued stream-in and
// stream-out requests by name, and the questions asked about them. The client runtime's realm
// implements it; until then `NullGameRealm` answers as a realm that knows nothing and is idle.
#pragma once

#include <cstdint>

namespace km
{

class ClientLevel;

enum SubLevelRequestKind : int32_t
{
    SubLevelRequest_StreamIn = 0,
    SubLevelRequest_StreamOut = 1,
};

// Optional parameters of a stream-in: a value replacing the default -1.0, a byte, and a filter
// that decides from a data object's type name whether the sub-level's entity data is taken.
struct SubLevelStreamInParams
{
    float value = -1.0f;
    uint8_t flag = 0;
    bool (*filter)(const void* context, const char* dataTypeName) = nullptr;
    const void* filterContext = nullptr;
};

// Classifies an entity of a sub-level being streamed out (0, 1 or 2) from its type name.
struct SubLevelStreamOutClassifier
{
    const void* context = nullptr;
    int32_t (*classify)(const void* context, const char* entityTypeName) = nullptr;
};

class GameRealm
{
public:
    virtual ~GameRealm() = default;

    // With firstOnly, whether the first queued request is for the hash and of the kind;
    // otherwise whether the latest queued request for the hash is of the kind.
    virtual bool hasSubLevelRequest(uint32_t nameHash, bool firstOnly,
                                    SubLevelRequestKind kind) const = 0;
    // The loader has no work in progress and the request queue is empty.
    virtual bool isIdle() const = 0;
    // The realm's loader or its list of loaded sub-levels knows the hash.
    virtual bool isSubLevelKnown(uint32_t nameHash) const = 0;
    // nameHash 0: the realm hashes the name. A pending stream-out of the name is cancelled.
    virtual void requestSubLevelStreamIn(const char* name, uint32_t nameHash, ClientLevel* level,
                                         bool highPriority,
                                         const SubLevelStreamInParams* params) = 0;
    // A matching stream-in that has not started is removed instead.
    virtual void requestSubLevelStreamOut(const char* name, uint32_t nameHash,
                                          const SubLevelStreamOutClassifier* classifier) = 0;
};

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
