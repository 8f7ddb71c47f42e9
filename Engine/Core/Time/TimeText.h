// Text forms of JulianTime appended to text buffers: "YYYY-MM-DD", "hh:mm:ss" and
// "YYYY-MM-DDThh:mm:ss" (no zone designator).
#pragma once

#include "Engine/Core/Text/TextBuffer.h"
#include "Engine/Core/Time/Time.h"

namespace km
{

TextBuffer& appendDate(TextBuffer& buffer, const JulianTime& time);
TextBuffer& appendTime(TextBuffer& buffer, const JulianTime& time);
TextBuffer& appendDateTime(TextBuffer& buffer, const JulianTime& time);

} // namespace km
