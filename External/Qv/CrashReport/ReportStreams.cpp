// Report streams: fixed buffer, file, counter and the base64 encoder.
#include "External/Qv/CrashReport/ReportStreams.h"

#include <cstring>

namespace Qv::Crashel
{

namespace
{
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

bool MemoryReportStream::Write(const void* data, size_t length)
{
    if (length > m_capacity - m_used)
        return false;
    if (length)
        memcpy(m_buffer + m_used, data, length);
    m_used += length;
    return true;
}

FileReportStream::FileReportStream(const char* path)
    : m_file(path ? Platform::fileOpen(path, Platform::FileAccess_Write |
                                                 Platform::FileAccess_Create |
                                                 Platform::FileAccess_Truncate)
                  : Platform::kInvalidFile)
{
}

FileReportStream::~FileReportStream()
{
    if (m_file != Platform::kInvalidFile)
        Platform::fileClose(m_file);
}

bool FileReportStream::Write(const void* data, size_t length)
{
    if (m_file == Platform::kInvalidFile)
        return false;
    if (length == 0)
        return true;
    if (Platform::fileWrite(m_file, data, length) != int64_t(length))
        return false;
    m_written += length;
    return true;
}

void EncodeBase64Group(const uint8_t in[3], char out[4])
{
    out[0] = kAlphabet[in[0] >> 2];
    out[1] = kAlphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
    out[2] = kAlphabet[((in[1] & 0x0F) << 2) | (in[2] >> 6)];
    out[3] = kAlphabet[in[2] & 0x3F];
}

bool Base64ReportStream::Write(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Groups are written in runs through a small buffer: fewer calls into the target.
    char run[256];
    size_t runUsed = 0;
    uint8_t group[3];
    while (length > 0)
    {
        while (m_pendingCount < 2 && length > 0 && m_pendingCount + length < 3)
        {
            m_pending[m_pendingCount++] = *p++;
            --length;
        }
        if (length == 0)
            break;
        uint32_t k = 0;
        for (; k < m_pendingCount; ++k)
            group[k] = m_pending[k];
        for (; k < 3; ++k)
        {
            group[k] = *p++;
            --length;
        }
        m_pendingCount = 0;
        EncodeBase64Group(group, run + runUsed);
        runUsed += 4;
        if (runUsed == sizeof(run))
        {
            if (!m_target.Write(run, runUsed))
                return false;
            runUsed = 0;
        }
    }
    return runUsed == 0 || m_target.Write(run, runUsed);
}

bool Base64ReportStream::Finish()
{
    if (m_pendingCount == 0)
        return true;
    uint8_t group[3] = {0, 0, 0};
    for (uint32_t k = 0; k < m_pendingCount; ++k)
        group[k] = m_pending[k];
    m_pendingCount = 0;
    char out[4];
    EncodeBase64Group(group, out);
    return m_target.Write(out, 4);
}

} // namespace Qv::Crashel
