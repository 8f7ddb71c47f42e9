// The reusable job launch record.
#include "Engine/Core/Jobs/JobEntry.h"

#include "External/Qv/qvstl/FixedPool.h"

namespace km
{

void JobEntry::setDeclaration(const Qv::Jobs::JobDeclaration& declaration)
{
    m_declaration = declaration;
}

void JobEntry::setUserData(void* userData, uintptr_t argument0, uintptr_t argument1,
                           uintptr_t argument2)
{
    m_userData = userData;
    m_arguments[0] = argument0;
    m_arguments[1] = argument1;
    m_arguments[2] = argument2;
}

bool JobEntry::addTransfer(int32_t list, const void* address, size_t length)
{
    if (list < 0 || list >= kTransferListCount || !m_pool)
        return false;
    void* node = m_pool->allocate();
    if (!node)
        return false;
    auto* block = static_cast<JobTransferBlock*>(node);
    *block = JobTransferBlock{nullptr, m_last[list], address, length};
    if (m_last[list])
        m_last[list]->next = block;
    else
        m_first[list] = block;
    m_last[list] = block;
    return true;
}

void JobEntry::reset()
{
    for (int32_t list = 0; list < kTransferListCount; ++list)
    {
        for (JobTransferBlock* block = m_last[list]; block;)
        {
            JobTransferBlock* previous = block->previous;
            m_pool->deallocate(block);
            block = previous;
        }
        m_first[list] = nullptr;
        m_last[list] = nullptr;
    }
}

void addJobEntry(Qv::Jobs::JobScheduler& scheduler, Qv::Jobs::JobInstanceHandle& handleOut,
                 JobEntry& entry)
{
    handleOut =
        scheduler.AddJobAfter(entry.declaration(), reinterpret_cast<uintptr_t>(entry.userData()),
                              entry.argument(0), entry.argument(1), entry.argument(2));
    entry.setHandle(handleOut);
}

} // namespace km
