#include "External/Qv/zwcore/MemMapDeviceDriver.h"

#include <cstring>

namespace zw::core::filesystem
{
namespace
{

struct Page
{
    Page* next;
    Page* prev;
    uint8_t* address;
    uint32_t recordId;
    bool free;
};

// A doubly linked list of pages with its count.
struct PageList
{
    Page* first = nullptr;
    Page* last = nullptr;
    uint32_t count = 0;

    void append(Page* page)
    {
        page->next = nullptr;
        page->prev = last;
        if (last)
            last->next = page;
        else
            first = page;
        last = page;
        ++count;
    }
    void unlink(Page* page)
    {
        if (page->prev)
            page->prev->next = page->next;
        else
            first = page->next;
        if (page->next)
            page->next->prev = page->prev;
        else
            last = page->prev;
        page->next = page->prev = nullptr;
        --count;
    }
    // Puts replacement where page was.
    void replace(Page* page, Page* replacement)
    {
        replacement->prev = page->prev;
        replacement->next = page->next;
        if (page->prev)
            page->prev->next = replacement;
        else
            first = replacement;
        if (page->next)
            page->next->prev = replacement;
        else
            last = replacement;
        page->next = page->prev = nullptr;
    }
    Page* at(uint32_t index) const
    {
        Page* page = first;
        while (page && index--)
            page = page->next;
        return page;
    }
};

struct AllocationRecord
{
    AllocationRecord* next;
    uint8_t* pool;
    Page* pages;
    uint32_t id;
    uint32_t size;
    uint32_t pageCount;
};

struct MemMapFile
{
    MemMapFile* next;
    uint32_t hash;
    uint32_t size;
    PageList pages;
    uint32_t openHandles;
};

struct MemMapHandle
{
    uint32_t flags;
    uint32_t position;
    MemMapFile* file;
};

std::atomic<uint32_t> s_nextRecordId{1};

} // namespace

uint32_t memMapPathHash(const char* path)
{
    uint32_t hash = 0x811C9DC5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p)
    {
        unsigned char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = uint8_t(c - 'A' + 'a');
        if (c == '/')
            c = '\\';
        hash = (hash * 0x01000193u) ^ c;
    }
    return hash;
}

struct MemMapDeviceDriver::State
{
    uint8_t* scratch = nullptr;
    Page* cached = nullptr;
    Qv::Allocator::ICoreAllocator* foreign = nullptr;
    PageCopier* copier = nullptr;
    uint32_t pageSize = 0;
    AllocationRecord* records = nullptr;
    MemMapFile* files = nullptr;
    PageList freePages;

    MemMapFile* find(uint32_t hash) const
    {
        for (MemMapFile* f = files; f; f = f->next)
            if (f->hash == hash)
                return f;
        return nullptr;
    }

    void load(Page* page)
    {
        if (cached != page)
        {
            copier->copy(scratch, page->address, pageSize);
            cached = page;
        }
    }

    // The pages from first to the end of the list go back to the free list, in order.
    void freePagesFrom(PageList& list, Page* first)
    {
        while (first)
        {
            Page* next = first->next;
            list.unlink(first);
            first->free = true;
            freePages.append(first);
            first = next;
        }
    }

    bool allocatePages(PageList& list, uint64_t bytes)
    {
        const uint64_t have = uint64_t(pageSize) * freePages.count;
        if (bytes > have)
        {
            const uint64_t need = bytes - have;
            const uint64_t size = (need + pageSize - 1) / pageSize * pageSize;
            if (size > 0xFFFFFFFFu)
                return false;
            AllocationRecord* record = NewLabelled<AllocationRecord>("AllocationRecord");
            const uint32_t count = uint32_t(size / pageSize);
            Page* pages =
                record ? static_cast<Page*>(Allocate(sizeof(Page) * count, "Pages")) : nullptr;
            uint8_t* pool = pages ? static_cast<uint8_t*>(foreign->Alloc(
                                        size, "[MemMap] Foreign storage pool", 0, pageSize, 0))
                                  : nullptr;
            if (!pool)
            {
                Free(pages);
                Delete(record);
                return false;
            }
            *record = AllocationRecord{records,        pool, pages, s_nextRecordId.fetch_add(1),
                                       uint32_t(size), count};
            records = record;
            for (uint32_t i = 0; i < count; ++i)
            {
                pages[i] = Page{nullptr, nullptr, pool + uint64_t(i) * pageSize, record->id, true};
                freePages.append(&pages[i]);
            }
        }
        const uint64_t take = (bytes + pageSize - 1) / pageSize;
        for (uint64_t i = 0; i < take; ++i)
        {
            Page* page = freePages.first;
            freePages.unlink(page);
            page->free = false;
            list.append(page);
        }
        return true;
    }

    void removeFile(MemMapFile* file)
    {
        freePagesFrom(file->pages, file->pages.first);
        for (MemMapFile** link = &files; *link; link = &(*link)->next)
        {
            if (*link == file)
            {
                *link = file->next;
                break;
            }
        }
        Delete(file);
    }

