// Reflected objects: creation with the optional GUID prefix, atomic reference counting with a
// stop on a count that would carry into the flags, release to the owning allocator, copies by
// layout and by field name, clones, default instances and the reference walks.
#include "Engine/Core/Reflection/DataContainer.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/PageTable.h"
#include "Engine/Core/Reflection/RecordText.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/GuidGenerator.h"
#include "Platform/System/System.h"

#include <cstring>

namespace km
{

KM_REFLECTION_MODULE(Core)

KM_CLASS(DataContainer, DataContainer, Core, )

DataContainer* DataContainer::create(void* placement, Allocator* allocator, bool withGuid)
{
    return createReflectedObject<DataContainer>(placement, allocator, withGuid);
}

// ---- Creation ----------------------------------------------------------------------------------

void* allocReflectedObject(uint32_t size, uint32_t alignment, void* placement, Allocator* allocator,
                           bool withGuid)
{
    if (placement)
        return placement;
    if (!allocator)
        allocator = &g_defaultAllocator;
    const uint32_t prefix = withGuid ? kGuidPrefixSize : 0;
    char* block = static_cast<char*>(allocator->alloc(size + prefix, alignment));
    if (!block)
        return nullptr;
    // An object that gets no generated GUID holds the nil GUID, not stale heap bytes.
    std::memset(block, 0, prefix);
    return block + prefix;
}

DataContainer* markReflectedObjectGuid(DataContainer* object, bool withGuid)
{
    if (object && withGuid)
        object->setFlags(DataContainerFlag_HasGuid);
    return object;
}

DataContainer* ClassInfo::createInstance(bool noNewGuid, bool withGuid, void* placement,
                                         Allocator* allocator) const
{
    CreateFunction create = getCreateFunction();
    if (!create)
        return nullptr;
    DataContainer* object =
        create(placement, allocator ? allocator : &g_defaultAllocator, withGuid);
    if (object && !noNewGuid && object->hasFlag(DataContainerFlag_HasGuid))
        object->assignNewGuid();
    return object;
}

// ---- References --------------------------------------------------------------------------------

void DataContainer::addRef()
{
    const uint32_t before = word().fetch_add(1, std::memory_order_relaxed);
    if ((before & 0xFFFF) == 0xFFFF) [[unlikely]]
        Platform::fatal("DataContainer %p (%s): reference count overflow past 65535", this,
                        getType()->getName());
}

bool DataContainer::tryAddRef()
{
    uint32_t word = this->word().load(std::memory_order_relaxed);
    for (;;)
    {
        const uint32_t count = word & 0xFFFF;
        if (count == 0 || count == 0xFFFF)
            return false;
        if (this->word().compare_exchange_weak(word, word + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed))
            return true;
    }
}

uint32_t DataContainer::release()
{
    const uint32_t before = word().fetch_sub(1, std::memory_order_acq_rel);
    if ((before & 0xFFFF) == 0) [[unlikely]]
        Platform::fatal("DataContainer %p (%s): released with no reference held", this,
                        getType()->getName());
    const uint32_t remaining = (before - 1) & 0xFFFF;
    if (remaining)
        return remaining;
    leaveAddressRegistryOnRelease(this);

    const uint16_t flags = getFlags();
    if (flags & DataContainerFlag_Exported)
        ClassInfo::onInstanceReleased(this);
    if (flags & DataContainerFlag_NotOwned)
    {
        this->~DataContainer();
        // The destructor ends the object's life; the flag word stays readable in its memory.
        reinterpret_cast<std::atomic<uint32_t>*>(&m_countAndFlags)
            ->fetch_or(uint32_t(DataContainerFlag_Destroyed) << 16);
        return 0;
    }
    void* block = (flags & DataContainerFlag_HasGuid)
                      ? static_cast<void*>(reinterpret_cast<char*>(this) - kGuidPrefixSize)
                      : static_cast<void*>(this);
    this->~DataContainer();
    if (Allocator* owner = allocatorOfPointer(block))
        owner->free(block);
    return 0;
}

void ClassInfo::onInstanceReleased(DataContainer*) {}

// ---- GUID --------------------------------------------------------------------------------------

Guid* DataContainer::getInstanceGuid() const
{
    if (!hasFlag(DataContainerFlag_HasGuid))
        return nullptr;
    return reinterpret_cast<Guid*>(reinterpret_cast<char*>(const_cast<DataContainer*>(this)) -
                                   kGuidPrefixSize);
}

void DataContainer::setInstanceGuid(const Guid& guid)
{
    if (Guid* prefix = getInstanceGuid())
        std::memcpy(prefix, &guid, sizeof(Guid));
}

void DataContainer::assignNewGuid()
{
    Guid guid;
    generateGuid(&guid);
    setInstanceGuid(guid);
}

// ---- Copy and clone ----------------------------------------------------------------------------

void DataContainer::copyFrom(const DataContainer* other)
{
    ClassInfo::copy(getType(), this, other, nullptr);
}

void DataContainer::resetToDefault()
{
    if (const DataContainer* defaults = getType()->getDefaultInstance())
        ClassInfo::copy(getType(), this, defaults, nullptr);
}

DataContainer* DataContainer::clone(Allocator* allocator, const Guid* guid, bool noNewGuid) const
{
    ClassInfo* type = getType();
    DataContainer* result =
        type->createInstance(guid != nullptr || noNewGuid, true, nullptr, allocator);
    if (!result)
        return nullptr;
    if (hasFlag(DataContainerFlag_Exported))
        result->setFlags(DataContainerFlag_Exported);
    else
        result->clearFlags(DataContainerFlag_Exported);
    if (guid && !noNewGuid)
        result->setInstanceGuid(*guid);
    ClassInfo::copy(type, result, this, nullptr);
    return result;
}

void ClassInfo::copy(const ClassInfo* type, void* destination, const void* source,
                     const uint32_t* options)
{
    if (options && (*options & CopyOption_ShareReferences))
    {
        // Tagged slots (a deferred reference) are copied as they are, holding no reference.
        DataContainer** dst = static_cast<DataContainer**>(destination);
        DataContainer* src = *static_cast<DataContainer* const*>(source);
        DataContainer* old = *dst;
        if (src && !isTaggedReference(src))
            src->addRef();
        *dst = src;
        if (old && !isTaggedReference(old))
            old->release();
        return;
    }
    DataContainer* dst = static_cast<DataContainer*>(destination);
    const DataContainer* src = static_cast<const DataContainer*>(source);
    if (!dst || !src || dst == src)
        return;
    type->copyFields(dst, src, options, dst->getType(), src->getType());
}

namespace
{

void copyPlainBytes(void* dst, const void* src, uint32_t size)
{
    switch (size)
    {
    case 1:
        *static_cast<uint8_t*>(dst) = *static_cast<const uint8_t*>(src);
        break;
    case 2:
        std::memcpy(dst, src, 2);
        break;
    case 4:
        std::memcpy(dst, src, 4);
        break;
    case 8:
        std::memcpy(dst, src, 8);
        break;
    case 16:
        std::memcpy(dst, src, 16);
        break;
    default:
        std::memmove(dst, src, size);
        break;
    }
}

} // namespace

void ClassInfo::copyFields(DataContainer* destination, const DataContainer* source, const uint32_t*,
                           const ClassInfo* destinationType, const ClassInfo* sourceType) const
{
    if (m_super && m_super != this)
        m_super->copyFields(destination, source, nullptr, destinationType, sourceType);

    const uint32_t share = CopyOption_ShareReferences;
    const FieldInfoData* fields = fieldRecords();
    const uint32_t count = m_record->fieldCount;
    char* dst = reinterpret_cast<char*>(destination);
    const char* src = reinterpret_cast<const char*>(source);

    const bool sameLayout = destinationType == sourceType ||
                            ((destinationType == this || destinationType->isKindOf(this)) &&
                             (sourceType == this || sourceType->isKindOf(this)));
    if (sameLayout)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const FieldInfoData& f = fields[i];
            if (f.type->isPlainData())
                copyPlainBytes(dst + f.offset, src + f.offset, f.type->getSize());
            else
                TypeInfo::copyValue(f.type, dst + f.offset, src + f.offset, &share);
        }
        return;
    }
    // Unrelated classes at this level: by field name, where the types are compatible.
    for (uint32_t i = 0; i < count; ++i)
    {
        const FieldInfoData& f = fields[i];
        TypeInfo* sourceFieldType = nullptr;
        void* sourceField = sourceType->findFieldAddress(const_cast<DataContainer*>(source), f.name,
                                                         &sourceFieldType);
        if (!sourceField)
            continue;
        if (sourceFieldType->getKind() == TypeKind_Class)
        {
            const DataContainer* referenced = *static_cast<DataContainer* const*>(sourceField);
            sourceFieldType =
                referenced && !isTaggedReference(referenced) ? referenced->getType() : f.type;
        }
        if (f.type->isCompatible(sourceFieldType))
            TypeInfo::copyValue(f.type, dst + f.offset, sourceField, &share);
    }
}

