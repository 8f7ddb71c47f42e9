// The application object's base: components, services and their per-frame update, component
// lookup and entries.
#include "Engine/Core/Component/ApplicationBase.h"

#include "Engine/Core/Component/ApplicationEntry.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdio>
#include <new>

namespace km
{
namespace
{

std::atomic<ApplicationBase*> s_currentApplication{nullptr};

// Holds the application's lock for a scope.
class Locked
{
public:
    explicit Locked(CriticalSection& lock) : m_lock(lock) { m_lock.lock(); }
    ~Locked() { m_lock.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CriticalSection& m_lock;
};

bool contains(const ApplicationBase::ComponentVector& vector, const ComponentBase* component)
{
    for (ComponentBase* c : vector)
        if (c == component)
            return true;
    return false;
}

} // namespace

ApplicationBase::ApplicationBase(const char* name) : ComponentBase(name, "Unspecified")
{
    s_currentApplication.store(this, std::memory_order_release);
    // Linked into this application's list, which exists now.
    m_mainEntry = new (std::nothrow) ApplicationEntry("main", 0);
    std::snprintf(m_lockName, sizeof(m_lockName), "AppBase_%s", name ? name : "");
    m_lock.setName(m_lockName);
}

ApplicationBase::~ApplicationBase()
{
    for (;;)
    {
        ComponentBase* last = nullptr;
        {
            Locked locked(m_lock);
            if (m_components.empty())
                break;
            last = m_components.back();
        }
        unregisterComponent(last);
    }
    delete m_mainEntry;
    m_mainEntry = nullptr;
    {
        // Entries that outlive the application must not come back to it.
        Locked locked(m_lock);
        for (ApplicationEntry* entry : m_entries)
            entry->m_linked = false;
        m_entries.clear();
    }
    ApplicationBase* self = this;
    s_currentApplication.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

ApplicationBase* ApplicationBase::current()
{
    return s_currentApplication.load(std::memory_order_acquire);
}

void ApplicationBase::registerComponent(ComponentBase* component)
{
    if (!component)
        return;
    Locked locked(m_lock);
    component->addRef();
    m_components.push_back(component);
    if (isReflectedKindOf(component->getType(), &ServiceBase::s_typeInfo))
    {
        m_updatingServices.push_back(component);
        m_services.push_back(component);
    }
}

void ApplicationBase::removeFirst(ComponentVector& vector, const ComponentBase* component)
{
    for (ComponentBase** it = vector.begin(); it != vector.end(); ++it)
    {
        if (*it == component)
        {
            vector.erase(it);
            return;
        }
    }
}

void ApplicationBase::unregisterComponent(ComponentBase* component)
{
    if (!component)
        return;
    {
        Locked locked(m_lock);
        // A second unregister would release a reference this application does not hold.
        if (!contains(m_components, component))
            return;
        removeFirst(m_components, component);
        removeFirst(m_updatingServices, component);
        removeFirst(m_services, component);
    }
    // Released outside the lock: the last release destroys the component, whose destructor may
    // come back to the application.
    component->release();
}

bool ApplicationBase::updateServices()
{
    if (m_updating)
        return true;
    m_updating = 1;
    {
        Locked locked(m_lock);
        m_snapshot.assign(m_updatingServices.begin(), m_updatingServices.end());
    }
    // Normally fits the inline room: no allocation per frame.
    qvstl::fixed_vector<ComponentBase*, 16, true, ContainerAllocator> finished;
    for (size_t i = 0; i < m_snapshot.size(); ++i)
    {
        ComponentBase* component = m_snapshot[i];
        // A service unregistered by an earlier update of this pass may be gone already.
        {
            Locked locked(m_lock);
            if (!contains(m_updatingServices, component))
                continue;
            // Keep it alive through its own update.
            component->addRef();
        }
        g_serviceFinished.store(0, std::memory_order_relaxed);
        static_cast<ServiceBase*>(component)->update();
        if (g_serviceFinished.load(std::memory_order_relaxed) == 1)
        {
            finished.push_back(component);
            g_serviceFinished.store(0, std::memory_order_relaxed);
        }
        component->release();
    }
    {
        Locked locked(m_lock);
        for (ComponentBase* component : finished)
            removeFirst(m_updatingServices, component);
        m_snapshot.clear();
    }
    m_updating = 0;
    return true;
}

ComponentBase* ApplicationBase::findComponent(const ClassInfo* type, const char* name)
{
    Locked locked(m_lock);
    for (ComponentBase* component : m_components)
    {
        const ClassInfo* componentType = component->getType();
        if (!isReflectedKindOf(componentType, type))
            continue;
        if (!name)
            return component;
        const char* componentName =
            component->getName() ? component->getName() : componentType->getName();
        if (componentName && equalsNoCase(componentName, name))
            return component;
    }
    return nullptr;
}

void ApplicationBase::linkEntry(ApplicationEntry* entry)
{
    if (!entry)
        return;
    Locked locked(m_lock);
    m_entries.push_back(entry);
    entry->m_linked = true;
}

void ApplicationBase::unlinkEntry(ApplicationEntry* entry)
{
    if (!entry)
        return;
    Locked locked(m_lock);
    m_entries.remove(entry);
    entry->m_linked = false;
}

uint32_t ApplicationBase::entryCount()
{
    Locked locked(m_lock);
    return uint32_t(m_entries.size());
}

uint32_t ApplicationBase::componentCount()
{
    Locked locked(m_lock);
    return uint32_t(m_components.size());
}

uint32_t ApplicationBase::serviceCount()
{
    Locked locked(m_lock);
    return uint32_t(m_services.size());
}

uint32_t ApplicationBase::updatingServiceCount()
{
    Locked locked(m_lock);
    return uint32_t(m_updatingServices.size());
}

bool ApplicationBase::isRegistered(const ComponentBase* component)
{
    Locked locked(m_lock);
    return contains(m_components, component);
}

bool ApplicationBase::isUpdating(const ComponentBase* component)
{
    Locked locked(m_lock);
    return contains(m_updatingServices, component);
}

KM_CLASS(ApplicationBase, ComponentBase, Core)

} // namespace km
