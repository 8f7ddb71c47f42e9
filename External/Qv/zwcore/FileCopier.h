// Copies a list of files from one directory to another on a thread of its own, in chunks through
// two buffers (the next read overlaps the previous write), through the library's devices and
// requests. Each file is written under a temporary name beside the destination and renamed when
// complete, so a destination is either whole or absent. Before each step the copier waits until
// the device concerned has had no timed request for a set interval; its own requests are not
// timed, so its traffic never holds it back.
#pragma once

#include "External/Qv/Thread/Semaphore.h"
#include "External/Qv/Thread/Thread.h"
#include "External/Qv/zwcore/Utilities.h"

#include <atomic>

namespace zw::core::filesystem
{

struct FileCopierParams
{
    enum ErrorCode : int32_t
    {
        ErrorSource = 0,      // the source could not be opened
        ErrorDestination = 1, // its directory, the temporary file or the last write failed
        ErrorNameTooLong = 2, // a name (or path) longer than 255 characters
    };

    uint32_t sourceInterval = 0;      // milliseconds the source's device must be quiet
    uint32_t destinationInterval = 0; // the same for the destination's device
    int32_t requestPriority = 0;
    int32_t threadPriority = 0;
    uint32_t chunkSize = 65536;
    void (*error)(const char* source, const char* destination, int32_t code) = nullptr;
    bool (*filter)(const char* source, const char* destination) = nullptr; // required
    void (*progress)(const char* source, const char* destination, uint64_t bytes,
                     uint64_t total) = nullptr;
    void (*copied)(const char* source, const char* destination) = nullptr;
    void (*finished)() = nullptr;
};

class FileCopier
{
public:
    explicit FileCopier(const FileCopierParams& params);
    ~FileCopier();
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // names is a null-terminated list (not owned; it and the directories must stay valid until
    // the copier is done). A null source directory means ".". Answers the thread, or null.
    Qv::Thread::ThreadId start(const char* const* names, const char* sourceDirectory,
                               const char* destinationDirectory);
    // Answers whether it was paused before.
    bool pause();
    void resume();
    // The copy in hand fails (its temporary file is removed) and the thread ends.
    void stop();
    void waitUntilDone();
    uint64_t getTotal() const { return m_total.load(); }

    // The destination with ".tmp" in place of its file name's extension (the first '.' of the
    // name part); false when the result would not fit in out (kMaxPathText bytes).
    static bool makeTemporaryName(const char* destination, char* out);
    // Sleeps until the device has been quiet for interval milliseconds.
    static void throttleDevice(Device* device, uint32_t interval);
    bool copyFile(const char* source, const char* destination);

private:
    static intptr_t threadMain(void* context);
    void run();
    bool keepGoing();

    FileCopierParams m_params;
    uint8_t* m_buffers[2] = {};
    std::atomic<uint64_t> m_total{0};
    Qv::Thread::Thread m_thread;
    Qv::Thread::Semaphore m_pauseSemaphore{0};
    Qv::Thread::Semaphore m_doneSemaphore{0};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stop{false};
    std::atomic<const char* const*> m_names{nullptr};
    const char* m_sourceDirectory = nullptr;
    std::atomic<const char*> m_destinationDirectory{nullptr};
    std::atomic<bool> m_finished{false};
    bool m_started = false;
};

} // namespace zw::core::filesystem
