// Framework report files in the log folder.
#include "Engine/Core/Memory/MemoryFramework/ReportFile.h"

#include "Platform/System/FileExclusive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace km
{

bool isPlainFileName(const char* name)
{
    if (!name)
        return false;
    const size_t length = strlen(name);
    if (length == 0 || length > 200 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':' || static_cast<uint8_t>(*p) < 0x20 || *p == 0x7F)
            return false;
    return true;
}

bool ReportFile::create(const char* folder, const char* fileName, bool unique, size_t bufferSize,
                        char* outPath, size_t outPathSize)
{
    close();
    if (outPath && outPathSize)
        outPath[0] = 0;
    if (!folder || !*folder || !isPlainFileName(fileName))
        return false;
    Platform::createDirectory(folder);

    const char* dot = strrchr(fileName, '.');
    const size_t stemLength = dot && dot != fileName ? size_t(dot - fileName) : strlen(fileName);
    const char* extension = fileName + stemLength;
    char path[1400];
    for (uint32_t attempt = 0; attempt <= (unique ? kMaxUniqueSuffix : 0); ++attempt)
    {
        int n = attempt == 0 ? snprintf(path, sizeof(path), "%s/%s", folder, fileName)
                             : snprintf(path, sizeof(path), "%s/%.*s_%u%s", folder, int(stemLength),
                                        fileName, attempt, extension);
        if (n < 0 || size_t(n) >= sizeof(path))
            return false;
        m_file =
            unique ? Platform::fileCreateExclusive(path) : Platform::fileReplaceExclusive(path);
        if (m_file != Platform::kInvalidFile)
            break;
    }
    if (m_file == Platform::kInvalidFile)
        return false;
    if (bufferSize)
    {
        m_buffer = static_cast<char*>(malloc(bufferSize));
        m_capacity = m_buffer ? bufferSize : 0;
    }
    if (outPath && outPathSize)
        snprintf(outPath, outPathSize, "%s", path);
    return true;
}

size_t ReportFile::write(const void* data, size_t length)
{
    if (!isOpen() || length == 0)
        return 0;
    if (m_used + length > m_capacity)
    {
        flush();
        if (length > m_capacity)
            return Platform::fileWrite(m_file, data, length) < 0 ? 0 : length;
    }
    memcpy(m_buffer + m_used, data, length);
    m_used += length;
    return length;
}

void ReportFile::flush()
{
    if (isOpen() && m_used)
        Platform::fileWrite(m_file, m_buffer, m_used);
    m_used = 0;
}

void ReportFile::close()
{
    if (isOpen())
    {
        flush();
        Platform::fileClose(m_file);
        m_file = Platform::kInvalidFile;
    }
    ::free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_used = 0;
}

int ReportFile::sink(const char* text, size_t length, void* self)
{
    return int(static_cast<ReportFile*>(self)->write(text, length));
}

} // namespace km
