#include "External/Qv/zwcore/FileCopier.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace zw::core::filesystem
{
namespace
{

constexpr uint32_t kMediaAlignment = 32768;

Device* deviceOf(const char* path)
{
    Manager* manager = Manager::get();
    return manager ? manager->resolvePath(path) : nullptr;
}

// A request that does not count as traffic for the quiet-time throttle.
void prepare(Request& request)
{
    request.init();
    request.setTimed(false);
}

} // namespace

FileCopier::FileCopier(const FileCopierParams& params) : m_params(params)
{
    for (uint8_t*& buffer : m_buffers)
        buffer = static_cast<uint8_t*>(
            Allocate(params.chunkSize ? params.chunkSize : 1, kLibraryLabel, 4));
}

FileCopier::~FileCopier()
{
    stop();
    for (uint8_t* buffer : m_buffers)
        Free(buffer);
}

bool FileCopier::makeTemporaryName(const char* destination, char* out)
{
    // Only the file name's extension is cut: a dotted folder name stays whole.
    const char* name = fileNamePart(destination);
    const char* dot = std::strchr(name, '.');
    const size_t keep = dot ? size_t(dot - destination) : std::strlen(destination);
    if (keep + 5 > kMaxPathText)
        return false;
    std::memcpy(out, destination, keep);
    std::memcpy(out + keep, ".tmp", 5);
    return true;
}

void FileCopier::throttleDevice(Device* device, uint32_t interval)
{
    if (!device || interval == 0)
        return;
    for (;;)
    {
        const uint32_t elapsed = Qv::Thread::GetThreadTime() - device->getQuietTime();
        if (elapsed >= interval)
            return;
        Qv::Thread::ThreadSleep(interval - elapsed);
    }
}

Qv::Thread::ThreadId FileCopier::start(const char* const* names, const char* sourceDirectory,
                                       const char* destinationDirectory)
{
    if (!m_buffers[0] || !m_buffers[1] || !m_params.filter || !names || !destinationDirectory)
        return nullptr;
    m_total = 0;
    m_finished = false;
    m_paused = false;
    m_stop = false;
    m_sourceDirectory = sourceDirectory ? sourceDirectory : ".";
    m_destinationDirectory = destinationDirectory;
    m_names = names;
    Qv::Thread::ThreadParameters parameters;
    parameters.m_name = "FileCopier::Thread";
    parameters.m_priority = m_params.threadPriority;
    const Qv::Thread::ThreadId id = m_thread.Begin(&threadMain, this, &parameters);
    m_started = id != nullptr;
    if (!id)
    {
        m_names = nullptr;
        m_destinationDirectory = nullptr;
    }
    return id;
}

bool FileCopier::pause()
{
    return m_paused.exchange(true);
}

void FileCopier::resume()
{
    if (m_paused.exchange(false))
        m_pauseSemaphore.Post(1);
}

void FileCopier::stop()
{
    if (!m_started || m_thread.GetStatus() != Qv::Thread::ThreadStatus_Running)
    {
        if (m_started)
            m_thread.WaitForEnd();
        return;
    }
    m_stop = true;
    resume();
    if (!m_finished)
        m_thread.WaitForEnd();
}

void FileCopier::waitUntilDone()
{
    while (m_names.load() || m_destinationDirectory.load())
        m_doneSemaphore.Wait();
    // Leave the post for the next waiter, if any.
}

intptr_t FileCopier::threadMain(void* context)
{
    static_cast<FileCopier*>(context)->run();
    return 0;
}

void FileCopier::run()
{
    const char* const* names = m_names.load();
    const char* destinationDirectory = m_destinationDirectory.load();
    for (; *names && !m_stop; ++names)
    {
        char source[kMaxPathText];
        char destination[kMaxPathText];
        const bool fits = std::snprintf(source, sizeof(source), "%s/%s", m_sourceDirectory,
                                        *names) < int(sizeof(source)) &&
                          std::snprintf(destination, sizeof(destination), "%s/%s",
                                        destinationDirectory, *names) < int(sizeof(destination));
        if (!fits)
        {
            if (m_params.error)
                m_params.error(*names, *names, FileCopierParams::ErrorNameTooLong);
            continue;
        }
        throttleDevice(deviceOf(source), m_params.sourceInterval);
        throttleDevice(deviceOf(destination), m_params.destinationInterval);
        if (m_params.filter(source, destination) && copyFile(source, destination) &&
            m_params.copied)
            m_params.copied(source, destination);
    }
    m_names = nullptr;
    m_destinationDirectory = nullptr;
    m_doneSemaphore.Post(1);
    if (m_stop)
        return;
    m_finished = true;
    if (m_params.finished)
        m_params.finished();
}

bool FileCopier::keepGoing()
{
    while (m_paused.load() && !m_stop.load())
        m_pauseSemaphore.Wait(Qv::Thread::GetTimeoutFromNow(50));
    return !m_stop.load();
}

bool FileCopier::copyFile(const char* source, const char* destination)
{
    auto report = [&](int32_t code)
    {
        if (m_params.error)
            m_params.error(source, destination, code);
    };
    if (std::strlen(fileNamePart(source)) > 255 || std::strlen(fileNamePart(destination)) > 255)
    {
        report(FileCopierParams::ErrorNameTooLong);
        return false;
    }
    char temporary[kMaxPathText];
    if (!makeTemporaryName(destination, temporary))
    {
        report(FileCopierParams::ErrorNameTooLong);
        return false;
    }
    Device* temporaryDevice = deviceOf(temporary);
    Device* sourceDevice = deviceOf(source);
    const uint32_t sourceInterval = m_params.sourceInterval;
    const uint32_t destinationInterval = m_params.destinationInterval;
    const int32_t priority = m_params.requestPriority;
    const uint32_t chunk = m_params.chunkSize;
    throttleDevice(deviceOf(destination), destinationInterval);
    removeFile(destination);
    removeFile(temporary);

    File* sourceFile = nullptr;
    File* temporaryFile = nullptr;
    uint8_t* bufferA = m_buffers[0];
    uint8_t* bufferB = m_buffers[1];
    uint64_t offset = 0;
    uint32_t lastRead = 0;
    uint32_t previousWrite = 0;
    bool fromS4 = false;

    auto fail = [&]()
    {
        for (File* file : {sourceFile, temporaryFile})
        {
            if (!file)
                continue;
            Request close;
            prepare(close);
            close.close(file, nullptr, nullptr, priority);
            close.wait();
        }
        removeFile(temporary);
        return false;
    };
    auto progress = [&](uint32_t bytes)
    {
        m_total += bytes;
        if (m_params.progress)
            m_params.progress(source, destination, bytes, m_total.load());
    };

    auto openFile = [&](const char* path, uint32_t flags)
    {
        Request open;
        prepare(open);
        open.start(path, flags, nullptr, nullptr, priority);
        return open.waitForFile();
    };

    // S0: the destination's directory.
    if (!keepGoing())
        return fail();
    throttleDevice(temporaryDevice, destinationInterval);
    if (!ensureDirectory(temporary, EnsureParents))
    {
        report(FileCopierParams::ErrorDestination);
        return fail();
    }
    // S1: the source.
    if (!keepGoing())
        return fail();
    throttleDevice(sourceDevice, sourceInterval);
    sourceFile = openFile(source, kOpenRead);
    if (!sourceFile)
    {
        report(FileCopierParams::ErrorSource);
        return fail();
    }
    // S2: the temporary file.
    if (!keepGoing())
        return fail();
    throttleDevice(temporaryDevice, destinationInterval);
    temporaryFile = openFile(temporary, kOpenWrite);
    if (!temporaryFile)
    {
        report(FileCopierParams::ErrorDestination);
        return fail();
    }
    // S3: the first read ends on a 32 KB boundary of the medium.
    if (!keepGoing())
        return fail();
    throttleDevice(sourceFile->getDevice(), sourceInterval);
    uint32_t size = chunk;
    const uint64_t media = sourceFile->getDriver()->getMediaPosition(sourceFile->getHandle());
    const uint32_t m = uint32_t((media + offset) % kMediaAlignment);
    if (m != 0 && kMediaAlignment - m < size)
        size = kMediaAlignment - m;
    {
        Request read;
        prepare(read);
        read.read(sourceFile, bufferA, offset, size, nullptr, nullptr, priority);
        read.wait();
        lastRead = uint32_t(read.getTransferred());
    }
    std::swap(bufferA, bufferB);
    bool needS5 = lastRead > 0;
    if (lastRead == 0 && sourceFile->getSize() != 0)
        return fail();
    // S4: write what was read while the next chunk is read.
    while (needS5 && lastRead == size)
    {
        if (!keepGoing())
            return fail();
        throttleDevice(temporaryDevice, destinationInterval);
        Request write;
        prepare(write);
        write.write(temporaryFile, bufferB, offset, lastRead, nullptr, nullptr, priority);
        progress(previousWrite);
        const uint32_t wrote = lastRead;
        offset += lastRead;
        throttleDevice(sourceDevice, sourceInterval);
        Request read;
        prepare(read);
        size = chunk;
        read.read(sourceFile, bufferA, offset, size, nullptr, nullptr, priority);
        write.wait();
        read.wait();
        std::swap(bufferA, bufferB);
        if (write.getTransferred() != wrote)
            return fail();
        previousWrite = wrote;
        lastRead = uint32_t(read.getTransferred());
        fromS4 = true;
    }
    // S5: the last write.
    if (needS5)
    {
        if (!keepGoing())
            return fail();
        throttleDevice(temporaryDevice, destinationInterval);
        Request write;
        prepare(write);
        write.write(temporaryFile, bufferB, offset, lastRead, nullptr, nullptr, priority);
        write.wait();
        if (write.getTransferred() != lastRead)
        {
            report(FileCopierParams::ErrorDestination);
            return fail();
        }
        if (fromS4)
            progress(previousWrite);
        progress(lastRead);
    }
    // S6: both files close.
    if (!keepGoing())
        return fail();
    {
        Request closeSource, closeTemporary;
        prepare(closeSource);
        prepare(closeTemporary);
        closeSource.close(sourceFile, nullptr, nullptr, priority);
        closeTemporary.close(temporaryFile, nullptr, nullptr, priority);
        closeSource.wait();
        closeTemporary.wait();
        sourceFile = temporaryFile = nullptr;
    }
    // S7: the temporary file takes the destination's name.
    if (!keepGoing())
        return fail();
    throttleDevice(temporaryDevice, destinationInterval);
    if (!renameFile(temporary, destination))
        return fail();
    return true;
}

} // namespace zw::core::filesystem