// ---- Default instances -------------------------------------------------------------------------

void ClassInfo::makeDefaultInstances(ClassInfo* type)
{
    if (type->isCreatable())
    {
        DataContainer* object = type->createInstance(true, true, nullptr, &g_reflectionAllocator);
        if (object)
        {
            object->addRef();
            type->m_instanceVtable = *reinterpret_cast<void* const*>(object);
            if (!type->m_defaultInstance)
            {
                type->m_defaultInstance = object;
                object->addRef();
            }
            object->release();
        }
    }
    for (ClassInfo* child = type->m_firstChild; child; child = child->m_nextSibling)
        makeDefaultInstances(child);
}

// ---- Walks -------------------------------------------------------------------------------------

void DataContainer::visitObjectReferences(ObjectReferenceVisitor& visitor)
{
    char* self = reinterpret_cast<char*>(this);
    for (const ClassInfo* level = getType(); level && !level->isRoot(); level = level->getSuper())
    {
        const FieldInfoData* fields = level->fieldRecords();
        for (uint32_t i = level->fieldCount(); i-- > 0;)
        {
            const FieldInfoData& f = fields[i];
            void* address = self + f.offset;
            switch (f.type->getKind())
            {
            case TypeKind_ValueType:
                static_cast<const ValueTypeInfo*>(f.type)->visitReferences(this, address, visitor);
                break;
            case TypeKind_Class:
                if (DataContainer* p = *static_cast<DataContainer**>(address))
                    visitor.visit(this, p);
                break;
            case TypeKind_Array:
                ArrayTypeInfo::visitReferences(static_cast<const ArrayTypeInfo*>(f.type), address,
                                               this, visitor);
                break;
            default:
                break;
            }
        }
    }
}

