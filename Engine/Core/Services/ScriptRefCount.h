// The reference-counted bases of the script layer (script contexts and their extensions), the
// release of a context's extension list, and the number text of the script output function.
//
// Counts start at 0 and change only by atomic read-modify-write, so references may be taken
// and dropped on any thread; the release that takes the count from 1 to 0 destroys the object
// once, through its virtual destructor (the objects are made with new).
//
// Entry points: RefCountedObject, ScriptContextExtension, releaseAll, formatNumberText (script
// numbers use "%.14g").
#pragma once

#include <atomic>
#include <cstdint>

namespace km
{

// The core runtime's release hook: called with the count before each release; does nothing.
void refCountReleaseHook(int32_t count);

class RefCountedObject
{
public:
    RefCountedObject() = default;
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    virtual int32_t addRef();
    virtual int32_t release();
    int32_t getRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    virtual ~RefCountedObject() = default;

private:
    std::atomic<int32_t> m_refCount{0};
};

class ScriptContext;

class ScriptContextExtension
{
public:
    ScriptContextExtension() = default;
    ScriptContextExtension(const ScriptContextExtension&) = delete;
    ScriptContextExtension& operator=(const ScriptContextExtension&) = delete;

    virtual int32_t addRef();
    virtual int32_t release();
    // Receives the owning context.
    virtual void attach(ScriptContext* context) = 0;
    int32_t getRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    virtual ~ScriptContextExtension() = default;

private:
    std::atomic<int32_t> m_refCount{0};
};

// Releases every non-null element once, in index order.
void releaseAll(ScriptContextExtension* const* items, uint32_t count);

// printf into a 128-character buffer, cut to 127 characters; answers the buffer. The script
// output writes numbers with "%.14g".
char* formatNumberText(char (&buffer)[128], const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A number as the script output writes it.
inline constexpr const char* kScriptNumberFormat = "%.14g";

} // namespace km
