// DataContainer: the base of reflected data objects, and the references that hold them.
//
// An object is a virtual table, one reserved word and a 32-bit word whose low 16 bits are the
// reference count and whose high 16 bits are the flags. The count changes only by atomic adds
// on the whole word; a change that would carry out of the count into the flags (an add on
// 0xFFFF, a release on 0) stops the program instead. An object is born with count 0 and is
// destroyed by the release that brings it back to 0, its block going to the allocator that owns
// it (the block starts 16 bytes earlier when a GUID prefix precedes the object).
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Reflection/TypeInfo.h"

#include <atomic>
#include <cstdint>

namespace km
{

struct Guid;

enum DataContainerFlags : uint16_t
{
    DataContainerFlag_HasGuid = 0x0100,
    DataContainerFlag_WrittenAsNull = 0x0400,
    DataContainerFlag_Destroyed = 0x0800,
    DataContainerFlag_Exported = 0x1000,
    DataContainerFlag_NotOwned = 0x2000,
};

constexpr uint32_t kGuidPrefixSize = 16;

// Copy option bit 0: class-typed values are shared by reference.
constexpr uint32_t CopyOption_ShareReferences = 1;

class ObjectReferenceVisitor
{
public:
    virtual ~ObjectReferenceVisitor() = default;
    virtual void visit(DataContainer* owner, DataContainer* referenced) = 0;
};

// A method called on a context with the address of a reference slot.
using ReferenceSlotMethod = void (*)(void* context, DataContainer** slot);

class DataContainer
{
public:
    static ClassInfo s_typeInfo;
    static ArrayTypeInfo s_arrayTypeInfo;
    static const ClassInfoData s_typeRecord;
    static const ArrayTypeInfoData s_arrayTypeRecord;
    static const FieldInfoData s_typeFields[];
    using KmReflectSelf = DataContainer;

    DataContainer() = default;
    DataContainer(const DataContainer&) = delete;
    DataContainer& operator=(const DataContainer&) = delete;

    virtual ClassInfo* getType() const { return &s_typeInfo; }
    virtual ~DataContainer() = default;

    static DataContainer* create(void* placement, Allocator* allocator, bool withGuid);

    void addRef();
    // A reference on an object that is still held: false when the count is 0 (the object is
    // new and unowned, or its last release is destroying it) or full.
    bool tryAddRef();
    // Answers the remaining count; the release to 0 destroys the object.
    uint32_t release();
    uint16_t getRefCount() const { return uint16_t(word().load(std::memory_order_relaxed)); }
    uint16_t getFlags() const { return uint16_t(word().load(std::memory_order_relaxed) >> 16); }
    bool hasFlag(uint16_t flag) const { return (getFlags() & flag) != 0; }
    void setFlags(uint16_t flags) { word().fetch_or(uint32_t(flags) << 16); }
    void clearFlags(uint16_t flags) { word().fetch_and(~(uint32_t(flags) << 16)); }
    // For objects built by copying a default object's bytes into a block: count 0 and the
    // given flags, whatever the copied word held.
    void resetCountAndFlags(uint16_t flags)
    {
        word().store(uint32_t(flags) << 16, std::memory_order_relaxed);
    }

    // The 16-byte prefix, or null without one.
    Guid* getInstanceGuid() const;
    void setInstanceGuid(const Guid& guid);
    void assignNewGuid();

    void copyFrom(const DataContainer* other);
    void resetToDefault();
    // A new object of the same class, always with a GUID prefix: guid when given, else a new
    // one unless noNewGuid. The clone shares the source's object references.
    DataContainer* clone(Allocator* allocator, const Guid* guid, bool noNewGuid) const;

    void visitObjectReferences(ObjectReferenceVisitor& visitor);
    void visitReferenceSlots(void* context, ReferenceSlotMethod method);

    // Gives up every reference the object holds (ClassInfo::clearObjectReferences).
    void clearObjectReferences();
    // The named field's address (letter case ignored, ancestors first) and type, or null.
    void* findFieldAddress(const char* name, TypeInfo** type);

private:
    std::atomic<uint32_t>& word() const
    {
        return *reinterpret_cast<std::atomic<uint32_t>*>(const_cast<uint32_t*>(&m_countAndFlags));
    }

