// The application object's base: components, services and their per-frame update.
#include "Engine/Core/Component/ApplicationBase.h"

#include "Platform/System/System.h"

#include <atomic>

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

ApplicationBase::ApplicationBase(const char* name)
    : ComponentBase(name, "Unspecified"), m_mainToken{"main", Platform::currentThreadId()}
{
    m_tokens.push_back(m_mainToken);
    s_currentApplication.store(this, std::memory_order_release);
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
    ApplicationBase* self = this;
    s_currentApplication.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    m_tokens.clear();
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
    ComponentVector finished;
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
