// Barrier: an arrival counter and a pair of semaphores used by alternate cycles.
#include "External/Qv/Thread/Barrier.h"

#include "External/Qv/Thread/detail/Internal.h"

namespace Qv
{
namespace Thread
{

BarrierParameters::BarrierParameters(int32_t height, bool intraProcess, const char* name)
    : m_height(height), m_intraProcess(intraProcess)
{
    CopyName(m_name, kNameSize, name);
}

// The default record has no height, so a barrier made without a record waits for Init.
Barrier::Barrier(const BarrierParameters* parameters, bool /*useDefaults*/)
{
    if (parameters)
        Init(parameters);
}

Barrier::Barrier(int32_t height)
{
    BarrierParameters parameters(height);
    Init(&parameters);
}

bool Barrier::Init(const BarrierParameters* parameters)
{
    if (!parameters || m_height != 0 || parameters->m_height < 1)
        return false;
    m_height = parameters->m_height;
    m_current.store(m_height, std::memory_order_release);
    char name[BarrierParameters::kNameSize];
    detail::MakeMemberName(name, sizeof(name), parameters->m_name, '0');
    SemaphoreParameters first(0, parameters->m_intraProcess, name);
    detail::MakeMemberName(name, sizeof(name), parameters->m_name, '1');
    SemaphoreParameters second(0, parameters->m_intraProcess, name);
    return m_semaphores[0].Create(&first) && m_semaphores[1].Create(&second);
}

int Barrier::Wait(const ThreadTime& timeout)
{
    if (m_height < 1)
        return kResultError;
    const int32_t index = m_index.load(std::memory_order_acquire);
    if (m_current.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // Last to arrive: rearm for the next cycle and release the others.
        m_current.store(m_height, std::memory_order_release);
        if (m_height >= 2 && m_semaphores[index].Post(m_height - 1) < 0)
            return kResultError;
    }
    else
    {
        int result = m_semaphores[index].Wait(timeout);
        if (result == kResultTimeout)
            return kResultTimeout;
        if (result < 0)
            return kResultError;
    }
    int32_t expected = index;
    return m_index.compare_exchange_strong(expected, 1 - index, std::memory_order_acq_rel) ? 0 : 1;
}

} // namespace Thread
} // namespace Qv
