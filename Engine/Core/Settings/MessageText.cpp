// The message text list: texts are kept in order of arrival, behind one lock so that any thread
// may append.
#include "Engine/Core/Settings/MessageText.h"

#include "External/Qv/qvstl/String.h"
#include "External/Qv/qvstl/Vector.h"
#include "Platform/System/System.h"

#include <cstdarg>
#include <cstdio>

namespace km
{
namespace
{

// Each text has a block of its own, so a pointer handed out stays valid while the list grows.
// The containers allocate through the global operator new, which the engine routes to its heaps:
// settings sit below the engine's memory and container modules, which the diagnostics under
// the memory framework must not reach.
struct MessageTexts
{
    Platform::CriticalSection lock;
    qvstl::vector<qvstl::string*> texts;

    ~MessageTexts() { clear(); }
    void clear()
    {
        for (qvstl::string* text : texts)
            delete text;
        texts.clear();
    }
};

MessageTexts& messages()
{
    static MessageTexts s_messages;
    return s_messages;
}

} // namespace

void appendMessageText(const char* format, ...)
{
    char text[kMessageTextCapacity];
    text[0] = 0; // a null format adds an empty text
    va_list args;
    va_start(args, format);
    const int n = format ? std::vsnprintf(text, sizeof(text), format, args) : 0;
    va_end(args);
    if (n < 0)
        return;
    MessageTexts& m = messages();
    m.lock.enter();
    m.texts.push_back(new qvstl::string(text));
    m.lock.leave();
}

uint32_t messageTextCount()
{
    MessageTexts& m = messages();
    m.lock.enter();
    const uint32_t n = uint32_t(m.texts.size());
    m.lock.leave();
    return n;
}

const char* messageText(uint32_t index)
{
    MessageTexts& m = messages();
    m.lock.enter();
    const char* text = index < m.texts.size() ? m.texts[index]->c_str() : nullptr;
    m.lock.leave();
    return text;
}

void clearMessageTexts()
{
    MessageTexts& m = messages();
    m.lock.enter();
    m.clear();
    m.lock.leave();
}

} // namespace km
