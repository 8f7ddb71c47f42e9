// Process-wide scheduling: the priority class of the whole process.
//
// Entry points: the process priority class.
#pragma once

#include <cstdint>

namespace Platform
{

enum ProcessPriorityClass : int32_t
{
    ProcessPriority_BelowNormal = 0,
    ProcessPriority_Normal = 1,
    ProcessPriority_AboveNormal = 2,
};

// Sets the priority of every thread of the process; false when the system refuses (raising the
// priority needs privileges an ordinary user does not have).
bool setProcessPriorityClass(ProcessPriorityClass priority);
ProcessPriorityClass getProcessPriorityClass();

} // namespace Platform
