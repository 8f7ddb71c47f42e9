// The files the memory framework writes (allocation logs, heap dumps, statistics): always inside
// one folder, named by a plain file name (no folder part, no "." or ".."), created new without
// following links. A unique file never replaces anything: when the name is taken, "_1", "_2"...
// go before its extension. A replaced file is removed first (a link is removed, not followed),
// then created new. Writes go through one buffer owned by the file.
//
// Entry points: ReportFile, isPlainFileName: every file the framework writes.
#pragma once

#include "Engine/Core/Memory/MemoryFramework/ReportWriter.h"
#include "Platform/System/File.h"

#include <cstddef>

namespace km
{

// True for a name without separators, control characters, "." or "..", of 1 to 200 characters.
bool isPlainFileName(const char* name);

class ReportFile
{
public:
    static constexpr uint32_t kMaxUniqueSuffix = 999;

    ReportFile() = default;
    ~ReportFile() { close(); }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Creates folder/fileName (the folder too when missing). bufferSize 0 writes unbuffered;
    // a buffer that cannot be allocated does too. outPath receives the path (optional).
    bool create(const char* folder, const char* fileName, bool unique, size_t bufferSize,
                char* outPath, size_t outPathSize);
    bool isOpen() const { return m_file != Platform::kInvalidFile; }
    // Routes the writer's text to this file.
    void attach(MemoryReportWriter& writer) { writer.setCallback(&ReportFile::sink, this); }
    size_t write(const void* data, size_t length);
    void flush();
    void close();

private:
    static int sink(const char* text, size_t length, void* self);

    Platform::FileHandle m_file = Platform::kInvalidFile;
    char* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_used = 0;
};

} // namespace km
