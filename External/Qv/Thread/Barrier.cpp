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

namespace
{
constexpr int64_t kCycleStep = int64_t{1} << 32;

int32_t RemainingOf(int64_t state)
{
    return static_cast<int32_t>(static_cast<uint32_t>(state));
}
int64_t CycleOf(int64_t state)
{
    return (state - RemainingOf(state)) / kCycleStep;
}
} // namespace

int Barrier::Wait(const ThreadTime& timeout)
{
    if (m_height < 1)
        return kResultError;
    const int32_t index = m_index.load(std::memory_order_acquire);
    const int64_t arrival = m_current.fetch_sub(1, std::memory_order_acq_rel);
    if (RemainingOf(arrival) == 1)
    {
        // Last to arrive: rearm for the next cycle and release the others.
        m_current.fetch_add(kCycleStep + m_height, std::memory_order_acq_rel);
        if (m_height >= 2 && m_semaphores[index].Post(m_height - 1) < 0)
            return kResultError;
    }
    else
    {
        int result = m_semaphores[index].Wait(timeout);
        if (result == kResultTimeout)
        {
            // An arrival seen after the count reached 0 belongs to the next cycle.
            const int64_t cycle = CycleOf(arrival) + (RemainingOf(arrival) <= 0 ? 1 : 0);
            int64_t state = m_current.load(std::memory_order_acquire);
            while (CycleOf(state) == cycle && RemainingOf(state) > 0)
            {
                if (m_current.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel))
                    return kResultTimeout;
            }
            // The cycle completed as the wait gave up: its post is there or on its way.
            result = m_semaphores[index].Wait(kTimeoutNone);
        }
        if (result < 0)
            return kResultError;
    }
    int32_t expected = index;
    return m_index.compare_exchange_strong(expected, 1 - index, std::memory_order_acq_rel) ? 0 : 1;
}

} // namespace Thread
} // namespace Qv
