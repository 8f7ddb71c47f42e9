// The bit stream's halves, trace tables and trace text. Trace tables reuse their last slot once
// full, so tracing never allocates after construction; with tracing off each table is one
// inline entry and the counts still grow.
#include "Engine/Core/Stream/BitStream.h"

#include "Engine/Core/Stream/BitCodecs.h"
#include "Engine/Core/Stream/Stream.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

constinit std::atomic<BitTraceFileOpener> s_traceFileOpener{nullptr};

const char* const s_kindNames[31] = {
    "Flag",
    "Bool",
    "Unsigned",
    "Octets",
    "IntLimit",
    "UnsignedLimit",
    "Float",
    "UnsignedFloat",
    "UnsignedUnitFloat",
    "SignedUnitFloat",
    "UnsignedFloatScale",
    "SignedFloatScale",
    "String",
    "WString",
    "Int",
    "Vec4",
    "Vec3",
    "UnsignedVector",
    "CompressedVector",
    "SparseCompressedVector",
    "SparseVector",
    "UnitVector",
    "CompressedUnitVector",
    "UnitQuaternion",
    "SparseUnitQuaternion",
    "Time",
    "Transform",
    "Stream",
    "Unsigned64",
    "UnsignedLimit64",
    "Networkable",
};

} // namespace

const uint32_t g_defaultPositionWidths[7] = {1, 3, 5, 7, 9, 11, 14};

const char* bitValueKindName(uint32_t kind)
{
    return kind < 31 ? s_kindNames[kind] : "OOB";
}

// ---- BitStreamBase ---------------------------------------------------------------------------

BitStreamBase::BitStreamBase()
{
    buildUnitVectorGrid();
}

BitStreamBase::~BitStreamBase()
{
    freeTraceTables();
}

void BitStreamBase::allocateTraceTables(bool traced)
{
    freeTraceTables();
    if (traced)
    {
        m_values = new BitTraceEntry[kBitTraceValueCapacity]();
        m_valueCapacity = kBitTraceValueCapacity;
        m_scopes = new BitScopeEntry[kBitTraceScopeCapacity]();
        m_scopeCapacity = kBitTraceScopeCapacity;
    }
}

void BitStreamBase::freeTraceTables()
{
    if (m_values != &m_inlineValue)
        delete[] m_values;
    if (m_scopes != &m_inlineScope)
        delete[] m_scopes;
    m_values = &m_inlineValue;
    m_valueCapacity = 1;
    m_scopes = &m_inlineScope;
    m_scopeCapacity = 1;
}

void BitStreamBase::beginValueTrace(uint32_t flag)
{
    const uint32_t slot = m_valueCount < m_valueCapacity - 1 ? m_valueCount : m_valueCapacity - 1;
    BitTraceEntry& entry = m_values[slot];
    entry.word = (m_buffer.position() & 0xFFFFu) | (flag ? 0x80000000u : 0u);
    entry.flag = flag;
    ++m_valueCount;
    m_valueOpen = 1;
}

void BitStreamBase::endValueTrace()
{
    if (!m_valueOpen)
        return;
    const uint32_t last = m_valueCount - 1;
    BitTraceEntry& entry = m_values[last < m_valueCapacity - 1 ? last : m_valueCapacity - 1];
    const uint32_t length = (m_buffer.position() - (entry.word & 0xFFFFu)) & 0x7FFFu;
    entry.word = (entry.word & 0x8000FFFFu) | (length << 16);
    m_valueOpen = 0;
}

void BitStreamBase::beginScopeTrace(uint32_t flag)
{
    const uint32_t slot = m_scopeCount < m_scopeCapacity - 1 ? m_scopeCount : m_scopeCapacity - 1;
    BitScopeEntry& entry = m_scopes[slot];
    entry.word = (m_buffer.position() & 0xFFFFu) | (flag ? 0x80000000u : 0u);
    entry.valueCount = 0;
    m_scopeValueBegin = m_valueCount;
    ++m_scopeCount;
    m_scopeOpen = 1;
}

void BitStreamBase::endScopeTrace()
{
    if (!m_scopeOpen)
        return;
    const uint32_t last = m_scopeCount - 1;
    BitScopeEntry& entry = m_scopes[last < m_scopeCapacity - 1 ? last : m_scopeCapacity - 1];
    const uint32_t length = (m_buffer.position() - (entry.word & 0xFFFFu)) & 0x7FFFu;
    entry.word = (entry.word & 0x8000FFFFu) | (length << 16);
    entry.valueCount = uint8_t(m_valueCount - m_scopeValueBegin);
    m_scopeOpen = 0;
}

