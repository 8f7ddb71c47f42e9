// Requests: caller-owned records of one file operation each, queued on a device, carried out by
// its worker and completed by setting the status and calling the completion function there.
//
// Status: kStatusInitialised (-3) after `init`, kStatusSubmitted (0) from submission until
// completion, then kStatusDone (1), kStatusOpenFailed (-2) or kStatusCancelled (-1). A request
// must stay alive until it completes; once completed it may be prepared again with `init`.
#pragma once

#include "External/Qv/Thread/Common.h"
#include "External/Qv/zwcore/Manager.h"

#include <atomic>
#include <cstdint>

namespace zw::core::filesystem
{

// An open file: made by a successful open, freed by the close.
class File
{
public:
    // Opens path directly through its driver on the calling thread (the null device tries every
    // search path in order); device null means the one the path's prefix selects. False (and a
    // handle of 0) on failure.
    bool open(const char* path, uint32_t flags, Device* device = nullptr);
    // Closes the handle when there is one and clears every field.
    void close();
    uint64_t getMediaPosition() const;
    // Sets the size through the driver and reads the recorded size again.
    bool setSize(uint64_t size);
    bool isOpen() const { return m_handle != 0; }

    uint64_t getSize() const { return m_size; }
    uint64_t getPosition() const { return m_position; }
    Device* getDevice() const { return m_device; }
    DeviceDriver* getDriver() const { return m_driver; }
    DriverHandle getHandle() const { return m_handle; }

private:
    friend class Request;
    DriverHandle m_handle = 0;
    Device* m_device = nullptr;
    DeviceDriver* m_driver = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};

class Request
{
public:
    static constexpr int32_t kStatusInitialised = -3;
    static constexpr int32_t kStatusSubmitted = 0;
    static constexpr int32_t kStatusDone = 1;
    static constexpr int32_t kStatusOpenFailed = -2;
    static constexpr int32_t kStatusCancelled = -1;

    using Completion = void (*)(Request* request);
    using Operation = int32_t (*)(Request* request);

    Request() { init(); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    void init();
    void clear();

    // Opens path (flags of OpenFlags); the request's device is the one its prefix selects.
    bool start(const char* path, uint32_t flags, Completion completion = nullptr,
               void* userData = nullptr, int32_t priority = 0);
    bool read(File* file, void* buffer, uint64_t position, uint64_t size,
              Completion completion = nullptr, void* userData = nullptr, int32_t priority = 0);
    bool write(File* file, const void* data, uint64_t position, uint64_t size,
               Completion completion = nullptr, void* userData = nullptr, int32_t priority = 0);
    bool close(File* file, Completion completion = nullptr, void* userData = nullptr,
               int32_t priority = 0);

    // Only a request still queued is cancelled (status -1, completion called); one already
    // running is not affected.
    bool cancel();
    void setPriority(int32_t priority);

    // Waits until the status is not 0 or the absolute tick count timeout is reached (0 does not
    // wait, kTimeoutNone waits for ever); answers the status, 0 after a time-out.
    int32_t wait(Qv::Thread::ThreadTime timeout = Qv::Thread::kTimeoutNone);
    File* waitForFile();
    uint64_t waitForBytes();

    int32_t getStatus() const { return m_status.load(std::memory_order_acquire); }
    int32_t getPriority() const { return m_priority; }
    File* getFile() const { return m_file; }
    void* getUserData() const { return m_userData; }
    uint64_t getTransferred() const { return m_transferred; }
    uint64_t getRemaining() const { return m_remaining; }
    uint64_t getPosition() const { return m_position; }
    Device* getDevice() const { return m_device; }
    bool isIo() const { return m_io != 0; }
    bool isQueued() const { return m_queued; }
    void setTimed(bool timed) { m_timed = timed; }
    bool isTimed() const { return m_timed; }

private:
    friend class Device;

    // Device whose worker runs the request: a synchronous device's work goes to the null device.
    Device* queueDevice() const;
    bool submit(Operation operation);
    bool submitIo(File* file, uint8_t* buffer, uint64_t position, uint64_t size,
                  Completion completion, void* userData, int32_t priority, uint8_t io,
                  Operation operation);
    // Runs on the worker: the result becomes the status, or 0 when the step re-queued itself.
    int32_t run() { return m_operation(this); }
    void complete(int32_t status);
    // Ends a request that was taken off a queue without running: cancelled.
    void abandon();

    static int32_t openStep(Request* request);
    static int32_t readStep(Request* request);
    static int32_t writeStep(Request* request);
    static int32_t closeStep(Request* request);
    static void noCompletion(Request*) {}

    Request* m_next = nullptr;
    Request* m_prev = nullptr;
    bool m_queued = false;
    std::atomic<int32_t> m_status{kStatusInitialised};
    uint8_t m_io = 0;
    int32_t m_priority = 0;
    File* m_file = nullptr;
    void* m_userData = nullptr;
    Completion m_completion = &noCompletion;
    uint64_t m_position = 0;
    uint64_t m_remaining = 0;
    uint8_t* m_buffer = nullptr;
    char* m_path = nullptr;
    uint32_t m_flags = 0;
    uint64_t m_transferred = 0;
    Device* m_device = nullptr;
    Operation m_operation = nullptr;
    bool m_timed = true;
};

} // namespace zw::core::filesystem
