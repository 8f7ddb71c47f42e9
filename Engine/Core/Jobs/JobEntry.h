// JobEntry: a reusable launch record for one job that is started again and again (a race car's
// physics job each frame, the AI's trail job): the declaration it runs under, the user data and
// three argument words its entry function receives, the handle of its latest launch and two
// transfer lists.
//
// A transfer list is a chain of blocks taken from a FixedPool of JobTransferBlock nodes that the
// owner hands in; reset() gives every block back to that pool, from the end of each chain to its
// first block, so the pool hands them out again in chain order. On this machine job transfers
// are plain copies made inside the job, so launches need no list; the lists serve callers that
// describe transfers ahead of a launch.
//
// addJobEntry queues the entry on a scheduler's workers by its declaration (priority, affinity)
// and writes the new handle to the caller and into the entry; the entry function is called as
// (user data, argument 0, argument 1, argument 2).
#pragma once

#include "External/Qv/Jobs/JobScheduler.h"

#include <cstddef>
#include <cstdint>

namespace qvstl
{
struct FixedPool;
}

namespace km
{

struct JobTransferBlock
{
    JobTransferBlock* next;
    JobTransferBlock* previous;
    const void* address;
    size_t length;
};

class JobEntry
{
public:
    static constexpr int32_t kTransferListCount = 2;

    // An empty entry: no handle, the default declaration, empty lists, no pool.
    JobEntry() = default;
    JobEntry(const JobEntry&) = delete;
    JobEntry& operator=(const JobEntry&) = delete;
    ~JobEntry() { reset(); }

    // Copies the whole declaration into the entry.
    void setDeclaration(const Qv::Jobs::JobDeclaration& declaration);
    const Qv::Jobs::JobDeclaration& declaration() const { return m_declaration; }

    void setUserData(void* userData, uintptr_t argument0, uintptr_t argument1, uintptr_t argument2);
    void* userData() const { return m_userData; }
    uintptr_t argument(int32_t index) const { return m_arguments[index]; }

    // True when the entry was never launched or its latest launch has finished; never blocks.
    bool isDone() const { return !m_handle.IsValid() || m_handle.IsDone(); }
    const Qv::Jobs::JobInstanceHandle& handle() const { return m_handle; }
    void setHandle(const Qv::Jobs::JobInstanceHandle& handle) { m_handle = handle; }

    // The pool transfer blocks come from (and go back to); null: none can be added.
    void setTransferPool(qvstl::FixedPool* pool) { m_pool = pool; }
    // Appends a block describing (address, length) to list 0 or 1; false when the list index is
    // out of range or the pool has no node left.
    bool addTransfer(int32_t list, const void* address, size_t length);
    const JobTransferBlock* transferList(int32_t list) const { return m_first[list]; }

    // Releases both lists back to the pool and clears them; the entry can be launched again.
    void reset();

private:
    Qv::Jobs::JobInstanceHandle m_handle;
    Qv::Jobs::JobDeclaration m_declaration;
    void* m_userData = nullptr;
    uintptr_t m_arguments[3] = {};
    qvstl::FixedPool* m_pool = nullptr;
    JobTransferBlock* m_first[kTransferListCount] = {};
    JobTransferBlock* m_last[kTransferListCount] = {};
};

// Queues the entry's job on the scheduler and writes its handle to handleOut and to the entry.
void addJobEntry(Qv::Jobs::JobScheduler& scheduler, Qv::Jobs::JobInstanceHandle& handleOut,
                 JobEntry& entry);

} // namespace km
