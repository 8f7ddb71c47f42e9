#include "Engine/Physics/Vehicle/ParameterBlockHolder.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Render/Shader/ParameterBlock.h"

namespace km
{

void ParameterBlockHolder::release()
{
    if (m_block != nullptr)
    {
        m_allocator->free(m_block);
    }
    m_block = nullptr;
    m_allocator = nullptr;
    m_header = 0;
}

void ParameterBlockHolder::rebuild(Allocator& allocator, const ParameterBlockDesc& desc)
{
    release();
    m_block = buildParameterBlock(allocator, desc);
    if (m_block != nullptr)
    {
        m_allocator = &allocator;
        m_header = parameterBlockHeader(m_block);
    }
}

} // namespace km
