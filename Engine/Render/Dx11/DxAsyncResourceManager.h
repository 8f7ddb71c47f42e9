// Textures and buffers created on a thread of their own ("DxAsyncResourceManager", highest
// priority), so the frame never waits for the driver while streamed textures arrive. A caller
// enqueues a copy of a description, goes on, and later collects the object with wait (or
// finish, which re-creates a texture in place).
//
// Requests complete in ticket order. The pending and completed lists, the completed ticket and
// every request's result and flags change only under the manager's lock; wait blocks on a
// condition variable signalled at each completion. After shutdown nothing is created: pending
// requests complete as cancelled and later waits answer none (and still free the request).
//
// Entry points: DxAsyncResourceManager, DxAsyncRequest, kDxAsyncMaxSubresources.
#pragma once

#include "Engine/Render/Dx11/DxResources.h"
#include "External/Qv/qvstl/Vector.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace km
{

class Allocator;
class DxAsyncResourceManager;
class DxRenderer;
class Thread;

// Room for a texture request's sub-resource entries (slices x mips).
constexpr uint32_t kDxAsyncMaxSubresources = 6 * 16;

enum DxAsyncRequestKind : uint32_t
{
    DxAsyncRequestKind_Buffer = 0,
    DxAsyncRequestKind_Texture = 1,
};

class DxAsyncRequest
{
public:
    virtual ~DxAsyncRequest() = default;
    // Makes the worker skip creation; ignored once the request has a result.
    virtual void cancel();
    virtual bool isDone();
    virtual bool isCancelled();

    uint32_t kind() const { return m_kind; }
    uint64_t ticket() const { return m_ticket; }

private:
    friend class DxAsyncResourceManager;
    DxAsyncRequest(DxAsyncResourceManager& manager, Allocator& allocator)
        : m_manager(&manager), m_allocator(&allocator)
    {
    }

    DxAsyncResourceManager* m_manager;
    Allocator* m_allocator;
    uint32_t m_kind = DxAsyncRequestKind_Buffer;
    BufferCreateDesc m_buffer;
    TextureCreateDesc m_texture;
    Platform::D3D11_SUBRESOURCE_DATA m_subresources[kDxAsyncMaxSubresources] = {};
    DxTexture* m_target = nullptr;
    void* m_result = nullptr; // DxTexture* or DxRenderBuffer*
    uint64_t m_ticket = 0;
    bool m_done = false;
    bool m_cancelled = false;
    bool m_failed = false; // refused at enqueue: never created
};

class DxAsyncResourceManager
{
public:
    // Starts the worker thread at highest priority; objects are created through renderer.
    // Without startWorker no thread runs and processPending does its work (tests).
    DxAsyncResourceManager(Allocator& allocator, DxRenderer& renderer, bool startWorker = true);
    ~DxAsyncResourceManager();
    DxAsyncResourceManager(const DxAsyncResourceManager&) = delete;
    DxAsyncResourceManager& operator=(const DxAsyncResourceManager&) = delete;

    // Exactly one description is given (null for a request with both or neither). A texture's
    // sub-resource array is copied (the data it points at must live until completion); more
    // entries than kDxAsyncMaxSubresources make a request that completes with none.
    DxAsyncRequest* enqueue(Allocator& allocator, const TextureCreateDesc* texture,
                            const BufferCreateDesc* buffer);
    // Waits for the request, destroys it and answers its texture (none for a buffer request,
    // for a cancelled request with a texture to update, or after shutdown).
    DxTexture* wait(DxAsyncRequest* request);
    // The same for a buffer request.
    DxRenderBuffer* waitBuffer(DxAsyncRequest* request);
    // wait, then the texture to update takes over the new texture (assignFrom) and is answered.
    DxTexture* finish(DxAsyncRequest* request);
    // Stops the worker; pending requests complete as cancelled.
    void shutdown();

    // Works through the pending requests on the calling thread; answers how many completed.
    uint32_t processPending();

    uint64_t completedTicket();
    uint32_t pendingCount();
    uint32_t completedCount();
    const Thread* thread() const { return m_thread; }

private:
    friend class DxAsyncRequest;
    static uint32_t threadEntry(void* self);
    void run();
    bool processOne();
    void complete(DxAsyncRequest* request);
    void* collect(DxAsyncRequest* request, DxTexture** target);

    Allocator* m_allocator;
    DxRenderer* m_renderer;
    Thread* m_thread = nullptr;
    std::mutex m_lock;
    std::condition_variable m_work;      // the worker's wake-up ("DxAsyncResourceManager")
    std::condition_variable m_completed; // waiters
    bool m_signalled = false;
    bool m_stopped = false;
    std::atomic<uint64_t> m_ticket{0};
    uint64_t m_completedTicket = 0;
    qvstl::vector<DxAsyncRequest*> m_pending;
    qvstl::vector<DxAsyncRequest*> m_completedList;
};

} // namespace km
