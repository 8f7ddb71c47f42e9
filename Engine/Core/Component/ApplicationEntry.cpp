// Application entries: linking into the living application.
#include "Engine/Core/Component/ApplicationEntry.h"

#include "Engine/Core/Component/ApplicationBase.h"
#include "Engine/Core/Time/Time.h"

namespace km
{

ApplicationEntry::ApplicationEntry(const char* name, int32_t value)
    : m_name(name), m_value(value), m_startTime(getElapsedMilliseconds())
{
    if (ApplicationBase* application = ApplicationBase::current())
        application->linkEntry(this);
}

ApplicationEntry::~ApplicationEntry()
{
    if (!m_linked)
        return;
    if (ApplicationBase* application = ApplicationBase::current())
        application->unlinkEntry(this);
    m_linked = false;
}

} // namespace km