void BitStreamBase::clearTraceTables()
{
    std::memset(m_values, 0, sizeof(BitTraceEntry) * m_valueCapacity);
    std::memset(m_scopes, 0, sizeof(BitScopeEntry) * m_scopeCapacity);
    m_valueCount = 0;
    m_valueOpen = 0;
    m_scopeCount = 0;
    m_scopeOpen = 0;
    m_scopeValueBegin = 0;
}

void BitStreamBase::copyTraceTablesTo(BitStreamBase& other) const
{
    other.m_valueCount = m_valueCount;
    uint32_t n = valueTraceCount();
    if (n > other.m_valueCapacity - 1)
        n = other.m_valueCapacity - 1;
    std::memcpy(other.m_values, m_values, sizeof(BitTraceEntry) * n);

    other.m_scopeCount = m_scopeCount;
    n = scopeTraceCount();
    if (n > other.m_scopeCapacity - 1)
        n = other.m_scopeCapacity - 1;
    std::memcpy(other.m_scopes, m_scopes, sizeof(BitScopeEntry) * n);
}

uint32_t BitStreamBase::valueTraceCount() const
{
    return m_valueCount < m_valueCapacity - 1 ? m_valueCount : m_valueCapacity - 1;
}

uint32_t BitStreamBase::scopeTraceCount() const
{
    return m_scopeCount < m_scopeCapacity - 1 ? m_scopeCount : m_scopeCapacity - 1;
}

BitTraceEntry BitStreamBase::getValueTraceEntry(uint32_t i) const
{
    return i < m_valueCapacity ? m_values[i] : BitTraceEntry{};
}

BitScopeEntry BitStreamBase::getScopeTraceEntry(uint32_t i) const
{
    return i < m_scopeCapacity ? m_scopes[i] : BitScopeEntry{};
}

// ---- BitStream ---------------------------------------------------------------------------------

BitStream::BitStream(bool traced)
    : m_defaultWidths{g_defaultPositionWidths, 7}, m_widths{g_defaultPositionWidths, 7}
{
    BitStreamReader::allocateTraceTables(traced);
    BitStreamWriter::allocateTraceTables(traced);
}

BitStream::~BitStream()
{
    closeTrace();
    BitStreamWriter::m_buffer.flushOnce();
}

BitStreamBase& BitStream::activeHalf()
{
    if (isReading())
        return static_cast<BitStreamReader&>(*this);
    return static_cast<BitStreamWriter&>(*this);
}

void BitStream::setReading(bool reading)
{
    m_mode = (m_mode & ~3u) | (reading ? BitStreamMode_Reading : BitStreamMode_Writing);
}

void BitStream::attachForReading(const void* words, uint32_t bitCount,
                                 BitStreamTimeProvider* provider)
{
    setReading(true);
    setTimeProvider(provider);
    BitStreamReader::m_buffer.attachWords(words, bitCount);
}

void BitStream::attachForWriting(void* bytes, uint32_t byteSize, BitStreamTimeProvider* provider)
{
    setReading(false);
    setTimeProvider(provider);
    BitStreamWriter::m_buffer.attach(bytes, byteSize);
}

void BitStream::seek(uint32_t pos)
{
    if (isReading())
        BitStreamReader::m_buffer.seekRead(pos);
    else
        BitStreamWriter::m_buffer.seekWrite(pos);
}

bool BitStream::skip(uint32_t n)
{
    BitBuffer& buffer = BitStreamReader::m_buffer;
    buffer.skipRead(n);
    return buffer.position() <= buffer.capacity() && !buffer.overflowed();
}

void BitStream::clearTrace()
{
    activeHalf().clearTraceTables();
}

void BitStream::copyTraceToOtherHalf()
{
    if (isReading())
        static_cast<BitStreamReader&>(*this).copyTraceTablesTo(
            static_cast<BitStreamWriter&>(*this));
    else
        static_cast<BitStreamWriter&>(*this).copyTraceTablesTo(
            static_cast<BitStreamReader&>(*this));
}

uint32_t BitStream::valueTraceCount()
{
    return activeHalf().valueTraceCount();
}

uint32_t BitStream::scopeTraceCount()
{
    return activeHalf().scopeTraceCount();
}

