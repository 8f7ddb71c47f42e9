#include "External/Qv/zwcore/Request.h"

#include <cstdio>
#include <cstring>

namespace zw::core::filesystem
{
namespace
{

inline bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

const char* skipDotSlash(const char* path)
{
    return (path[0] == '.' && isSeparator(path[1])) ? path + 2 : path;
}

} // namespace

void Request::init()
{
    m_next = m_prev = nullptr;
    m_queued = false;
    m_status.store(kStatusInitialised, std::memory_order_release);
    m_io = 0;
    m_priority = 0;
    m_file = nullptr;
    m_userData = nullptr;
    m_completion = &noCompletion;
    m_position = m_remaining = m_transferred = 0;
    m_buffer = nullptr;
    m_path = nullptr;
    m_flags = 0;
    m_device = nullptr;
    m_operation = nullptr;
    m_timed = true;
}

void Request::clear()
{
    m_file = nullptr;
    m_userData = nullptr;
    m_buffer = nullptr;
    m_device = nullptr;
}

Device* Request::queueDevice() const
{
    if (m_device && m_device->isSynchronous())
        if (Manager* manager = Manager::get())
            return manager->getNullDevice();
    return m_device;
}

bool Request::submit(Operation operation)
{
    m_operation = operation;
    Device* device = queueDevice();
    if (!device)
    {
        // No device has the path's prefix: the request ends at once as failed.
        complete(operation == &openStep ? kStatusOpenFailed : kStatusCancelled);
        return false;
    }
    return device->submit(this, false);
}

void Request::complete(int32_t status)
{
    Completion completion = m_completion;
    m_status.store(status, std::memory_order_release);
    completion(this);
    if (Manager* manager = Manager::get())
        manager->announceCompletion();
}

bool Request::start(const char* path, uint32_t flags, Completion completion, void* userData,
                    int32_t priority)
{
    Manager* manager = Manager::get();
    if (!manager || !path)
        return false;
    const size_t length = std::strlen(path);
    m_path = static_cast<char*>(Allocate(length + 1));
    if (!m_path)
        return false;
    std::memcpy(m_path, path, length + 1);
    m_status.store(kStatusSubmitted, std::memory_order_release);
    m_io = 0;
    m_flags = flags;
    m_position = flags;
    m_completion = completion ? completion : &noCompletion;
    m_userData = userData;
    m_priority = priority;
    m_file = nullptr;
    m_transferred = 0;
    m_device = manager->resolvePath(path);
    return submit(&openStep);
}

bool Request::submitIo(File* file, uint8_t* buffer, uint64_t position, uint64_t size,
                       Completion completion, void* userData, int32_t priority, uint8_t io,
                       Operation operation)
{
    if (!file)
        return false;
    m_status.store(kStatusSubmitted, std::memory_order_release);
    m_io = io;
    m_file = file;
    m_buffer = buffer;
    m_position = position;
    m_remaining = size;
    m_transferred = 0;
    m_completion = completion ? completion : &noCompletion;
    m_userData = userData;
    m_priority = priority;
    m_device = file->m_device;
    return submit(operation);
}

bool Request::read(File* file, void* buffer, uint64_t position, uint64_t size,
                   Completion completion, void* userData, int32_t priority)
{
    return submitIo(file, static_cast<uint8_t*>(buffer), position, size, completion, userData,
                    priority, 1, &readStep);
}

bool Request::write(File* file, const void* data, uint64_t position, uint64_t size,
                    Completion completion, void* userData, int32_t priority)
{
    return submitIo(file, static_cast<uint8_t*>(const_cast<void*>(data)), position, size,
                    completion, userData, priority, 0, &writeStep);
}

bool Request::close(File* file, Completion completion, void* userData, int32_t priority)
{
    m_status.store(kStatusSubmitted, std::memory_order_release);
    m_io = 0;
    m_file = file;
    m_completion = completion ? completion : &noCompletion;
    m_userData = userData;
    m_priority = priority;
    m_device = file ? file->m_device : (Manager::get() ? Manager::get()->getNullDevice() : nullptr);
    return submit(&closeStep);
}

bool Request::cancel()
{
    if (getStatus() != kStatusSubmitted)
        return false;
    Device* device = queueDevice();
    if (!device)
        return false;
    device->m_queueLock.Lock();
    const bool removed = device->unqueue(this);
    device->m_queueLock.Unlock();
    if (!removed)
        return false;
    abandon();
    return true;
}

void Request::abandon()
{
    if (m_path)
    {
        Free(m_path);
        m_path = nullptr;
    }
    complete(kStatusCancelled);
}

void Request::setPriority(int32_t priority)
{
    if (priority == m_priority)
        return;
    if (Device* device = queueDevice())
        device->reprioritise(this, priority);
    else
        m_priority = priority;
}

int32_t Request::wait(Qv::Thread::ThreadTime timeout)
{
    Manager* manager = Manager::get();
    if (!manager)
        return getStatus();
    manager->waitFor([this] { return getStatus() != kStatusSubmitted; }, timeout);
    const int32_t status = getStatus();
    return status == kStatusSubmitted ? 0 : status;
}

File* Request::waitForFile()
{
    wait();
    return m_file;
}

uint64_t Request::waitForBytes()
{
    wait();
    return m_transferred;
}

bool File::open(const char* path, uint32_t flags, Device* device)
{
    *this = File();
    Manager* manager = Manager::get();
    if (!manager || !path)
        return false;
    path = skipDotSlash(path);
    if (!device)
        device = manager->resolvePath(path);
    if (!device)
        return false;
    if (device == manager->getNullDevice())
    {
        manager->forEachSearchPath(
            [&](const char* entry, Device* entryDevice)
            {
                if (!entryDevice || entryDevice == manager->getNullDevice())
                    entryDevice = manager->deviceAfterNull();
                if (!entryDevice || !entryDevice->start())
                    return false;
                char full[Manager::kCurrentDirectorySize];
                if (isSeparator(path[0]))
                    std::snprintf(full, sizeof(full), "%s", path);
                else if (std::snprintf(full, sizeof(full), "%s/%s", entry, path) >=
                         int(sizeof(full)))
                    return false; // never open a cut path
                const DriverHandle handle = entryDevice->getDriver()->open(full, flags);
                if (!handle)
                    return false;
                m_handle = handle;
                m_device = entryDevice;
                return true;
            });
    }
    else
    {
        m_handle = device->getDriver()->open(path, flags);
        m_device = device;
    }
    if (!m_handle)
    {
        *this = File();
        return false;
    }
    m_driver = m_device->getDriver();
    m_size = m_driver->getSize(m_handle);
    return true;
}

void File::close()
{
    if (m_handle && m_driver)
        m_driver->close(m_handle);
    *this = File();
}

uint64_t File::getMediaPosition() const
{
    return m_handle ? m_driver->getMediaPosition(m_handle) : 0;
}

bool File::setSize(uint64_t size)
{
    if (!m_handle)
        return false;
    const bool result = m_driver->setSize(m_handle, size);
    m_size = m_driver->getSize(m_handle);
    return result;
}

int32_t Request::openStep(Request* request)
{
    File* file = New<File>();
    const bool opened = file && file->open(request->m_path, request->m_flags, request->m_device);
    Free(request->m_path);
    request->m_path = nullptr;
    if (!opened)
    {
        Delete(file);
        request->m_file = nullptr;
        return kStatusOpenFailed;
    }
    request->m_file = file;
    return kStatusDone;
}

int32_t Request::readStep(Request* request)
{
    File* file = request->m_file;
    DeviceDriver* driver = file->m_driver;
    file->m_position = driver->seek(file->m_handle, request->m_position);
    uint32_t piece = driver->getMaxTransfer();
    if (request->m_remaining <= 0xFFFFFFFFu && request->m_remaining < piece)
        piece = uint32_t(request->m_remaining);
    uint32_t got = 0;
    if (piece != 0)
    {
        got = driver->read(file->m_handle, request->m_buffer, piece);
        if (got > piece)
            got = piece;
        request->m_remaining -= got;
        request->m_position += got;
        request->m_transferred += got;
        request->m_buffer += got;
        file->m_position += got;
    }
    if (request->m_remaining == 0 || got < piece)
        return kStatusDone;
    // More to read: back in the queue, ahead of the other requests of this priority.
    Device* device = request->queueDevice();
    if (!device || !device->submit(request, true))
        return kStatusDone;
    return 0;
}

int32_t Request::writeStep(Request* request)
{
    File* file = request->m_file;
    DeviceDriver* driver = file->m_driver;
    file->m_position = driver->seek(file->m_handle, request->m_position);
    const uint32_t size =
        request->m_remaining > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(request->m_remaining);
    const uint32_t written = driver->write(file->m_handle, request->m_buffer, size);
    request->m_remaining = written;
    request->m_position += written;
    request->m_transferred += written;
    file->m_position += written;
    file->m_size = driver->getSize(file->m_handle);
    return kStatusDone;
}

int32_t Request::closeStep(Request* request)
{
    if (File* file = request->m_file)
    {
        file->m_driver->close(file->m_handle);
        Delete(file);
    }
    request->m_file = nullptr;
    return kStatusDone;
}

} // namespace zw::core::filesystem
