#include "Engine/Render/Dx11/DxAsyncResourceManager.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Thread/Thread.h"
#include "Engine/Render/Dx11/DxRenderer.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace km
{

namespace
{

bool removeFrom(qvstl::vector<DxAsyncRequest*>& list, DxAsyncRequest* request)
{
    auto it = std::find(list.begin(), list.end(), request);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

// ---- request ---------------------------------------------------------------------------------

void DxAsyncRequest::cancel()
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    if (!m_result)
        m_cancelled = true;
}

bool DxAsyncRequest::isDone()
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    return m_done;
}

bool DxAsyncRequest::isCancelled()
{
    std::lock_guard<std::mutex> guard(m_manager->m_lock);
    return m_cancelled;
}

// ---- manager ---------------------------------------------------------------------------------

DxAsyncResourceManager::DxAsyncResourceManager(Allocator& allocator, DxRenderer& renderer,
                                               bool startWorker)
    : m_allocator(&allocator), m_renderer(&renderer)
{
    if (!startWorker)
        return;
    m_thread = new Thread;
    m_thread->start("DxAsyncResourceManager", 0, &threadEntry, this);
    m_thread->setPriority(2);
}

DxAsyncResourceManager::~DxAsyncResourceManager()
{
    shutdown();
}

uint32_t DxAsyncResourceManager::threadEntry(void* self)
{
    static_cast<DxAsyncResourceManager*>(self)->run();
    return 0;
}

void DxAsyncResourceManager::run()
{
    while (!m_thread->stopRequested())
    {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_work.wait_for(guard, std::chrono::milliseconds(100),
                            [this] { return m_signalled || m_stopped; });
            m_signalled = false;
            if (m_stopped)
                return;
        }
        while (processOne())
        {
        }
    }
}

bool DxAsyncResourceManager::processOne()
{
    DxAsyncRequest* request = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_pending.empty() || m_stopped)
            return false;
        request = m_pending.front();
        m_pending.erase(m_pending.begin());
    }
    void* result = nullptr;
    bool skip = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        skip = request->m_cancelled || request->m_failed;
    }
    if (!skip)
    {
        if (request->m_kind == DxAsyncRequestKind_Texture)
            result = m_renderer->createTexture(*m_allocator, request->m_texture);
        else
            result = m_renderer->createBuffer(*m_allocator, request->m_buffer);
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        request->m_result = result;
    }
    complete(request);
    return true;
}

void DxAsyncResourceManager::complete(DxAsyncRequest* request)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        request->m_done = true;
        m_completedList.push_back(request);
        m_completedTicket = std::max(m_completedTicket, request->m_ticket);
    }
    m_completed.notify_all();
}

DxAsyncRequest* DxAsyncResourceManager::enqueue(Allocator& allocator,
                                                const TextureCreateDesc* texture,
                                                const BufferCreateDesc* buffer)
{
    if ((texture == nullptr) == (buffer == nullptr))
        return nullptr;
    void* memory = allocator.alloc(sizeof(DxAsyncRequest), 16);
    if (!memory)
        return nullptr;
    DxAsyncRequest* request = new (memory) DxAsyncRequest(*this, allocator);
    if (texture)
    {
        request->m_kind = DxAsyncRequestKind_Texture;
        request->m_texture = *texture;
        request->m_target = texture->target;
        request->m_texture.target = nullptr;
        const uint32_t count = texture->subresourceCount;
        // The copy has a fixed room: a description that needs more entries is refused whole
        // rather than created with part of its data.
        if (count > kDxAsyncMaxSubresources || (count && !texture->subresourceData))
        {
            request->m_failed = true;
            request->m_texture.subresourceCount = 0;
            request->m_texture.subresourceData = nullptr;
        }
        else
        {
            std::copy(texture->subresourceData, texture->subresourceData + count,
                      request->m_subresources);
            request->m_texture.subresourceData = count ? request->m_subresources : nullptr;
        }
    }
    else
    {
        request->m_kind = DxAsyncRequestKind_Buffer;
        request->m_buffer = *buffer;
    }
    bool stopped = false;
    {
        // The ticket is taken with the append, so the pending list stays in ticket order.
        std::lock_guard<std::mutex> guard(m_lock);
        request->m_ticket = m_ticket.fetch_add(1, std::memory_order_acq_rel) + 1;
        stopped = m_stopped;
        if (!stopped)
        {
            m_pending.push_back(request);
            m_signalled = true;
        }
    }
    if (stopped)
    {
        // Nothing creates any more: the request completes at once as cancelled.
        {
            std::lock_guard<std::mutex> guard(m_lock);
            request->m_cancelled = true;
        }
        complete(request);
        return request;
    }
    m_work.notify_one();
    return request;
}