    MemMapFile* createFile(uint32_t hash)
    {
        MemMapFile* file = NewLabelled<MemMapFile>("File");
        if (!file)
            return nullptr;
        *file = MemMapFile{files, hash, 0, PageList(), 0};
        files = file;
        return file;
    }

    // Moves a used page into a free page of another pool.
    void relocate(PageList& owner, Page* page)
    {
        Page* target = freePages.first;
        while (target && target->recordId == page->recordId)
            target = target->next;
        freePages.unlink(target);
        target->free = false;
        if (cached == target)
            cached = nullptr; // its old contents are overwritten below
        copier->copy(target->address, page->address, pageSize);
        if (cached == page)
            cached = target; // the scratch page holds these contents already
        owner.replace(page, target);
    }

    PageList* ownerOf(Page* page)
    {
        for (MemMapFile* f = files; f; f = f->next)
            for (Page* p = f->pages.first; p; p = p->next)
                if (p == page)
                    return &f->pages;
        return nullptr;
    }
};

MemMapDeviceDriver::MemMapDeviceDriver(const MemMapDeviceDriverParams& params)
{
    addPrefix("memmap:");
    if (!params.foreignAllocator || !params.copier || params.pageSize == 0 ||
        (params.pageSize & (params.pageSize - 1)) != 0)
        return;
    State* state = NewLabelled<State>("MemMapDeviceDriverImpl");
    if (!state)
        return;
    state->scratch = static_cast<uint8_t*>(
        Allocate(params.pageSize, "[MemMap] Scratch buffer", params.pageSize));
    if (!state->scratch)
    {
        Delete(state);
        return;
    }
    state->foreign = params.foreignAllocator;
    state->copier = params.copier;
    state->pageSize = params.pageSize;
    m_state = state;
}

MemMapDeviceDriver::~MemMapDeviceDriver()
{
    if (!m_state)
        return;
    reset();
    Free(m_state->scratch);
    Delete(m_state);
}

DriverHandle MemMapDeviceDriver::open(const char* path, uint32_t flags)
{
    if (!m_state)
        return 0;
    const uint32_t hash = memMapPathHash(path);
    MemMapFile* file = m_state->find(hash);
    switch (flags & OpenCreationMask)
    {
    case OpenExisting:
        if (!file)
            return 0;
        break;
    case OpenCreateNew:
        if (file)
            return 0;
        file = m_state->createFile(hash);
        break;
    case OpenTruncate:
        if (!file || !(flags & OpenReadWrite))
            return 0;
        [[fallthrough]];
    default: // create or replace
        // A file someone still has open is not replaced: its handles must never reach a freed
        // record.
        if (file && file->openHandles)
            return 0;
        if (file)
            m_state->removeFile(file);
        file = m_state->createFile(hash);
        break;
    }
    if (!file)
        return 0;
    MemMapHandle* handle = NewLabelled<MemMapHandle>("MemMapHandle", MemMapHandle{flags, 0, file});
    if (!handle)
        return 0;
    ++file->openHandles;
    return reinterpret_cast<DriverHandle>(handle);
}

void MemMapDeviceDriver::close(DriverHandle handle)
{
    MemMapHandle* h = reinterpret_cast<MemMapHandle*>(handle);
    if (!h)
        return;
    --h->file->openHandles;
    Delete(h);
}

uint32_t MemMapDeviceDriver::read(DriverHandle handle, void* buffer, uint32_t size)
{
    MemMapHandle* h = reinterpret_cast<MemMapHandle*>(handle);
    MemMapFile* file = h->file;
    if (h->position >= file->size)
        return 0;
    const uint32_t pageSize = m_state->pageSize;
    const uint32_t want = size < file->size - h->position ? size : file->size - h->position;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    uint32_t c = h->position;
    for (Page* page = file->pages.at(c / pageSize); page && copied < want; page = page->next)
    {
        m_state->load(page);
        const uint32_t offset = c % pageSize;
        uint32_t piece = pageSize - offset;
        if (piece > want - copied)
            piece = want - copied;
        std::memcpy(out + copied, m_state->scratch + offset, piece);
        copied += piece;
        c += piece;
    }
    h->position += copied;
    return copied;
}

