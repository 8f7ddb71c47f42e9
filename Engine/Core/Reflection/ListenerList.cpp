// Notification of a property's listeners.
#include "Engine/Core/Reflection/ListenerList.h"

#include <cstring>

namespace km
{

void ListenerList::notify() const
{
    PropertyChangeEvent event{0, storage()};
    if (listenerWord & kArrayBit)
    {
        const auto* pairs = reinterpret_cast<const ListenerPair*>(listenerWord & ~kArrayBit);
        for (uintptr_t i = 0; i < third; ++i)
        {
            event.userData = pairs[i].userData;
            pairs[i].listener->onPropertyChanged(&event);
        }
        return;
    }
    if (listenerWord)
    {
        event.userData = third;
        reinterpret_cast<PropertyListener*>(listenerWord)->onPropertyChanged(&event);
    }
}

void writeProperty(ListenerList* list, const void* value, uint32_t size)
{
    if (!list)
        return;
    list->markWritten();
    std::memcpy(list->storage(), value, size);
    list->notify();
}

} // namespace km
