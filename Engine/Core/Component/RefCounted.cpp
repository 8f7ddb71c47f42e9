// The reference-counted bases and their reflection records.
#include "Engine/Core/Component/RefCounted.h"

#include "Platform/System/System.h"

namespace km
{

std::atomic<uint8_t> g_serviceFinished{0};

namespace
{

uint32_t incrementCount(std::atomic<uint32_t>& count)
{
    return count.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t decrementCount(std::atomic<uint32_t>& count, const void* object)
{
    // Acquire-release: the destroying thread sees every write made by earlier holders.
    const uint32_t before = count.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0)
        Platform::fatal("release of an object with no references (%p)", object);
    return before - 1;
}

} // namespace

uint32_t RefCountedInterface::addRef()
{
    return incrementCount(m_refCount);
}

uint32_t RefCountedInterface::release()
{
    const uint32_t count = decrementCount(m_refCount, this);
    if (count == 0)
        destroy(kDestroyFreeMemory);
    return count;
}

void RefCountedInterface::destroy(uint32_t flags)
{
    if (flags & kDestroyFreeMemory)
        delete this;
    else
        this->~RefCountedInterface();
}

uint32_t ComponentBase::addRef()
{
    return incrementCount(m_refCount);
}

uint32_t ComponentBase::release()
{
    const uint32_t count = decrementCount(m_refCount, this);
    if (count == 0)
        destroy(kDestroyFreeMemory);
    return count;
}

void ComponentBase::destroy(uint32_t flags)
{
    if (flags & kDestroyFreeMemory)
        delete this;
    else
        this->~ComponentBase();
}

void ServiceBase::update()
{
    g_serviceFinished.store(1, std::memory_order_relaxed);
}

bool isReflectedKindOf(const ClassInfo* type, const ClassInfo* base)
{
    if (!type || !base)
        return false;
    if (TypeInfo::typesInitialized())
        return type->isKindOf(base);
    for (const ClassInfo* t = type;; t = t->getSuper())
    {
        if (t == base)
            return true;
        if (!t || t->isRoot())
            return false;
    }
}

KM_CLASS(ComponentBase, ComponentBase, Core)
KM_CLASS(ServiceBase, ServiceBase, Core)

} // namespace km
