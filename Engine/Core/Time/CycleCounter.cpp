#include "Engine/Core/Time/CycleCounter.h"

#include "External/Qv/StdC/TimeStamp.h"

namespace km
{

uint64_t readCycleCounter(uint64_t earliest)
{
    const uint64_t now = Qv::Support::ReadTimeStampCounter();
    return now < earliest ? earliest : now;
}

} // namespace km