void DataContainer::visitReferenceSlots(void* context, ReferenceSlotMethod method)
{
    char* self = reinterpret_cast<char*>(this);
    for (const ClassInfo* level = getType(); level && !level->isRoot(); level = level->getSuper())
    {
        const FieldInfoData* fields = level->fieldRecords();
        for (uint32_t i = level->fieldCount(); i-- > 0;)
        {
            const FieldInfoData& f = fields[i];
            void* address = self + f.offset;
            switch (f.type->getKind())
            {
            case TypeKind_ValueType:
                static_cast<const ValueTypeInfo*>(f.type)->visitReferenceSlots(address, context,
                                                                               method);
                break;
            case TypeKind_Class:
                if (*static_cast<DataContainer**>(address))
                    method(context, static_cast<DataContainer**>(address));
                break;
            case TypeKind_Array:
                ArrayTypeInfo::visitReferenceSlots(static_cast<const ArrayTypeInfo*>(f.type),
                                                   address, context, method);
                break;
            default:
                break;
            }
        }
    }
}

// ---- Declaration steps -------------------------------------------------------------------------

int registerClassType(ArrayTypeInfo* array, ClassInfo* type)
{
    array->constructArray();
    type->constructClass();
    return 0;
}

int registerValueType(ArrayTypeInfo* array, ValueTypeInfo* type)
{
    array->constructArray();
    type->constructValueType();
    return 0;
}

int registerEnumType(ArrayTypeInfo* array, EnumTypeInfo* type)
{
    array->constructArray();
    type->constructEnum();
    return 0;
}

const ArrayHandler g_refArrayHandler = ArrayHandlerFor<RefArray<DataContainer>>::handler;
const ArrayHandler g_enumArrayHandler = ArrayHandlerFor<Array<int32_t>>::handler;

} // namespace km
