// Entity factories and their realm lists.
#include "Engine/Entity/EntityFactory.h"

#include "Engine/Entity/Entity.h"

namespace km
{

namespace
{

constinit EntityFactory* s_heads[EntityFactory::kListCount] = {};

} // namespace

EntityFactory::EntityFactory(uint32_t listIndex, bool link) : m_listIndex(listIndex)
{
    if (link)
        this->link();
}

EntityFactory::~EntityFactory()
{
    unlink();
}

void EntityFactory::destroyEntity(Entity* entity)
{
    Entity::destroy(entity);
}

void EntityFactory::link()
{
    if (m_linked || m_listIndex >= kListCount)
        return;
    EntityFactory*& head = s_heads[m_listIndex];
    m_previous = nullptr;
    m_next = head;
    if (head)
        head->m_previous = this;
    head = this;
    m_linked = 1;
}

void EntityFactory::unlink()
{
    if (!m_linked)
        return;
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_heads[m_listIndex] = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_previous = m_next = nullptr;
    m_linked = 0;
}

EntityFactory* EntityFactory::listHead(uint32_t listIndex)
{
    return listIndex < kListCount ? s_heads[listIndex] : nullptr;
}

void EntityFactory::registerAll(uint32_t listIndex)
{
    for (EntityFactory* f = listHead(listIndex); f; f = next(f))
        f->registerClass();
}

void EntityFactory::unregisterAll(uint32_t listIndex)
{
    for (EntityFactory* f = listHead(listIndex); f; f = next(f))
        f->unregisterClass();
}

} // namespace km
