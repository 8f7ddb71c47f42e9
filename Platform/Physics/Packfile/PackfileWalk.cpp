#include "Platform/Physics/Packfile/PackfileWalk.h"

#include <cstring>

namespace Platform::Physics::Packfile
{

namespace
{

uint32_t bits(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

uint32_t walkShape(const PackShape* s)
{
    return s ? s->shapeType + bits(s->params[0]) + s->userData : 0;
}

uint32_t walkText(const char* text)
{
    return text ? uint32_t(std::strlen(text)) : 0;
}

uint32_t walkBody(const PackBody* b)
{
    return b ? walkShape(b->shape.get()) + bits(b->mass) + b->motionType + walkText(b->name.get())
             : 0;
}

uint32_t walkConstraint(const PackConstraintData* c)
{
    return c ? c->dataType + walkBody(c->child.get()) + walkBody(c->parent.get()) + c->priority : 0;
}

} // namespace

uint32_t walkPackfile(const LoadedPackfile& packfile)
{
    if (!packfile.valid())
        return 0;
    uint32_t sum = 0;
    if (packfile.rootKind() == ObjectKind::Container)
    {
        const auto* c = static_cast<const PackContainer*>(packfile.root());
        for (uint32_t i = 0; i < c->shapes.count; ++i)
            sum += walkShape(c->shapes.at(i));
        for (uint32_t i = 0; i < c->constraints.count; ++i)
            sum += walkConstraint(c->constraints.at(i));
    }
    else
    {
        const auto* d = static_cast<const PackPhysicsData*>(packfile.root());
        for (uint32_t i = 0; i < d->systems.count; ++i)
        {
            const PackSystem* s = d->systems.at(i);
            sum += walkText(s->name.get());
            for (uint32_t k = 0; k < s->bodies.count; ++k)
                sum += walkBody(s->bodies.at(k));
            for (uint32_t k = 0; k < s->constraints.count; ++k)
                sum += walkConstraint(s->constraints.at(k));
        }
    }
    for (uint32_t i = 0; i < packfile.objectCount(); ++i)
        sum += uint32_t(packfile.kindOf(i));
    return sum;
}

} // namespace Platform::Physics::Packfile
