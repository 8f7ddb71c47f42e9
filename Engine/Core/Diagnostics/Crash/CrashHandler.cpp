// The engine's crash handler: set-up of the report manager and the one crash report.
#include "Engine/Core/Diagnostics/Crash/CrashHandler.h"

#include "External/Qv/StdC/Format.h"
#include "Platform/System/System.h"

#include <cstring>
#include <new>

namespace km
{

namespace
{
void copyText(char* out, size_t capacity, const char* text)
{
    size_t length = text ? strnlen(text, capacity - 1) : 0;
    if (length)
        memcpy(out, text, length);
    out[length] = 0;
}

// Set while this thread sends the crash report: a fault inside it must not wait for the lock it
// holds.
thread_local bool t_sending = false;

// A spin lock usable inside a signal handler.
class SpinGuard
{
public:
    explicit SpinGuard(std::atomic_flag& flag) : m_flag(flag)
    {
        while (m_flag.test_and_set(std::memory_order_acquire))
            Platform::yieldThread();
    }
    ~SpinGuard() { m_flag.clear(std::memory_order_release); }

private:
    std::atomic_flag& m_flag;
};
// The statistics' memory: the C library's heap, taken at start-up when series are recorded.
class StatisticsHeap final : public Qv::Allocator::ICoreAllocator
{
public:
    void* Alloc(size_t size, const char*, uint32_t, uint32_t alignment, uint32_t) override
    {
        return ::operator new(size, std::align_val_t(alignment > 16 ? alignment : 16),
                              std::nothrow);
    }
    void* Alloc(size_t size, const char* name, uint32_t flags) override
    {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override { ::operator delete(block, std::align_val_t(16)); }
};
} // namespace

ReportStatistics& CrashHandler::statistics()
{
    static StatisticsHeap s_heap;
    static ReportStatistics s_statistics(&s_heap);
    m_statistics = &s_statistics;
    return s_statistics;
}

CrashHandler& CrashHandler::instance()
{
    static CrashHandler s_handler;
    return s_handler;
}

CrashHandler::~CrashHandler()
{
    destroyManager();
}

void CrashHandler::destroyManager()
{
    if (m_manager)
    {
        m_manager->~ReportManager();
        m_manager = nullptr;
    }
}

void CrashHandler::setBuildInfo(int32_t changeList, const char* builder, const char* buildDate)
{
    m_changeList = changeList;
    copyText(m_builder, sizeof(m_builder), builder);
    copyText(m_buildDate, sizeof(m_buildDate), buildDate);
}

bool CrashHandler::setUp(HttpRequest* requestObject, const char* productName)
{
    m_transport.setRequestObject(requestObject);
    Qv::Support::FormatToBuffer(m_sku, sizeof(m_sku), "qv.%s.%s12.%s",
                                productName ? productName : "", "VRK", "Win32");
    const bool reserved = m_reserve.reserve();

    destroyManager();
    Qv::Support::FormatToBuffer(m_buildSignature, sizeof(m_buildSignature),
                                "cl:%d;variant:%s;built-by:%s;build-date:%s", m_changeList,
                                "Retail", m_builder, m_buildDate);
    Qv::Crashel::ReportConfig config;
    config.allocator = reserved ? &m_reserve : nullptr;
    config.environment = 2;
    config.screenshotsEnabled = m_screenshotProvider != nullptr;
    config.firstScaleLevel = 2;
    config.saveToFile = false;
    config.sku = m_sku;
    config.buildSignature = m_buildSignature;
    config.transport = &m_transport;
    config.scanStack = false;
    m_manager = new (m_managerStorage) Qv::Crashel::ReportManager(config);

    static char s_modules[kContextTextCapacity];
    Qv::Crashel::WriteModuleList(s_modules, sizeof(s_modules));
    setContextText("ModuleInfo", s_modules);
    return reserved;
}

bool CrashHandler::setContextText(const char* name, const char* text)
{
    if (!name || !name[0])
        return false;
    ContextSlot* free = nullptr;
    for (ContextSlot& slot : m_context)
    {
        if (slot.name[0] && strncmp(slot.name, name, kContextNameCapacity - 1) == 0)
        {
            copyText(slot.text, sizeof(slot.text), text);
            return true;
        }
        if (!slot.name[0] && !free)
            free = &slot;
    }
    if (!free)
        return false;
    copyText(free->text, sizeof(free->text), text);
    copyText(free->name, sizeof(free->name), name);
    return true;
}

const char* CrashHandler::contextText(const char* name) const
{
    if (!name)
        return nullptr;
    for (const ContextSlot& slot : m_context)
        if (slot.name[0] && strncmp(slot.name, name, kContextNameCapacity - 1) == 0)
            return slot.text;
    return nullptr;
}

size_t CrashHandler::joinContextTexts(char* out, size_t size) const
{
    if (!out || size == 0)
        return 0;
    size_t used = 0;
    out[0] = 0;
    for (const ContextSlot& slot : m_context)
    {
        if (!slot.name[0] || used + 1 >= size)
            continue;
        Qv::Support::FormatToBuffer(out + used, size - used, "%s: %s\n", slot.name, slot.text);
        used += strnlen(out + used, size - used);
    }
    return used;
}

void CrashHandler::reportCrash(const Qv::Crashel::ExceptionInformation* exceptionPointers,
                               uint32_t exceptionCode)
{
    if (t_sending)
        return; // the report faulted: it cannot finish, so the fault takes its course
    SpinGuard guard(m_lock);
    if (m_reportSent.load() || !m_manager)
        return;
    // A pending desync or server-error report holds the manager; the crash goes first.
    const int32_t state = m_manager->GetState();
    if (state == Qv::Crashel::ReportManager::State_Desync ||
        state == Qv::Crashel::ReportManager::State_ServerError)
        m_manager->FinishPendingReport();
    if (m_manager->GetState() != Qv::Crashel::ReportManager::State_Idle)
        return; // busy with a report of its own: nothing is sent, so nothing is spent
    size_t used = joinContextTexts(m_joined, sizeof(m_joined));
    if (m_statistics) // series follow the context texts, cut to the buffer (no heap in here)
        m_statistics->writeText(m_joined + used, sizeof(m_joined) - used);
    const Qv::Crashel::ScreenshotInfo* screenshot =
        m_screenshotProvider ? m_screenshotProvider->screenshotInfo() : nullptr;
    t_sending = true;
    m_manager->ReportCrashWithScreenshot(exceptionPointers, exceptionCode, m_joined, screenshot,
                                         nullptr);
    t_sending = false;
    m_reportSent.store(true);
}

void CrashHandler::resetForTests()
{
    SpinGuard guard(m_lock);
    destroyManager();
    for (ContextSlot& slot : m_context)
        slot.name[0] = slot.text[0] = 0;
    m_screenshotProvider = nullptr;
    m_reportSent.store(false);
}

} // namespace km
