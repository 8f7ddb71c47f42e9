// The named stream base.
#include "Engine/Core/Stream/NamedStream.h"

namespace km
{

NamedStream::NamedStream(uint32_t mode, const char* name) : Stream(mode)
{
    m_name.appendCString(name);
}

NamedStream::~NamedStream() = default;

void NamedStream::setName(const char* name)
{
    if (name == m_name.c_str())
        return;
    m_name.clear();
    m_name.appendCString(name);
}

} // namespace km
