// Memory moves of job kernels: render, terrain, AI and vehicle physics jobs copy their inputs
// and outputs through these (the name and tag label the move for profiling and change nothing),
// and pass noOpJobCallback where a completion callback is required. On this machine a move is a
// plain synchronous copy, so waiting for a tag completes at once.
//
// Tests may install a JobTransferRecorder to see each move's name, byte count and tag and each
// wait's tag; it is one process-wide pointer, meant to be set while no job runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// The one memory move of job kernels: length bytes from source to destination (the ranges may
// overlap; a length of 0 touches neither pointer).
void jobMemoryTransferA(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag);
// The other named forms kernels call; each is the same move.
void jobMemoryTransferB(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag);
void jobMemoryTransferC(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag);
void jobMemoryTransferD(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag);
void jobMemoryTransferE(const char* name, void* destination, const void* source, size_t length,
                        uint32_t tag);
void noOpJobCallback(void* argument);

// Waits until every move labelled tag has completed (-1: every tag). Moves complete when they
// are made, so this only reports the wait to a recorder.
constexpr int32_t kAllJobTransferTags = -1;
void jobMemoryWaitForTag(int32_t tag);

class JobTransferRecorder
{
public:
    virtual ~JobTransferRecorder() = default;
    virtual void onTransfer(const char* name, size_t length, uint32_t tag) = 0;
    virtual void onWait(int32_t tag) = 0;
};

// Installs the recorder (null removes it); returns the one it replaces.
JobTransferRecorder* setJobTransferRecorder(JobTransferRecorder* recorder);

} // namespace km
