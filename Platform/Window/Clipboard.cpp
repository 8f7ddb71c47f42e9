// The clipboard: one process-wide text and the chain head, under one lock.
#include "Platform/Window/Clipboard.h"

#include "Platform/System/System.h"

#include <mutex>
#include <string>

namespace Platform
{
namespace
{
std::mutex s_lock;
std::u16string s_text;
bool s_hasText = false;
HWND s_firstViewer = nullptr;
HWND s_openBy = nullptr;
bool s_open = false;

void tellChain()
{
    HWND first;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        first = s_firstViewer;
    }
    if (first)
        postMessage(first, WM_DRAWCLIPBOARD, 0, 0);
}
} // namespace

HWND setClipboardViewer(HWND window)
{
    if (!isWindow(window))
        return nullptr;
    std::lock_guard<std::mutex> guard(s_lock);
    HWND next = s_firstViewer;
    s_firstViewer = window;
    return next;
}

bool changeClipboardChain(HWND window, HWND next)
{
    HWND first;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (!window)
            return false;
        if (s_firstViewer == window)
        {
            s_firstViewer = next;
            return true;
        }
        first = s_firstViewer;
    }
    if (first)
        sendMessage(first, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(window),
                    reinterpret_cast<LPARAM>(next));
    return true;
}

bool openClipboard(HWND owner)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_open)
        return false;
    s_open = true;
    s_openBy = owner;
    return true;
}

bool closeClipboard()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_open)
        return false;
    s_open = false;
    s_openBy = nullptr;
    return true;
}

bool isClipboardFormatAvailable(uint32_t format)
{
    std::lock_guard<std::mutex> guard(s_lock);
    return format == CF_UNICODETEXT && s_hasText;
}

const char16_t* getClipboardData(uint32_t format)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_open || format != CF_UNICODETEXT || !s_hasText)
        return nullptr;
    return s_text.c_str();
}

void setClipboardText(const char16_t* text, size_t length)
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        size_t n = 0;
        while (text && n < length && text[n] != 0)
            ++n;
        s_text.assign(text ? text : u"", n);
        s_hasText = true;
    }
    tellChain();
}

void clearClipboard()
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_text.clear();
        s_hasText = false;
    }
    tellChain();
}

} // namespace Platform
