#include "External/Qv/zwcore/BulkLoader.h"

#include "External/Qv/Thread/Thread.h"
#include "External/Qv/zwcore/Utilities.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zw::core::filesystem
{

bool BulkLoader::start(BulkLoadDescriptor* descriptors, uint32_t count, uint32_t flags,
                       Qv::Allocator::ICoreAllocator* bufferAllocator, uint32_t maxInFlight)
{
    release();
    m_done = false;
    m_flags = flags;
    m_allocator = bufferAllocator;
    m_nextItem = 0;
    m_completed = 0;
    m_slotsStarted = 0;
    m_itemCount = 0;
    if (count)
    {
        m_items = static_cast<Item*>(Allocate(sizeof(Item) * count));
        if (!m_items)
            return false;
        std::memset(m_items, 0, sizeof(Item) * count);
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        BulkLoadDescriptor& d = descriptors[i];
        Item& item = m_items[m_itemCount];
        if (!d.path)
            continue;
        if ((flags & MediaOrder) && !getFileInfo(d.path, &item.mediaPosition, &item.fileSize))
            continue;
        const size_t length = std::strlen(d.path);
        item.path = static_cast<char*>(Allocate(length + 1));
        if (!item.path)
            continue;
        std::memcpy(item.path, d.path, length + 1);
        item.descriptor = &d;
        if (d.buffer)
        {
            item.buffer = d.buffer;
            item.bufferSize = uint32_t(d.size);
        }
        else
            item.alignment =
                (d.alignment && (d.alignment & (d.alignment - 1)) == 0) ? d.alignment : 4;
        ++m_itemCount;
    }
    if (m_itemCount == 0)
    {
        // Nothing to load: done at once.
        m_doneSemaphore.Post(1);
        return true;
    }
    uint32_t n = std::min(std::max(maxInFlight, 1u), m_itemCount);
    if (flags & MediaOrder)
        std::stable_sort(m_items, m_items + m_itemCount,
                         [](const Item& a, const Item& b)
                         { return a.mediaPosition < b.mediaPosition; });
    m_slots = static_cast<Slot*>(Allocate(sizeof(Slot) * n));
    if (!m_slots)
        return false;
    m_slotCount = n;
    for (uint32_t s = 0; s < n; ++s)
        new (&m_slots[s]) Slot();
    // Every slot takes its first item before any request starts, so a fast completion cannot
    // take the items of slots not started yet.
    for (uint32_t s = 0; s < n; ++s)
    {
        Slot* slot = &m_slots[s];
        const uint32_t i = m_nextItem.fetch_add(1);
        if (i >= m_itemCount)
            break;
        slot->item = &m_items[i];
        slot->loader = this;
        ++m_slotsStarted;
    }
    for (uint32_t s = 0; s < m_slotsStarted; ++s)
        openItem(&m_slots[s]);
    return true;
}

void BulkLoader::openItem(Slot* slot)
{
    slot->state = 0;
    slot->file = nullptr;
    slot->request.init();
    slot->request.start(slot->item->path, slot->item->descriptor->openFlags, &step, slot, 0);
}

void BulkLoader::itemCompleted()
{
    if (m_completed.fetch_add(1) + 1 == m_itemCount)
        m_doneSemaphore.Post(1);
}

void BulkLoader::moveOn(Slot* slot)
{
    const uint32_t i = m_nextItem.fetch_add(1);
    if (i < m_itemCount)
    {
        slot->item = &m_items[i];
        openItem(slot);
    }
}

void BulkLoader::step(Request* request)
{
    Slot* slot = static_cast<Slot*>(request->getUserData());
    BulkLoader* loader = slot->loader;
    // Counted so release waits until no step touches the loader any more.
    loader->m_inStep.fetch_add(1);
    struct Leave
    {
        std::atomic<int32_t>& count;
        ~Leave() { count.fetch_sub(1); }
    } leave{loader->m_inStep};
    Item* item = slot->item;
    switch (slot->state)
    {
    case 0:
    {
        slot->file = request->getFile();
        if (!slot->file)
        {
            // A file that cannot be opened still counts towards the end.
            Free(item->path);
            item->path = nullptr;
            loader->moveOn(slot);
            loader->itemCompleted();
            return;
        }
        item->fileSize = slot->file->getSize();
        if (item->bufferSize == 0 && !item->buffer)
        {
            uint64_t size = item->fileSize + ((loader->m_flags & PadBuffers) ? kPadding : 0);
            if (item->descriptor->openFlags & OpenUnbuffered)
                size = (size + kSectorSize - 1) / kSectorSize * kSectorSize;
            item->bufferSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
        }
        slot->state = 1;
        if (!item->buffer && loader->m_allocator)
        {
            const Qv::Thread::ThreadTime deadline = Qv::Thread::GetTimeoutFromNow(1000);
            for (;;)
            {
                item->buffer = loader->m_allocator->Alloc(item->bufferSize ? item->bufferSize : 1,
                                                          item->path, 1, item->alignment, 0);
                if (item->buffer ||
                    Qv::Thread::IsTimeoutReached(deadline, Qv::Thread::GetThreadTime()))
                    break;
                Qv::Thread::ThreadSleep(1);
            }
        }
        if (!item->buffer)
        {
            // No memory: the file is closed and reported failed, never read into nothing.
            slot->state = 3;
            request->init();
            request->close(slot->file, &step, slot, 0);
            return;
        }
        request->init();
        request->read(slot->file, item->buffer, 0, item->bufferSize, &step, slot, 0);
        return;
    }
    case 1:
        slot->state = 2;
        request->init();
        request->close(slot->file, &step, slot, 0);
        return;
    case 2:
    {
        BulkLoadDescriptor* d = item->descriptor;
        Free(item->path);
        item->path = nullptr;
        d->size = item->fileSize;
        d->buffer = item->buffer;
        d->done = 1;
        if (d->completion)
            d->completion(d, d->userData);
        loader->moveOn(slot);
        loader->itemCompleted();
        return;
    }
    default: // closed after a failed allocation
        Free(item->path);
        item->path = nullptr;
        loader->moveOn(slot);
        loader->itemCompleted();
        return;
    }
}

bool BulkLoader::wait(Qv::Thread::ThreadTime timeout)
{
    while (!m_done)
    {
        if (m_doneSemaphore.Wait(timeout) == Qv::Thread::kResultTimeout)
            break;
        m_done = true;
    }
    return m_done;
}

void BulkLoader::release()
{
    // Files still in flight finish first: their requests live in the slots.
    while ((m_slots && m_completed.load() < m_itemCount) || m_inStep.load() != 0)
        Qv::Thread::ThreadSleep(1);
    if (m_slots)
    {
        for (uint32_t s = 0; s < m_slotCount; ++s)
            m_slots[s].~Slot();
        Free(m_slots);
    }
    if (m_items)
    {
        for (uint32_t i = 0; i < m_itemCount; ++i)
            Free(m_items[i].path);
        Free(m_items);
    }
    m_slots = nullptr;
    m_items = nullptr;
    m_slotCount = 0;
    m_itemCount = 0;
}

} // namespace zw::core::filesystem
