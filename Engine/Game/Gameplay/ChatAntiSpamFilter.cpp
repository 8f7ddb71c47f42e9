#include "Engine/Game/Gameplay/ChatAntiSpamFilter.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Messaging/MessageManager.h"

#include <cstdio>
#include <cstring>

namespace km
{

KM_REFLECTION_MODULE(GameplayTypes)

double TimerElapsedClock::updateSeconds()
{
    m_timer.update();
    return m_timer.getTotalSeconds();
}

// ---- ChatAntiSpamFilter
// --------------------------------------------------------------------------

ChatAntiSpamFilter::ChatAntiSpamFilter(const AntiSpamConfig* config, Allocator* allocator,
                                       ElapsedClock* clock)
    : m_config(config), m_allocator(allocator ? allocator : &g_defaultAllocator),
      m_clock(clock ? clock : &m_ownClock)
{
    m_sentinel.prev = m_sentinel.next = &m_sentinel;
    for (uint32_t i = kInlineNodes; i-- > 0;)
    {
        m_inline[i].next = m_freeInline;
        m_freeInline = &m_inline[i];
    }
}

ChatAntiSpamFilter::~ChatAntiSpamFilter()
{
    while (m_sentinel.next != &m_sentinel)
    {
        Node* node = m_sentinel.next;
        m_sentinel.next = node->next;
        releaseNode(node);
    }
}

ChatAntiSpamFilter::Node* ChatAntiSpamFilter::takeNode()
{
    if (m_freeInline != nullptr)
    {
        Node* node = m_freeInline;
        m_freeInline = node->next;
        return node;
    }
    return static_cast<Node*>(m_allocator->alloc(sizeof(Node), alignof(Node)));
}

void ChatAntiSpamFilter::releaseNode(Node* node)
{
    if (isInline(node))
    {
        node->next = m_freeInline;
        m_freeInline = node;
    }
    else
    {
        m_allocator->free(node);
    }
}

uint32_t ChatAntiSpamFilter::blockSeconds() const
{
    return m_config->SecondsBlocked;
}

bool ChatAntiSpamFilter::isWithinLimit(uint32_t count) const
{
    return count <= m_config->DetectionIntervalMaxMessageCount;
}

bool ChatAntiSpamFilter::allowMessage()
{
    m_now = float(m_clock->updateSeconds());
    if (!(m_now > m_blockedUntil))
    {
        onStillBlocked();
        return false;
    }
    // Entries older than the window leave from the front; one exactly as old stays.
    const double windowStart = double(float(double(m_now) - double(m_config->DetectionInterval)));
    while (m_sentinel.next != &m_sentinel && windowStart > double(m_sentinel.next->time))
    {
        Node* node = m_sentinel.next;
        m_sentinel.next = node->next;
        node->next->prev = &m_sentinel;
        releaseNode(node);
        --m_count;
    }
    Node* node = takeNode();
    if (node != nullptr)
    {
        node->time = m_now;
        node->prev = m_sentinel.prev;
        node->next = &m_sentinel;
        m_sentinel.prev->next = node;
        m_sentinel.prev = node;
        ++m_count;
    }
    // Without memory for the entry the message is judged as if it had been recorded.
    const uint32_t count = m_count + (node != nullptr ? 0 : 1);
    if (isWithinLimit(count))
        return true;
    m_blockedUntil = m_now + float(blockSeconds());
    onBlocked();
    return false;
}

float ChatAntiSpamFilter::remainingBlockSeconds() const
{
    return m_blockedUntil - m_now;
}

// ---- Server variant
// ------------------------------------------------------------------------------

uint32_t ServerChatAntiSpamFilter::blockSeconds() const
{
    const uint32_t base = ChatAntiSpamFilter::blockSeconds();
    const uint32_t tolerance = m_config->ServerSideSecondsBlockedTolerance;
    return base > tolerance ? base - tolerance : 0;
}

bool ServerChatAntiSpamFilter::isWithinLimit(uint32_t count) const
{
    const uint32_t tolerance = m_config->ServerSideMessageCountTolerance;
    return ChatAntiSpamFilter::isWithinLimit(count > tolerance ? count - tolerance : 0);
}

// ---- Client variant
// ------------------------------------------------------------------------------

UIHudWarningMessage::UIHudWarningMessage()
    : Message(fieldNameHash("UI"), fieldNameHash("UIHudWarningMessage"))
{
}

KM_CLASS(UIHudWarningMessage, UIHudWarningMessage, GameplayTypes)

void ClientChatAntiSpamFilter::formatWarning(const char* text, String& out) const
{
    out.clear();
    if (text == nullptr)
        return;
    static constexpr char kMarker[] = "#SEC#";
    const char* marker = std::strstr(text, kMarker);
    if (marker == nullptr)
    {
        out.assignCString(text);
        return;
    }
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.1f", double(remainingBlockSeconds()));
    out.appendRange(text, marker);
    out.appendRange(seconds, seconds + std::strlen(seconds));
    const char* rest = marker + sizeof kMarker - 1;
    out.appendRange(rest, rest + std::strlen(rest));
}

void ClientChatAntiSpamFilter::postWarning(const char* text) const
{
    auto* message = new UIHudWarningMessage();
    formatWarning(text, message->m_text);
    MessageManager::queueMessage(message, 0.0f);
}

void ClientChatAntiSpamFilter::onBlocked()
{
    postWarning(m_config->NotificationSid);
}

void ClientChatAntiSpamFilter::onStillBlocked()
{
    postWarning(m_config->StillBlockedSid);
}

} // namespace km
