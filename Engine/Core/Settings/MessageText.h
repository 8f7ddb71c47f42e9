// The settings subsystem's list of message texts: console and parser messages appended for the
// console to show. Each text is formatted into at most 2,048 characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

constexpr size_t kMessageTextCapacity = 2048;

// printf-style; the text is cut at kMessageTextCapacity - 1 characters.
void appendMessageText(const char* format, ...) __attribute__((format(printf, 1, 2)));

uint32_t messageTextCount();
// The index-th text (oldest first), or null. The pointer stays valid until clearMessageTexts.
const char* messageText(uint32_t index);
void clearMessageTexts();

} // namespace km
