// The engine's crash-report owner: one per process, made on first use without the heap. It holds
// the report manager, the transport, an optional screenshot provider, the engine's context texts
// and the reserve every crash report draws its memory from.
//
// Invariants: at most one crash report per process (the flag is set once the report went; a
// pending desync or server-error report is finished first, so it never takes the crash's place);
// nothing on the crash path allocates from a heap - texts live in fixed buffers and the report's
// memory comes from the reserve taken at set-up.
//
// Entry points: CrashHandler::instance(), setUp(requestObject, productName) (SKU
// "qv.<product>.VRK12.Win32", build signature, the reserve, the report manager, the "ModuleInfo"
// text), reportCrash, named context texts, the ScreenshotProvider hook.
#pragma once

#include "Engine/Core/Diagnostics/Crash/CrashReserve.h"
#include "Engine/Core/Diagnostics/Crash/EngineReportTransport.h"
#include "Engine/Core/Diagnostics/Crash/ReportStatistics.h"
#include "External/Qv/CrashReport/Crashel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace km
{

class HttpRequest;

// Answers the current screenshot, or null when there is none.
class ScreenshotProvider
{
public:
    virtual ~ScreenshotProvider() = default;
    virtual const Qv::Crashel::ScreenshotInfo* screenshotInfo() = 0;
};

class CrashHandler
{
public:
    static constexpr uint32_t kContextSlots = 8;
    static constexpr size_t kContextNameCapacity = 32;
    static constexpr size_t kContextTextCapacity = 16 * 1024;

    static CrashHandler& instance();

    // Gives the transport its request object (a previous one is destroyed), formats the SKU
    // from the product name, takes the reserve and creates the report manager (a previous one
    // is destroyed), then records the loaded modules as the "ModuleInfo" context text.
    bool setUp(HttpRequest* requestObject, const char* productName);
    // Once per process: joins the context texts and the statistics (cut to the fixed buffer) and
    // sends a crash report with the provider's screenshot. A pending desync or server-error
    // report is finished first. Calls after a sent report do nothing; without a manager nothing
    // is sent and nothing is spent.
    void reportCrash(const Qv::Crashel::ExceptionInformation* exceptionPointers,
                     uint32_t exceptionCode);

    // Build description of the signature; takes effect at the next setUp.
    void setBuildInfo(int32_t changeList, const char* builder, const char* buildDate);
    void setScreenshotProvider(ScreenshotProvider* provider) { m_screenshotProvider = provider; }
    // Sets or replaces a named context text (cut to the slot sizes). False when all slots are
    // taken by other names.
    bool setContextText(const char* name, const char* text);
    // The text of a name, or null.
    const char* contextText(const char* name) const;
    // All context texts as "name: text" lines, in the order their names were first set.
    size_t joinContextTexts(char* out, size_t size) const;

    // The statistic series whose text follows the context texts in the crash report (made on
    // first use; recorded at start-up, written once when the report goes).
    ReportStatistics& statistics();

    EngineReportTransport& transport() { return m_transport; }
    Qv::Crashel::ReportManager* manager() { return m_manager; }
    CrashReserveAllocator& reserve() { return m_reserve; }
    const char* sku() const { return m_sku; }
    const char* buildSignature() const { return m_buildSignature; }
    bool reportSent() const { return m_reportSent.load(); }

    // Destroys the manager, clears the context texts and allows another report (tests).
    void resetForTests();

private:
    CrashHandler() = default;
    ~CrashHandler();
    void destroyManager();

    struct ContextSlot
    {
        char name[kContextNameCapacity];
        char text[kContextTextCapacity];
    };

    EngineReportTransport m_transport;
    CrashReserveAllocator m_reserve;
    alignas(Qv::Crashel::ReportManager) unsigned char m_managerStorage[sizeof(
        Qv::Crashel::ReportManager)];
    Qv::Crashel::ReportManager* m_manager = nullptr;
    ScreenshotProvider* m_screenshotProvider = nullptr;
    std::atomic<bool> m_reportSent{false};
    std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
    char m_sku[128] = {};
    char m_buildSignature[256] = {};
    int32_t m_changeList = 0;
    char m_builder[64] = "unknown";
    char m_buildDate[64] = __DATE__;
    ContextSlot m_context[kContextSlots] = {};
    ReportStatistics* m_statistics = nullptr;
    char m_joined[kContextSlots * (kContextNameCapacity + kContextTextCapacity + 4)] = {};
};

} // namespace km