    uint32_t m_reserved;
    uint32_t m_countAndFlags = 0; // count in the low 16 bits, flags in the high 16 bits
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// Object memory: placement unchanged, else size (+ 16 with a GUID prefix) from allocator at the
// alignment, answering the address after the prefix.
void* allocReflectedObject(uint32_t size, uint32_t alignment, void* placement, Allocator* allocator,
                           bool withGuid);
// Registers a new object (null after a failed allocation: answers null).
DataContainer* markReflectedObjectGuid(DataContainer* object, bool withGuid);

// The create function of every creatable class.
template <class T>
DataContainer* createReflectedObject(void* placement, Allocator* allocator, bool withGuid)
{
    void* memory = allocReflectedObject(uint32_t(sizeof(T)), uint32_t(alignof(T)), placement,
                                        allocator, withGuid);
    // A failed allocation still reaches the registration step, with null.
    return markReflectedObjectGuid(memory ? ::new (memory) T() : nullptr, withGuid);
}

// Elements whose low two bits are not both zero are tagged values, not objects.
inline bool isTaggedReference(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 3) != 0;
}

// A class-typed field: one pointer holding one reference on its object (or null). A tagged value
// (a deferred reference the loader binds later) holds no reference.
template <class T> class RefPtr
{
public:
    using element_type = T;
    RefPtr() = default;
    RefPtr(T* object) : m_object(object) { acquire(); }
    RefPtr(const RefPtr& other) : m_object(other.m_object) { acquire(); }
    RefPtr& operator=(const RefPtr& other)
    {
        reset(other.m_object);
        return *this;
    }
    ~RefPtr() { drop(); }

    void reset(T* object = nullptr)
    {
        T* old = m_object;
        m_object = object;
        acquire();
        if (old && !isTaggedReference(old))
            static_cast<DataContainer*>(old)->release();
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void acquire()
    {
        if (m_object && !isTaggedReference(m_object))
            static_cast<DataContainer*>(m_object)->addRef();
    }
    void drop()
    {
        if (m_object && !isTaggedReference(m_object))
            static_cast<DataContainer*>(m_object)->release();
        m_object = nullptr;
    }

    T* m_object = nullptr;
};

// An Array of object pointers holding one reference per non-null, untagged element.
template <class T> class RefArray : public Array<T*>
{
    using Base = Array<T*>;

public:
    RefArray() = default;
    RefArray(const RefArray& other) : Base() { assign(other.data(), other.size()); }
    RefArray& operator=(const RefArray& other)
    {
        assign(other.data(), other.size());
        return *this;
    }
    ~RefArray() { truncate(0); }

    // The contents become the count pointers at source (new references first, then the old
    // ones released, so the array's own contents are a valid source).
    void assign(T* const* source, uint32_t count)
    {
        T** fresh = this->allocateStorage(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            fresh[i] = source[i];
            take(fresh[i]);
        }
        T** old = this->m_data;
        const uint32_t oldCount = this->size();
        for (uint32_t i = 0; i < oldCount; ++i)
            drop(old[i]);
        this->freeStorage();
        this->m_data = fresh;
    }
    // Releases the elements from n on; then appends nulls up to n, or lowers the count to n.
    void truncate(uint32_t n)
    {
        const uint32_t count = this->size();
        for (uint32_t i = n; i < count; ++i)
            drop(this->m_data[i]);
        if (n > count)
            Base::insertFill(this->end(), n - count, nullptr);
        else
            this->setCount(n);
    }
    void resize(uint32_t n) { truncate(n); }
    void erase(uint32_t index, uint32_t count)
    {
        for (uint32_t i = index; i < index + count; ++i)
            drop(this->m_data[i]);
        Base::eraseRange(this->begin() + index, this->begin() + index + count);
    }
    void insert(uint32_t index, T* object)
    {
        Base::insertOne(this->begin() + index, object);
        take(object);
    }
    void pushBack(T* object) { insert(this->size(), object); }

private:
    static void take(T* p)
    {
        if (p && !isTaggedReference(p))
            static_cast<DataContainer*>(p)->addRef();
    }
    static void drop(T* p)
    {
        if (p && !isTaggedReference(p))
            static_cast<DataContainer*>(p)->release();
    }
};

} // namespace km