void* DxAsyncResourceManager::collect(DxAsyncRequest* request, DxTexture** target)
{
    void* result = nullptr;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_completed.wait(guard, [&] { return m_completedTicket >= request->m_ticket; });
        result = request->m_result;
        if (target)
            *target = request->m_target;
        if (request->m_kind == DxAsyncRequestKind_Texture && request->m_target &&
            request->m_cancelled && result)
        {
            static_cast<DxTexture*>(result)->release();
            result = nullptr;
        }
        if (!removeFrom(m_completedList, request))
            removeFrom(m_pending, request);
    }
    Allocator* allocator = request->m_allocator;
    request->~DxAsyncRequest();
    allocator->free(request);
    return result;
}

DxTexture* DxAsyncResourceManager::wait(DxAsyncRequest* request)
{
    if (!request)
        return nullptr;
    const bool texture = request->m_kind == DxAsyncRequestKind_Texture;
    void* result = collect(request, nullptr);
    if (!texture && result)
    {
        // A buffer collected as a texture is not handed out as one.
        static_cast<DxRenderBuffer*>(result)->release();
        return nullptr;
    }
    return static_cast<DxTexture*>(result);
}

DxRenderBuffer* DxAsyncResourceManager::waitBuffer(DxAsyncRequest* request)
{
    if (!request)
        return nullptr;
    const bool buffer = request->m_kind == DxAsyncRequestKind_Buffer;
    void* result = collect(request, nullptr);
    if (!buffer && result)
    {
        static_cast<DxTexture*>(result)->release();
        return nullptr;
    }
    return static_cast<DxRenderBuffer*>(result);
}

DxTexture* DxAsyncResourceManager::finish(DxAsyncRequest* request)
{
    if (!request || request->m_kind != DxAsyncRequestKind_Texture)
        return wait(request);
    DxTexture* target = nullptr;
    DxTexture* result = static_cast<DxTexture*>(collect(request, &target));
    if (target && result)
    {
        target->assignFrom(*result);
        result->release();
        return target;
    }
    return result;
}

void DxAsyncResourceManager::shutdown()
{
    qvstl::vector<DxAsyncRequest*> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopped = true;
        m_signalled = true;
    }
    m_work.notify_all();
    if (m_thread)
    {
        m_thread->join();
        delete m_thread;
        m_thread = nullptr;
    }
    // Requests still pending complete as cancelled, in ticket order, so their waits return
    // none and free them.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending.swap(m_pending);
        for (DxAsyncRequest* request : pending)
            request->m_cancelled = true;
    }
    for (DxAsyncRequest* request : pending)
        complete(request);
}

uint32_t DxAsyncResourceManager::processPending()
{
    uint32_t n = 0;
    while (processOne())
        ++n;
    return n;
}

uint64_t DxAsyncResourceManager::completedTicket()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_completedTicket;
}

uint32_t DxAsyncResourceManager::pendingCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return uint32_t(m_pending.size());
}

uint32_t DxAsyncResourceManager::completedCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return uint32_t(m_completedList.size());
}

} // namespace km
