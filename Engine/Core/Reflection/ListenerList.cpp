// Notification of a property's listeners.
#include "Engine/Core/Reflection/ListenerList.h"

#include "Engine/Core/Container/Array.h"

#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kInlinePairs = 16;

bool samePair(const ListenerPair& a, const ListenerPair& b)
{
    return a.listener == b.listener && a.userData == b.userData;
}

// Whether (listener, data) is still registered on the list; index is where it was.
bool isListening(const ListenerList& list, const ListenerPair& pair, uint32_t index)
{
    if (!(list.listenerWord & ListenerList::kArrayBit))
        return list.listenerWord == reinterpret_cast<uintptr_t>(pair.listener) &&
               list.third == pair.userData;
    const auto* pairs =
        reinterpret_cast<const ListenerPair*>(list.listenerWord & ~ListenerList::kArrayBit);
    if (index < list.third && samePair(pairs[index], pair))
        return true;
    for (uintptr_t i = 0; i < list.third; ++i)
        if (samePair(pairs[i], pair))
            return true;
    return false;
}

} // namespace

void ListenerList::notify() const
{
    PropertyChangeEvent event{0, storage()};
    if (!(listenerWord & kArrayBit))
    {
        if (listenerWord)
        {
            event.userData = third;
            reinterpret_cast<PropertyListener*>(listenerWord)->onPropertyChanged(&event);
        }
        return;
    }
    // A listener may add or remove listeners (itself included) while it runs, which replaces
    // the pair array. The calls go over a copy of the pairs taken now; a pair removed by an
    // earlier listener is skipped, and listeners added during the notification are not called.
    const auto* live = reinterpret_cast<const ListenerPair*>(listenerWord & ~kArrayBit);
    const uint32_t count = uint32_t(third);
    ListenerPair inlinePairs[kInlinePairs];
    Array<ListenerPair> heapPairs;
    const ListenerPair* pairs = inlinePairs;
    if (count <= kInlinePairs)
        std::memcpy(inlinePairs, live, count * sizeof(ListenerPair));
    else
    {
        heapPairs.insertRange(heapPairs.end(), live, live + count);
        pairs = heapPairs.data();
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!isListening(*this, pairs[i], i))
            continue;
        event.userData = pairs[i].userData;
        pairs[i].listener->onPropertyChanged(&event);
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