uint32_t MemMapDeviceDriver::write(DriverHandle handle, const void* data, uint32_t size)
{
    MemMapHandle* h = reinterpret_cast<MemMapHandle*>(handle);
    if (!(h->flags & OpenReadWrite))
    {
        if (Manager* manager = Manager::get())
            manager->reportError(0, this, "MemMapFile");
        return 0;
    }
    MemMapFile* file = h->file;
    State& s = *m_state;
    const uint32_t pageSize = s.pageSize;
    if (h->position > file->size)
    {
        // The gap is zero-filled first, as writes of its own.
        const uint32_t target = h->position;
        h->position = file->size;
        static const uint8_t zeros[256] = {};
        while (h->position < target)
        {
            const uint32_t n = target - h->position < sizeof(zeros) ? target - h->position
                                                                    : uint32_t(sizeof(zeros));
            if (write(handle, zeros, n) != n)
                return 0;
        }
    }
    if (size == 0)
    {
        // Every write ends the file where it stops, an empty one too.
        const uint32_t keep = (h->position + pageSize - 1) / pageSize;
        s.freePagesFrom(file->pages, file->pages.at(keep));
        file->size = h->position;
        return 0;
    }
    const uint64_t end = uint64_t(h->position) + size;
    if (end > 0x7FFFFFFFu)
        return 0; // files of 2 GB or more are not provided for
    const uint64_t rounded = (uint64_t(file->size) + pageSize - 1) / pageSize * pageSize;
    const int64_t extra = file->size == 0 ? int64_t(size) : int64_t(end) - int64_t(rounded);
    if (extra > 0 && !s.allocatePages(file->pages, uint64_t(extra)))
        return 0;

    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t o = h->position % pageSize;
    Page* page = file->pages.at(h->position / pageSize);
    if (o != 0)
        s.load(page);
    uint32_t written = 0;
    Page* last = nullptr;
    while (written < size && page)
    {
        const uint32_t len = pageSize - o < size - written ? pageSize - o : size - written;
        std::memcpy(s.scratch + o, in + written, len);
        written += len;
        if (written == size && o + len < pageSize)
            std::memset(s.scratch + o + len, 0, pageSize - o - len);
        s.copier->copy(page->address, s.scratch, pageSize);
        s.cached = page;
        last = page;
        o = 0;
        page = page->next;
    }
    if (last)
        s.freePagesFrom(file->pages, last->next);
    h->position += written;
    file->size = h->position;
    return written;
}

uint64_t MemMapDeviceDriver::seek(DriverHandle handle, uint64_t position)
{
    MemMapHandle* h = reinterpret_cast<MemMapHandle*>(handle);
    h->position = uint32_t(position);
    return uint64_t(int64_t(int32_t(h->position)));
}

uint64_t MemMapDeviceDriver::getSize(DriverHandle handle)
{
    return uint64_t(int64_t(int32_t(reinterpret_cast<MemMapHandle*>(handle)->file->size)));
}

bool MemMapDeviceDriver::remove(const char* path)
{
    MemMapFile* file = m_state ? m_state->find(memMapPathHash(path)) : nullptr;
    // A file with open handles stays: its handles must never reach a freed record.
    if (!file || file->openHandles)
        return false;
    m_state->removeFile(file);
    return true;
}

bool MemMapDeviceDriver::rename(const char* from, const char* to)
{
    MemMapFile* file = m_state ? m_state->find(memMapPathHash(from)) : nullptr;
    if (!file)
        return false;
    file->hash = memMapPathHash(to);
    return true;
}

uint64_t MemMapDeviceDriver::releaseUnusedStorage()
{
    if (!m_state || m_state->freePages.count == 0)
        return 0;
    State& s = *m_state;
    // Largest pools first (a stable insertion sort of the short list).
    AllocationRecord* sorted = nullptr;
    while (s.records)
    {
        AllocationRecord* record = s.records;
        s.records = record->next;
        AllocationRecord** link = &sorted;
        while (*link && (*link)->size >= record->size)
            link = &(*link)->next;
        record->next = *link;
        *link = record;
    }
    s.records = sorted;

    uint64_t released = 0;
    for (;;)
    {
        AllocationRecord* smallest = s.records;
        while (smallest && smallest->next)
            smallest = smallest->next;
        if (!smallest || s.freePages.count < smallest->pageCount)
            break;
        AllocationRecord** link = &s.records;
        while (*link && (*link)->pageCount > s.freePages.count)
            link = &(*link)->next;
        AllocationRecord* record = *link;
        if (!record)
            break;
        // Its free pages leave the free list first, so relocation only picks other pools.
        for (uint32_t i = 0; i < record->pageCount; ++i)
            if (record->pages[i].free)
                s.freePages.unlink(&record->pages[i]);
        for (uint32_t i = 0; i < record->pageCount; ++i)
        {
            Page* page = &record->pages[i];
            if (!page->free)
                s.relocate(*s.ownerOf(page), page);
            if (s.cached == page)
                s.cached = nullptr;
        }
        *link = record->next;
        s.foreign->Free(record->pool, 0);
        released += uint64_t(record->pageCount) * s.pageSize;
        Free(record->pages);
        Delete(record);
    }
    return released;
}

bool MemMapDeviceDriver::reset()
{
    if (!m_state)
        return true;
    while (m_state->files)
        m_state->removeFile(m_state->files);
    releaseUnusedStorage();
    return true;
}

uint32_t MemMapDeviceDriver::getFreePageCount() const
{
    return m_state ? m_state->freePages.count : 0;
}

uint32_t MemMapDeviceDriver::getPoolCount() const
{
    uint32_t count = 0;
    for (AllocationRecord* r = m_state ? m_state->records : nullptr; r; r = r->next)
        ++count;
    return count;
}

uint32_t MemMapDeviceDriver::getFileCount() const
{
    uint32_t count = 0;
    for (MemMapFile* f = m_state ? m_state->files : nullptr; f; f = f->next)
        ++count;
    return count;
}

} // namespace zw::core::filesystem
