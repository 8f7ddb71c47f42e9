// The stand-in memory-card service: no card, so every request fails or finds nothing.
#include "Game/MemoryCard/NullMemoryCardService.h"

#include "Engine/Game/Client/Profile/ProfileMessages.h"

namespace km
{

NullMemoryCardService::NullMemoryCardService(MessageManager* manager) : m_manager(manager)
{
    if (m_manager)
        m_manager->registerListener(kMemoryCardCategory, this);
}

NullMemoryCardService::~NullMemoryCardService()
{
    if (m_manager)
        m_manager->unregisterListener(kMemoryCardCategory, this);
}

uint8_t* NullMemoryCardService::allocateSaveBuffer(uint32_t size)
{
    return new uint8_t[size ? size : 1];
}

void NullMemoryCardService::releaseSaveBuffer(uint8_t* buffer)
{
    delete[] buffer;
}

void NullMemoryCardService::onMessage(const Message& message)
{
    const uint32_t type = message.typeHash();
    if (type == MemoryCardFindEntriesMessageBase::kTypeHash)
    {
        MemoryCardFindEntriesDoneMessageBase reply;
        reply.requestId = static_cast<const MemoryCardFindEntriesMessageBase&>(message).requestId;
        reply.entryCount = 0;
        m_manager->dispatchMessage(reply);
    }
    else if (type == MemoryCardLoadMessageBase::kTypeHash)
    {
        MemoryCardLoadDoneMessageBase reply;
        reply.requestId = static_cast<const MemoryCardLoadMessageBase&>(message).requestId;
        reply.error = true;
        m_manager->dispatchMessage(reply);
    }
    else if (type == MemoryCardSaveMessageBase::kTypeHash)
    {
        const auto& request = static_cast<const MemoryCardSaveMessageBase&>(message);
        // The body buffer is ours once the request reached us.
        if (request.blobCount >= 3)
            releaseSaveBuffer(const_cast<uint8_t*>(request.blobs[2].data));
        MemoryCardSaveDoneMessageBase reply;
        reply.requestId = request.requestId;
        reply.error = true;
        m_manager->dispatchMessage(reply);
    }
}

} // namespace km
