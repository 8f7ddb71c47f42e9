// The headless desktop's clipboard and its viewer chain, with the Win32 shape: a window joins
// the chain with setClipboardViewer (keeping the next viewer it is given) and leaves it with
// changeClipboardChain; a change of the clipboard's content posts WM_DRAWCLIPBOARD to the first
// viewer, which hands it on to its next viewer itself.
//
// Content is Unicode text (CF_UNICODETEXT, UTF-16 with a terminating 0) or nothing. Reading
// takes openClipboard, getClipboardData (valid until closeClipboard) and closeClipboard; only
// one window holds the clipboard open at a time.
#pragma once

#include "Platform/Window/Window.h"

#include <cstddef>
#include <cstdint>

namespace Platform
{

constexpr uint32_t CF_UNICODETEXT = 13;

// Answers the window that was first in the chain (the caller's next viewer).
HWND setClipboardViewer(HWND window);
// Takes window out of the chain: when it is first, next becomes first; WM_CHANGECBCHAIN
// (window, next) is sent to the first viewer otherwise.
bool changeClipboardChain(HWND window, HWND next);

// False while another window holds it open.
bool openClipboard(HWND owner);
bool closeClipboard();
bool isClipboardFormatAvailable(uint32_t format);
// The text of the open clipboard (UTF-16, 0-terminated); null when not open or another format.
const char16_t* getClipboardData(uint32_t format);

// The headless user (or another program) copies text: the content changes and the first viewer
// gets WM_DRAWCLIPBOARD. length counts code units; a 0 unit ends the text early.
void setClipboardText(const char16_t* text, size_t length);
// Empties the clipboard (and tells the chain).
void clearClipboard();

} // namespace Platform
