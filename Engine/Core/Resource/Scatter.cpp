// Scatter batches: sorting, the job body and the jobs.
#include "Engine/Core/Resource/Scatter.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/ScratchAllocator.h"
#include "Engine/Core/Resource/BundleFormat.h"
#include "Engine/Core/Resource/DiscThread.h"

#include <algorithm>
#include <cstring>

namespace km
{

namespace
{

void turboScatter(uintptr_t batch, uintptr_t, uintptr_t, uintptr_t)
{
    reinterpret_cast<ScatterBatch*>(batch)->body();
}

} // namespace

void ScatterBatch::attach(ScatterItem* storage, uint32_t maxJobs)
{
    m_items = storage;
    m_count = 0;
    m_maxJobs = std::clamp<uint32_t>(maxJobs, 1, kMaxScatterJobs);
}

void ScatterBatch::body()
{
    ScratchStackMark mark;
    auto* work = static_cast<uint8_t*>(ScratchStack::current()->alloc(kScatterWorkBufferSize, 16));
    if (!work)
    {
        m_failed.store(1);
        return;
    }
    // The block in the work buffer: items of one block are adjacent, so it is inflated once.
    const uint8_t* inflated = nullptr;
    for (;;)
    {
        const uint32_t i = m_next.fetch_add(1);
        if (i >= m_count)
            break;
        const ScatterItem& item = m_items[i];
        if (!item.compressed)
        {
            DiscSpan{item.first, item.second, item.firstSize, item.secondSize}.copyOut(
                item.offset, item.size, item.destination);
            continue;
        }
        if (item.first != inflated)
        {
            inflated = nullptr;
            if (!inflateBlock(item.first, item.firstSize, item.second, item.secondSize, work,
                              kScatterWorkBufferSize, item.uncompressedSize))
            {
                m_failed.store(1);
                continue;
            }
            inflated = item.first;
        }
        std::memcpy(item.destination, work + item.offset, item.size);
    }
}

bool ScatterBatch::run(bool inlineOnly)
{
    if (m_count == 0)
        return true;
    std::sort(m_items, m_items + m_count,
              [](const ScatterItem& a, const ScatterItem& b)
              {
                  if (a.first != b.first)
                      return a.first < b.first;
                  return ((reinterpret_cast<uintptr_t>(a.destination) - a.offset) & 15) <
                         ((reinterpret_cast<uintptr_t>(b.destination) - b.offset) & 15);
              });
    m_next.store(0);
    m_failed.store(0);
    const uint32_t n = std::min(std::max<uint32_t>(1, m_count / 2), m_maxJobs);
    if (inlineOnly || !g_jobScheduler || m_count < 2)
        body();
    else
    {
        const Qv::Jobs::JobDeclaration declaration("turboScatter", turboScatter, 128, 63);
        Qv::Jobs::JobInstanceHandle handles[kMaxScatterJobs];
        for (uint32_t i = 0; i < n; ++i)
            handles[i] = g_jobScheduler->AddJob(declaration, reinterpret_cast<uintptr_t>(this));
        Qv::Jobs::JobInstanceHandle group =
            scheduleGroupJob(nullptr, int32_t(n), handles, 63, "turboScatterGroup");
        for (uint32_t i = 0; i < n; ++i)
            handles[i].Kick();
        waitForJob(group, 63);
    }
    m_count = 0;
    return m_failed.load() == 0;
}

} // namespace km
