// Minimal writers and readers over memory for the math stream forms, used until the engine's
// byte streams carry the same primitive operations. Binary readers check every read against
// the end of their range: a short read leaves the target unchanged and sets a sticky failure
// flag. The text reader copies each token into a bounded buffer before scanning it. The writers'
// containers allocate through the global operator new, which the engine routes to its heaps (the
// math library sits below the engine's memory and container modules).
#pragma once

#include "External/Qv/qvstl/String.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstddef>
#include <cstdint>

namespace km
{

class MathBinaryWriter
{
public:
    MathBinaryWriter& writeFloat(float v);
    MathBinaryWriter& writeUInt32(uint32_t v);
    const qvstl::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    qvstl::vector<uint8_t> m_bytes;
};

class MathBinaryReader
{
public:
    MathBinaryReader(const void* data, size_t size);
    MathBinaryReader& readFloat(float& v);
    MathBinaryReader& readUInt32(uint32_t& v);
    size_t remaining() const { return size_t(m_end - m_cur); }
    bool failed() const { return m_failed; }

private:
    bool take(void* out, size_t n);
    const uint8_t* m_cur;
    const uint8_t* m_end;
    bool m_failed = false;
};

class MathTextWriter
{
public:
    MathTextWriter& write(const char* text);
    // Formats as a double with the float format ("%g" when none is set).
    MathTextWriter& writeFloat(float v);
    // Formats the low 8 bits with the unsigned format ("%u" when none is set).
    MathTextWriter& writeUInt8(uint32_t v);
    void setFloatFormat(const char* format) { m_floatFormat = format; }
    void setUIntFormat(const char* format) { m_uintFormat = format; }
    const qvstl::string& text() const { return m_text; }

private:
    qvstl::string m_text;
    const char* m_floatFormat = nullptr;
    const char* m_uintFormat = nullptr;
};

// Reads tokens from a character range: each read scans at the current position ("%f" or
// "%u"), then advances to the first space, tab, CR or LF (or the end) and over all of them.
// A token that does not scan leaves the target unchanged.
class MathTextReader
{
public:
    MathTextReader(const char* begin, const char* end) : m_cur(begin), m_end(end) {}
    MathTextReader& readFloat(float& v);
    MathTextReader& readUInt8(uint8_t& v);
    const char* position() const { return m_cur; }

private:
    size_t copyToken(char* buffer, size_t size) const;
    void skipToken();
    const char* m_cur;
    const char* m_end;
};

} // namespace km
