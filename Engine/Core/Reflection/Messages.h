// Engine messages: TypedObject, the abstract base of reflected objects that are not data
// objects, and Message, the base of every engine message, which names its category and class
// by name hash (FieldNameHash.h) and carries the timed queue's bookkeeping.
//
// A queued message belongs to the message manager (Messaging/MessageManager.h) until it has been
// dispatched and destroyed; its queue fields are written only under the manager's queue lock and
// by the dispatch. This header needs no library: the manager's queue reads the fields inline.
#pragma once

#include "Engine/Core/Reflection/FieldNameHash.h"

#include <cstdint>

namespace km
{

class TypeInfo;

class TypedObject
{
public:
    TypedObject() = default;
    TypedObject(const TypedObject&) = default;
    TypedObject& operator=(const TypedObject&) = default;

    virtual const TypeInfo* getType() const = 0;
    virtual ~TypedObject() = default;

    // The deleting destructor: destroys the object, and frees it when bit 0 of flags is set.
    void destroy(uint32_t flags)
    {
        if (flags & 1)
            delete this;
        else
            this->~TypedObject();
    }
};

class Message : public TypedObject
{
public:
    Message(uint32_t categoryHash, uint32_t typeHash)
        : m_categoryHash(categoryHash), m_typeHash(typeHash)
    {
    }
    // A copy has the source's hashes, a cleared dispatch state and no queue position.
    Message(const Message& source) : TypedObject(source) { copyConstruct(source); }
    Message& operator=(const Message&) = delete;

    void copyConstruct(const Message& source)
    {
        m_categoryHash = source.m_categoryHash;
        m_typeHash = source.m_typeHash;
        m_dispatchState = 0;
    }

    uint32_t categoryHash() const { return m_categoryHash; }
    uint32_t typeHash() const { return m_typeHash; }
    double dueTime() const { return m_dueTime; }
    Message* next() const { return m_next; }
    uint32_t postedFrame() const { return m_postedFrame; }
    uint8_t dispatchState() const { return m_dispatchState; }
    void setDispatchState(uint8_t state) { m_dispatchState = state; }

private:
    friend class MessageManager;

    uint32_t m_categoryHash;
    uint32_t m_typeHash;
    double m_dueTime = 0.0;
    Message* m_next = nullptr;
    uint32_t m_postedFrame = 0;
    uint8_t m_dispatchState = 0;
};

} // namespace km
