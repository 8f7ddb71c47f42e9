// The maker's crash-report library: small XML reports of four kinds (session, server error,
// crash, desync) with a call stack and an optional JPEG screenshot, handed to a transport the
// host supplies. The report manager runs one report at a time; server-error and desync reports
// stay pending until FinishPendingReport.
//
// Invariants: the library allocates only through the configured allocator (uploaders and the
// image encoder); every report is measured before it is written and kept under 262,144 bytes;
// large context and desync data never pass through the report buffer - the transport splices
// them in at the insert position while sending (see ReportBody.h). Takes no locks: callers
// serialise the report operations.
//
// Entry points: ReportConfig, IReportTransport, ScreenshotInfo, ReportManager (ReportSession,
// ReportCrash, ReportDesync, ReportServerError, the ...WithScreenshot forms, FinishPendingReport),
// the session id, the report server settings (SetReportServerUrl; release builds - NDEBUG - send
// over HTTPS only), WriteModuleList, CopyStack, CaptureCrashStack.
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "Platform/System/CrashSignals.h"

#include <cstddef>
#include <cstdint>

namespace Qv::Crashel
{

// The fault a crash report describes: code, fault address and the faulting thread's registers.
using ExceptionInformation = Platform::CrashContext;

constexpr size_t kReportBufferSize = 262144; // 256 KiB: the report text limit
constexpr size_t kUrlBufferSize = 60;        // URL texts are cut to 59 characters
constexpr uint32_t kMaxStackEntries = 50;
constexpr size_t kSessionIdSize = 17; // 16 characters and the NUL

// Implemented by the host: posts one finished report. Send's answer is not used.
class IReportTransport
{
public:
    virtual ~IReportTransport() = default;
    // The body is reportText, with attachment spliced in at insertPosition (a pointer into
    // reportText) when attachment, attachmentLength and insertPosition are all set; see
    // ReportBody.h for the one way to compose it.
    virtual bool Send(const char* url, const char* reportText, const char* attachment,
                      uint32_t reportLength, uint32_t attachmentLength,
                      const char* insertPosition) = 0;
    // A text whose hexadecimal value from its second character on identifies the machine.
    virtual const char* GetIdentityText() = 0;
};

enum PixelLayout : uint32_t
{
    PixelLayout_XRGB = 0, // red, green, blue in bytes 1, 2, 3
    PixelLayout_BGRX = 1, // blue, green, red in bytes 0, 1, 2
};

// A screenshot in memory, copied whole into each report that carries it.
struct ScreenshotInfo
{
    uint32_t width;
    uint32_t height;
    uint32_t rowPitch; // bytes from one row to the next
    uint32_t bytesPerPixel;
    uint32_t pixelLayout; // PixelLayout
    uint32_t scaleLevel;  // 0 full size, 1 half, 2 quarter; set by the manager per measurement
    const uint8_t* pixels;
    uint32_t reserved[2]; // carried along, never read
};

struct ReportConfig
{
    Qv::Allocator::ICoreAllocator* allocator = nullptr;
    int32_t environment = 2;        // 0 development, 1 test, anything else production
    bool screenshotsEnabled = true; // cleared for good when a report cannot be made small enough
    int32_t firstScaleLevel = 0;
    bool saveToFile = false;
    const char* saveFilePath = nullptr;
    const char* sku = nullptr;
    const char* buildSignature = nullptr;
    IReportTransport* transport = nullptr; // owned by the host
    bool scanStack = false;                // scan stack memory instead of walking frames
};

enum SessionType : int32_t
{
    SessionType_None = -1,
    SessionType_Boot = 0,
    SessionType_Game = 1,
    SessionType_Server = 2,
};

enum ServerError : int32_t
{
    ServerError_None = -1,
    ServerError_ConnectionFailure = 0,
    ServerError_Disconnect = 1,
};

class ServerDescription
{
public:
    ServerDescription() = default;
    ServerDescription(const char* type, const char* name) : serverType(type), serverName(name) {}
    virtual ~ServerDescription() = default;

    const char* serverType = nullptr;
    const char* serverName = nullptr;
};

class ReportData;
class ReportWriter;
class ReportUploader;

// The report in progress: its data, the writer of its kind and its uploader.
class ReportContext
{
public:
    explicit ReportContext(ReportConfig* config) : m_config(config) {}
    virtual ~ReportContext() = default;

