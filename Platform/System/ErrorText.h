// The system's message text for an error code (the codes the platform layer reports, errno
// values on this system).
//
// Entry points: the system's text for an error number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{

// Copies the message for code into out (at most size - 1 characters, terminated when size is not
// 0) and answers its length; 0 (and an empty text) when the system has no message for the code.
size_t systemErrorMessage(uint32_t code, char* out, size_t size);

} // namespace Platform
