// Type records of the bookmark messages (no reflected fields) and their dispatch.
#include "Engine/Game/Bookmark/LocalBookmark.h"

#include "Engine/Core/Messaging/MessageManager.h"

namespace km
{

KM_REFLECTION_MODULE(GameBookmark)
KM_CLASS(LocalBookmarkRegisterCustomerMessage, LocalBookmarkRegisterCustomerMessage, GameBookmark)
KM_CLASS(LocalBookmarkUnregisterCustomerMessage, LocalBookmarkUnregisterCustomerMessage,
         GameBookmark)

void registerLocalBookmarkCustomer(MessageManager& messages, LocalBookmarkCustomer* customer)
{
    messages.dispatchMessage(LocalBookmarkRegisterCustomerMessage(customer));
}

void unregisterLocalBookmarkCustomer(MessageManager& messages, LocalBookmarkCustomer* customer)
{
    messages.dispatchMessage(LocalBookmarkUnregisterCustomerMessage(customer));
}

} // namespace km
