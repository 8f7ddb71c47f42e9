// What the options manager needs of its neighbours, as small interfaces: the memory-card
// service's save buffers, the client UI's variable store and function calls, and the hold list
// of a quit request. Their owners implement them; tests use fakes.
#pragma once

#include <cstdint>

namespace km
{

// The memory-card service: stores named entries of blobs, answers requests by message, and hands
// out the buffer a save is written into. The service owns that buffer: it releases it once the
// save request has been handled, or when the caller gives it back with releaseSaveBuffer
// because no request was sent.
class MemoryCardService
{
public:
    virtual uint8_t* allocateSaveBuffer(uint32_t size) = 0;
    virtual void releaseSaveBuffer(uint8_t* buffer) = 0;

protected:
    ~MemoryCardService() = default;
};

// The client UI as the options manager uses it.
class ProfileUi
{
public:
    // True with *value set when the boolean global variable of that name hash exists.
    virtual bool findGlobalBool(uint32_t nameHash, bool* value) = 0;
    virtual void invokeFunction(const char* name, const char* argument, uint32_t valueWord,
                                uint32_t count) = 0;

protected:
    ~ProfileUi() = default;
};

// The reply object of a quit that parts of the game may hold back: the quit goes ahead once
// every hold reason added has been withdrawn.
class QuitRequest
{
public:
    virtual void addHoldReason(const char* reason) = 0;
    virtual void removeHoldReason(const char* reason) = 0;

protected:
    ~QuitRequest() = default;
};

} // namespace km
