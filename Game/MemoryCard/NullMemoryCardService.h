// The memory-card service's stand-in until the career layer's service exists: it reports no
// card. It never announces one, answers a find with no entries, a load and a save with an error
// (releasing the save's buffer), and hands out plain save buffers.
#pragma once

#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Game/Client/Profile/ProfileServices.h"

namespace km
{

class NullMemoryCardService final : public MemoryCardService, public MessageListener
{
public:
    // Answers the "MemoryCard" requests dispatched on manager (may be null: answers nothing).
    explicit NullMemoryCardService(MessageManager* manager);
    ~NullMemoryCardService();
    NullMemoryCardService(const NullMemoryCardService&) = delete;
    NullMemoryCardService& operator=(const NullMemoryCardService&) = delete;

    uint8_t* allocateSaveBuffer(uint32_t size) override;
    void releaseSaveBuffer(uint8_t* buffer) override;
    void onMessage(const Message& message) override;

private:
    MessageManager* m_manager;
};

} // namespace km
