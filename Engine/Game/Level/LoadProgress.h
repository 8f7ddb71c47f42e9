// The progress of a level load as a sequence of step texts: the latest text is kept for the
// display, and each step adds a fixed share (100 over the step count) to a percentage that is
// handed, truncated to a whole percent, to an optional callback. Steps arrive on the loading
// thread; the display reads the texts and the changed flag under the lock. The callback runs on
// the loading thread inside the lock.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Thread/Sync.h"

#include <atomic>
#include <cstdint>

namespace km
{

using LoadProgressCallback = void (*)(void* context, int32_t percent);

struct ProgressRecord
{
    float value = 0.0f;
    float step = 0.0f;
    void* context = nullptr;
    LoadProgressCallback callback = nullptr;
};

class LoadProgress
{
public:
    // A level load reports this many steps; each adds 100 / kDefaultStepCount percent.
    static constexpr int32_t kDefaultStepCount = 15;

    LoadProgress();
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    virtual void addRef();
    // Destroys the object when the last reference goes.
    virtual void release();
    // Completes the progress: the callback, when set, receives 100.
    virtual ~LoadProgress();

    // Keeps the text (whole, whatever its length), marks the progress changed and advances it
    // by one step.
    void reportStep(const char* text);

    void setCallback(LoadProgressCallback callback, void* context);

    CriticalSection& lock() { return m_lock; }
    // Read under lock().
    const String& stepText() const { return m_stepText; }
    String& secondText() { return m_secondText; }
    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }
    float value() const { return m_progress.value; }
    int32_t refCount() const { return m_refCount.load(); }

private:
    void advance();

    std::atomic<int32_t> m_refCount{0};
    CriticalSection m_lock;
    String m_stepText;
    String m_secondText;
    bool m_changed = false;
    ProgressRecord m_progress;
};

} // namespace km
