#include "Engine/Game/Level/LoadProgress.h"

namespace km
{

LoadProgress::LoadProgress()
{
    m_progress.step = 100.0f / float(kDefaultStepCount);
}

void LoadProgress::addRef()
{
    m_refCount.fetch_add(1);
}

void LoadProgress::release()
{
    if (m_refCount.fetch_sub(1) == 1)
        delete this;
}

LoadProgress::~LoadProgress()
{
    m_lock.lock();
    m_progress.value = 100.0f;
    if (m_progress.callback)
        m_progress.callback(m_progress.context, 100);
    m_lock.unlock();
}

void LoadProgress::setCallback(LoadProgressCallback callback, void* context)
{
    m_lock.lock();
    m_progress.callback = callback;
    m_progress.context = context;
    m_lock.unlock();
}

void LoadProgress::reportStep(const char* text)
{
    m_lock.lock();
    m_stepText.clear();
    if (text)
        m_stepText.appendCString(text);
    m_changed = true;
    advance();
    m_lock.unlock();
}

void LoadProgress::advance()
{
    double value = double(m_progress.value) + double(m_progress.step);
    if (value < 0.0)
        value = 0.0;
    if (value > 100.0)
        value = 100.0;
    m_progress.value = float(value);
    if (m_progress.callback)
        m_progress.callback(m_progress.context, int32_t(m_progress.value));
}

} // namespace km