    // Size of the report in bytes (a counting pass); 0 when there is nothing to write or the
    // writer fails.
    size_t Measure();
    bool WriteToBuffer(char* buffer, size_t capacity, size_t& written);
    bool WriteToFile(const char* path);
    bool Upload();

    ReportData* data = nullptr;
    ReportWriter* writer = nullptr;
    ReportUploader* uploader = nullptr;
    ReportConfig* config() const { return m_config; }

private:
    ReportConfig* m_config;
};

class ReportManager
{
public:
    enum State : int32_t
    {
        State_Idle = 0,
        State_Session = 1,
        State_Crash = 2,
        State_Desync = 3,
        State_ServerError = 4,
    };

    explicit ReportManager(const ReportConfig& config);
    virtual ~ReportManager();
    ReportManager(const ReportManager&) = delete;
    ReportManager& operator=(const ReportManager&) = delete;

    virtual void ReportSession(int32_t sessionType, const ServerDescription* serverDescription);
    virtual void ReportCrash(const ExceptionInformation* exceptionInformation,
                             uint32_t exceptionCode, const char* contextData,
                             const char* categoryId);
    virtual void ReportDesync(const char* categoryId, const char* desyncId, const char* desyncData);
    virtual void ReportServerError(const char* categoryId, const char* serverName,
                                   const char* serverType, int32_t serverError,
                                   const char* contextData);
    // At most 16 characters and a NUL.
    virtual void GenerateSessionId(char* out);
    virtual void ReportCrashWithScreenshot(const ExceptionInformation* exceptionInformation,
                                           uint32_t exceptionCode, const char* contextData,
                                           const ScreenshotInfo* screenshotInfo,
                                           const char* categoryId);
    virtual void ReportDesyncWithScreenshot(const char* categoryId, const char* desyncId,
                                            const char* desyncData,
                                            const ScreenshotInfo* screenshotInfo);

    int32_t GetState() const { return m_state; }
    void SetState(int32_t value) { m_state = value; }
    // Releases a pending server-error or desync uploader and returns to idle. Answers false.
    bool FinishPendingReport();

    const ReportConfig& Config() const { return m_config; }

private:
    template <typename Uploader> Uploader* NewUploader(const char* allocationName);
    void ReleaseUploader();
    void SendReport();

    ReportConfig m_config;
    ReportContext m_context;
    int32_t m_state = State_Idle;
    const ScreenshotInfo* m_screenshotInfo = nullptr;
};

// The process-wide session id (empty until the first manager is constructed).
const char* SessionId();
// Empties it, so the next manager generates a new one (tests).
void ResetSessionId();

// The session id for an identity text and a time: CRC-32/BZIP2 of the identity's value (low 32
// bits, little-endian) and the time's low 32 bits, both in lower-case hexadecimal.
void ComposeSessionId(const char* identityText, int64_t timeSeconds, char* out);

// ---- Report servers ---------------------------------------------------------------------------

// The base URL of each environment (0 development, 1 test, 2 production; each ends in
// "/crashel"). Settings: a text longer than 255 characters is refused.
bool SetReportServerUrl(int32_t environment, const char* baseUrl);
const char* ReportServerUrl(int32_t environment);
// "%s/%s/" of the base URL and the kind's path, cut to fit (59 characters).
void ComposeReportUrl(int32_t environment, const char* kindPath, char* out, size_t size);
// Release configurations send over HTTPS only.
bool UrlAllowed(const char* url, bool httpsOnly);
bool HttpsOnly();

// ---- Module list and stack copy (not used by the report writers) --------------------------------

// One line "%s %08X %08X\n" per loaded module (name, base, size), cut to the buffer; the last
// byte of the buffer is always NUL. Answers the length written.
size_t WriteModuleList(char* buffer, size_t size);
// Copies the live stack above the context's stack pointer (at most maxBytes) into buffer and
// answers the number of bytes copied.
size_t CopyStack(const ExceptionInformation& information, void* buffer, size_t maxBytes);
// The call stack of a fault, by frame walk or stack scan; answers the depth (at most max).
uint32_t CaptureCrashStack(const ExceptionInformation& information, bool scanStack, uintptr_t* out,
                           uint32_t max);

} // namespace Qv::Crashel
