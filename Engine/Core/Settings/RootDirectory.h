// The development root of the studio tree, named by the environment variable "MRQ_ROOT". Tools
// and diagnostics build paths below it (the symbol search path, for one). The root is always
// handed out with a trailing separator and with every "/" and "\" turned into the separator the
// caller asks for; an unset variable gives nothing.
#pragma once

#include <cstddef>

namespace km
{

// The longest root accepted; a longer variable counts as not set rather than being cut.
constexpr size_t kRootDirectoryMaxLength = 512;
// Room readRootDirectory needs: the root, the added separator and the terminator.
constexpr size_t kRootDirectoryBufferSize = kRootDirectoryMaxLength + 2;

// Writes the root, followed by a separator and with its separators replaced, into buffer and
// answers its length; 0 (an empty text) when the variable is not set or does not fit.
size_t readRootDirectory(char* buffer, size_t size, char separator);

// Appends the root to out (any engine text with appendRange(first, last)); out is left unchanged
// when the variable is not set.
template <class Text> void getRootDirectory(Text& out, char separator)
{
    char buffer[kRootDirectoryBufferSize];
    size_t length = readRootDirectory(buffer, sizeof(buffer), separator);
    if (length)
        out.appendRange(buffer, buffer + length);
}

} // namespace km
