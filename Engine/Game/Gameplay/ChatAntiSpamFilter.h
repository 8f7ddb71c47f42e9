// Decides whether one more chat message from one sender may pass: it counts the sender's
// messages in a sliding window and, past the limit, blocks the sender for a while. The client
// keeps one for the local player (and warns on the HUD); the server keeps one per sender with
// limits lowered by its tolerances.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/Messages.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Time/Time.h"

#include <cstdint>

namespace km
{

class Allocator;
class MessageManager;

KM_DECLARE_REFLECTION_MODULE(GameplayTypes)

// The chat settings' anti-spam section.
struct AntiSpamConfig
{
    float DetectionInterval = 6.0f;
    uint32_t DetectionIntervalMaxMessageCount = 6;
    uint32_t ServerSideMessageCountTolerance = 1;
    uint32_t SecondsBlocked = 30;
    uint32_t ServerSideSecondsBlockedTolerance = 3;
    const char* NotificationSid = "You are spamming too much! Blocked for #SEC# seconds!";
    const char* StillBlockedSid = "You are still blocked for spamming, #SEC# seconds remain until "
                                  "you will be permitted to chat.";
};

// The filter's clock: seconds since it started, advanced when asked.
class ElapsedClock
{
public:
    virtual ~ElapsedClock() = default;
    virtual double updateSeconds() = 0;
};

// The performance timer started at construction.
class TimerElapsedClock final : public ElapsedClock
{
public:
    double updateSeconds() override;

private:
    Timer m_timer;
};

class ChatAntiSpamFilter
{
public:
    // clock null: a performance timer of the filter's own. allocator null: the default heap
    // (for window entries beyond the ten held inline).
    explicit ChatAntiSpamFilter(const AntiSpamConfig* config, Allocator* allocator = nullptr,
                                ElapsedClock* clock = nullptr);
    virtual ~ChatAntiSpamFilter();
    ChatAntiSpamFilter(const ChatAntiSpamFilter&) = delete;
    ChatAntiSpamFilter& operator=(const ChatAntiSpamFilter&) = delete;

    virtual uint32_t blockSeconds() const;
    virtual bool isWithinLimit(uint32_t count) const;
    virtual void onBlocked() {}
    virtual void onStillBlocked() {}

    // True when the message may pass; records it in the window unless the sender is blocked.
    bool allowMessage();
    // The end of the block minus the clock as of the last allowMessage; negative once over.
    float remainingBlockSeconds() const;

    uint32_t windowCount() const { return m_count; }
    float blockedUntil() const { return m_blockedUntil; }

protected:
    const AntiSpamConfig* m_config;

private:
    static constexpr uint32_t kInlineNodes = 10;
    struct Node
    {
        Node* prev;
        Node* next;
        float time;
    };
    Node* takeNode();
    void releaseNode(Node* node);
    bool isInline(const Node* node) const
    {
        return node >= m_inline && node < m_inline + kInlineNodes;
    }

    Allocator* m_allocator;
    TimerElapsedClock m_ownClock;
    ElapsedClock* m_clock;
    Node m_sentinel;
    Node m_inline[kInlineNodes];
    Node* m_freeInline = nullptr;
    uint32_t m_count = 0;
    float m_now = 0.0f;
    float m_blockedUntil = -1.0f;
};

// The server's variant: block length and count each lowered by the server-side tolerances,
// saturating at 0.
class ServerChatAntiSpamFilter final : public ChatAntiSpamFilter
{
public:
    using ChatAntiSpamFilter::ChatAntiSpamFilter;
    uint32_t blockSeconds() const override;
    bool isWithinLimit(uint32_t count) const override;
};

// The HUD warning of the UI (category "UI").
class UIHudWarningMessage final : public Message
{
    KM_REFLECTED_CLASS(UIHudWarningMessage)
public:
    UIHudWarningMessage();
    String m_text;
};

// The client's variant: a block and a refused message during a block each queue a
// UIHudWarningMessage with the configured text, its first "#SEC#" replaced by the remaining
// seconds with one decimal.
class ClientChatAntiSpamFilter final : public ChatAntiSpamFilter
{
public:
    using ChatAntiSpamFilter::ChatAntiSpamFilter;
    void onBlocked() override;
    void onStillBlocked() override;

    // The warning text of a configured text at the current remaining time.
    void formatWarning(const char* text, String& out) const;

private:
    void postWarning(const char* text) const;
};

} // namespace km
