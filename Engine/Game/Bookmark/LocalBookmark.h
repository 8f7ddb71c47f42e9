// Rewind points ("bookmarks"): the interface through which anything with state to rewind takes
// part in storing and restoring one (LocalBookmarkCustomer), its per-bookmark state object, and
// the two "LocalBookmark" messages that register and unregister a customer with the realm's
// bookmark manager. The operations are listed in their slot order; the base answers true for
// the readiness queries and does nothing for the rest, so a customer overrides what it needs.
// Customers are called on the thread of their realm.
#pragma once

#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

class MessageManager;

KM_DECLARE_REFLECTION_MODULE(GameBookmark)

constexpr uint32_t kLocalBookmarkCategory = fieldNameHash("LocalBookmark");

// One customer's state at one bookmark; owned by the customer's history.
class LocalBookmarkState
{
public:
    virtual ~LocalBookmarkState() = default;
};

// What a restore hands its customers: whether it teleports, a word without meaning here, and
// the teleport position.
struct LocalBookmarkRestoreRecord
{
    uint32_t hasTeleport = 0;
    uint32_t unused = 0;
    float position[3] = {};
};

class LocalBookmarkCustomer
{
public:
    // 0: writes the customer's current values into the state.
    virtual void save(LocalBookmarkState* state) { (void)state; }
    // 1 to 5: the five phases of a restore.
    virtual bool restorePhase1(LocalBookmarkState* state, const LocalBookmarkRestoreRecord& record)
    {
        (void)state, (void)record;
        return true;
    }
    virtual void restorePhase2(LocalBookmarkState* state) { (void)state; }
    virtual void restorePhase3(LocalBookmarkState* state) { (void)state; }
    virtual void restorePhase4(LocalBookmarkState* state) { (void)state; }
    virtual void restorePhase5(LocalBookmarkState* state) { (void)state; }
    // 6 to 8: whether the customer lets the restore leave phases 2, 3 and 4.
    virtual bool isReadyToLeavePhase2() { return true; }
    virtual bool isReadyToLeavePhase3(uint32_t serverTick)
    {
        (void)serverTick;
        return true;
    }
    virtual bool isReadyToLeavePhase4() { return true; }
    // 9: a new, empty state (from the engine heap) for the customer's history.
    virtual LocalBookmarkState* createState() { return new LocalBookmarkState; }
    // 10: no effect in the manager's use.
    virtual void touch() {}
    // 11: the customer's name, for diagnostics.
    virtual const char* getName() const = 0;

protected:
    ~LocalBookmarkCustomer() = default;
};

#define KM_LOCAL_BOOKMARK_MESSAGE_(Name)                                                           \
    KM_REFLECTED_ROOT_CLASS(Name)                                                                  \
public:                                                                                            \
    static constexpr uint32_t kTypeHash = fieldNameHash(#Name);                                    \
    explicit Name(LocalBookmarkCustomer* c = nullptr)                                              \
        : Message(kLocalBookmarkCategory, kTypeHash), customer(c)                                  \
    {                                                                                              \
    }                                                                                              \
    LocalBookmarkCustomer* customer;

// Registers the customer with the realm's bookmark manager (it takes part from the next store).
class LocalBookmarkRegisterCustomerMessage final : public Message
{
    KM_LOCAL_BOOKMARK_MESSAGE_(LocalBookmarkRegisterCustomerMessage)
};

// Withdraws the customer and drops its history.
class LocalBookmarkUnregisterCustomerMessage final : public Message
{
    KM_LOCAL_BOOKMARK_MESSAGE_(LocalBookmarkUnregisterCustomerMessage)
};

#undef KM_LOCAL_BOOKMARK_MESSAGE_

// Dispatch the register (unregister) message for the customer through the manager, at once.
void registerLocalBookmarkCustomer(MessageManager& messages, LocalBookmarkCustomer* customer);
void unregisterLocalBookmarkCustomer(MessageManager& messages, LocalBookmarkCustomer* customer);

} // namespace km
