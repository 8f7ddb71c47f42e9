// A property's value storage with the listeners that hear when it is written. Three words: the
// storage address with two flag bits (bit 1: written since the mark was last cleared), the
// listener word (the only listener, or with bit 0 set an array of (listener, data) pairs), and
// the single listener's data or the array's pair count. One listener costs no allocation.
//
// Writers set the written mark, store the value, then call notify, which calls every listener
// synchronously on the writer's thread in array order. Nothing here locks.
#pragma once

#include <cstdint>

namespace km
{

// What a listener receives: its own data word and the address of the value storage.
struct PropertyChangeEvent
{
    uintptr_t userData;
    void* value;
};

// Any object whose second virtual operation takes the event.
class PropertyListener
{
public:
    virtual ~PropertyListener() = default;
    virtual void onPropertyChanged(const PropertyChangeEvent* event) = 0;
};

struct ListenerPair
{
    PropertyListener* listener;
    uintptr_t userData;
};

struct ListenerList
{
    static constexpr uintptr_t kFlagBits = 3;
    static constexpr uintptr_t kWrittenBit = 2;
    static constexpr uintptr_t kArrayBit = 1;

    uintptr_t valueWord = 0;    // storage address | flags
    uintptr_t listenerWord = 0; // listener, or pair array | kArrayBit
    uintptr_t third = 0;        // single listener's data, or the pair count

    void* storage() const { return reinterpret_cast<void*>(valueWord & ~kFlagBits); }
    void markWritten() { valueWord |= kWrittenBit; }

    // Calls every listener with its data and the storage address. Listeners may add and remove
    // listeners while they run: those registered when the call began are called, except any
    // that has been removed by then.
    void notify() const;
};

// The setter sequence of a property: mark, store size bytes, notify. A null list writes nothing.
void writeProperty(ListenerList* list, const void* value, uint32_t size);

} // namespace km