BitTraceEntry BitStream::getValueTraceEntry(uint32_t i)
{
    return activeHalf().getValueTraceEntry(i);
}

BitScopeEntry BitStream::getScopeTraceEntry(uint32_t i)
{
    return activeHalf().getScopeTraceEntry(i);
}

void BitStream::setDefaultPositionWidths(const uint32_t* table, uint32_t count)
{
    m_defaultWidths = {table, table ? count : 0};
}

void BitStream::setPositionWidths(const uint32_t* table, uint32_t count)
{
    m_widths = {table, table ? count : 0};
}

BitStreamTimeText BitStream::getTimeText()
{
    BitStreamTimeText result;
    if (!m_timeProvider)
    {
        std::snprintf(result.text, sizeof(result.text), "no time provider");
        return result;
    }
    float t = float(m_timeProvider->currentTime());
    // Truncation to unsigned is only defined for what fits: clamp the rest.
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t >= 4294967040.0f)
        t = 4294967040.0f;
    const uint32_t s = uint32_t(t);
    const float f = t - float(s);
    std::snprintf(result.text, sizeof(result.text), "%02u:%02u.%.2f", s / 60, s % 60, double(f));
    return result;
}

void BitStream::writeTraceText(const char* text, uint64_t length)
{
    if (m_traceFile && length > 0)
        m_traceFile->write(text, length);
}

void BitStream::traceValue(uint32_t kind, uint32_t number, const char* valueText, int64_t position)
{
    if (!m_traceFile)
    {
        m_traceLabel.clear();
        return;
    }
    const uint32_t at = position == -1 ? activeBuffer().position() : uint32_t(position);
    GrowableTextBuffer<128> line;
    for (int32_t i = 0; i < m_traceDepth; ++i)
        line.appendCString("....");
    char number1[16];
    char number2[16];
    std::snprintf(number1, sizeof(number1), "%u", at);
    std::snprintf(number2, sizeof(number2), "%u", number);
    line.appendCString(number1);
    line.appendChar('\t');
    line.appendCString(bitValueKindName(kind));
    line.appendChar('\t');
    line.appendCString(number2);
    line.appendChar('\t');
    const char* text = valueText ? valueText : "";
    if (kind == BitValueKind_String)
        line.appendCString("(\"").appendCString(text).appendCString("\")");
    else
        line.appendChar('(').appendCString(text).appendChar(')');
    line.appendChar('\t');
    line.appendCString(m_traceLabel.c_str());
    line.appendCString("\r\n");
    m_traceLabel.clear();
    writeTraceText(line.c_str(), line.length());
}

void BitStream::traceTime(const char* label)
{
    if (!m_traceFile)
        return;
    GrowableTextBuffer<128> line;
    for (int32_t i = 0; i < m_traceDepth; ++i)
        line.appendCString("....");
    line.appendCString(label ? label : "");
    line.appendCString(" time:");
    line.appendCString(getTimeText().text);
    line.appendCString("\r\n");
    writeTraceText(line.c_str(), line.length());
}

void BitStream::setTraceLabel(const char* text)
{
    m_traceLabel.clear();
    if (text)
        m_traceLabel.appendCString(text);
}

void BitStream::flushTrace()
{
    if (m_traceFile)
        m_traceFile->flush();
}

void setBitTraceFileOpener(BitTraceFileOpener opener)
{
    s_traceFileOpener.store(opener, std::memory_order_release);
}

bool BitStream::openTrace(const char* name, uint32_t connection)
{
    closeTrace();
    GrowableTextBuffer<128> path;
    char number[16];
    std::snprintf(number, sizeof(number), "%u", connection);
    path.appendCString("/temp/");
    path.appendCString(name ? name : "");
    path.appendCString(number);
    path.appendCString(".txt");
    const BitTraceFileOpener opener = s_traceFileOpener.load(std::memory_order_acquire);
    Stream* file = opener ? opener(path.c_str()) : nullptr;
    if (!file)
        return false;
    m_traceFile = file;
    static const char s_header[] = "Bitstream Output. Started for connection#";
    writeTraceText(s_header, sizeof(s_header) - 1);
    writeTraceText(number, std::strlen(number));
    writeTraceText("\r\n", 2);
    flushTrace();
    return true;
}

void BitStream::closeTrace()
{
    if (!m_traceFile)
        return;
    flushTrace();
    delete m_traceFile;
    m_traceFile = nullptr;
}

} // namespace km
