// The bit stream: one object with a reading half (`BitStreamReader`) and a writing half
// (`BitStreamWriter`), each a `BitBuffer` with its trace tables, plus a mode bit saying which
// half is active, the settings the position and time codecs need (reference point, position
// width table, time provider) and an optional trace of what was written or read, in tables and,
// on request, as a text file.
//
// `BitStream` is the one concrete class of the family; both halves reach the same virtual
// operations, so a codec running on either half sees the stream's reference point, widths and
// time provider. Overflow never fails on the spot: callers test the active buffer's sticky flag
// after a message. The trace tables keep counting past their capacity and reuse their last slot.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Stream/BitBuffer.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <cstdint>

namespace km
{

class Stream;

// The current time in seconds for the time codecs and the trace text.
class BitStreamTimeProvider
{
public:
    virtual double currentTime() = 0;
    virtual ~BitStreamTimeProvider() = default;
};

// Opens a trace file for writing at a virtual path; null when the path is a directory or a
// read-only file or cannot be opened. The file system installs its opener when it starts, so
// the stream library traces to files without linking the file system above it.
using BitTraceFileOpener = Stream* (*)(const char* path);
void setBitTraceFileOpener(BitTraceFileOpener opener);

// Value-trace entry: word = start position (bits 0-15), length in bits (16-30), flag (31);
// flag = the flag value that opened it.
struct BitTraceEntry
{
    uint32_t word;
    uint32_t flag;
};
static_assert(sizeof(BitTraceEntry) == 8);

// Scope-trace entry: word as above; valueCount = value entries begun inside the scope (low 8 bits).
struct BitScopeEntry
{
    uint32_t word;
    uint8_t valueCount;
    uint8_t padding[3];
};
static_assert(sizeof(BitScopeEntry) == 8);

constexpr uint32_t kBitTraceValueCapacity = 513;
constexpr uint32_t kBitTraceScopeCapacity = 130;

// Kinds named in trace lines; 31 and above print "OOB".
enum BitValueKind : uint32_t
{
    BitValueKind_Flag,
    BitValueKind_Bool,
    BitValueKind_Unsigned,
    BitValueKind_Octets,
    BitValueKind_IntLimit,
    BitValueKind_UnsignedLimit,
    BitValueKind_Float,
    BitValueKind_UnsignedFloat,
    BitValueKind_UnsignedUnitFloat,
    BitValueKind_SignedUnitFloat,
    BitValueKind_UnsignedFloatScale,
    BitValueKind_SignedFloatScale,
    BitValueKind_String,
    BitValueKind_WString,
    BitValueKind_Int,
    BitValueKind_Vec4,
    BitValueKind_Vec3,
    BitValueKind_UnsignedVector,
    BitValueKind_CompressedVector,
    BitValueKind_SparseCompressedVector,
    BitValueKind_SparseVector,
    BitValueKind_UnitVector,
    BitValueKind_CompressedUnitVector,
    BitValueKind_UnitQuaternion,
    BitValueKind_SparseUnitQuaternion,
    BitValueKind_Time,
    BitValueKind_Transform,
    BitValueKind_Stream,
    BitValueKind_Unsigned64,
    BitValueKind_UnsignedLimit64,
    BitValueKind_Networkable,
    BitValueKind_OOB,
};

const char* bitValueKindName(uint32_t kind);

struct BitPositionWidths
{
    const uint32_t* table;
    uint32_t count;
};

// "MM:SS." followed by the fraction as "%.2f" (65.25 s gives "01:05.0.25").
struct BitStreamTimeText
{
    char text[48];
};

// The default position width table {1, 3, 5, 7, 9, 11, 14}.
extern const uint32_t g_defaultPositionWidths[7];

// What both halves share: the buffer, the trace tables and the stream's virtual operations.
class BitStreamBase
{
public:
    // Builds the unit-vector grid table once per process.
    BitStreamBase();
    BitStreamBase(const BitStreamBase&) = delete;
    BitStreamBase& operator=(const BitStreamBase&) = delete;

    virtual void pushTraceIndent() = 0;
    virtual void popTraceIndent() = 0;
    virtual void setReading(bool reading) = 0;
    virtual void setTimeProvider(BitStreamTimeProvider* provider) = 0;
    virtual BitStreamTimeProvider* getTimeProvider() = 0;
    virtual BitStreamTimeText getTimeText() = 0;
    virtual const char* getValueKindName(uint32_t kind) = 0;
    // One trace line; position -1 stands for the active buffer's position.
    virtual void traceValue(uint32_t kind, uint32_t number, const char* valueText,
                            int64_t position = -1) = 0;
    virtual void flushTrace() = 0;
    virtual bool isTracing() = 0;
    virtual void traceTime(const char* label) = 0;
    virtual void setTraceLabel(const char* text) = 0;
    virtual const char* getTraceLabel() = 0;
    virtual void setDefaultReferencePoint(const Vec3& point) = 0;
    virtual Vec3 getDefaultReferencePoint() = 0;
    virtual void resetReferencePoint() = 0;
    virtual void setReferencePoint(const Vec3& point) = 0;
    virtual Vec3 getReferencePoint() = 0;
    virtual void setDefaultPositionWidths(const uint32_t* table, uint32_t count) = 0;
    virtual BitPositionWidths getDefaultPositionWidths() = 0;
    virtual void resetPositionWidths() = 0;
    virtual void setPositionWidths(const uint32_t* table, uint32_t count) = 0;
    virtual BitPositionWidths getPositionWidths() = 0;
    virtual ~BitStreamBase();

    BitBuffer& buffer() { return m_buffer; }
    const BitBuffer& buffer() const { return m_buffer; }
    bool overflowed() const { return m_buffer.overflowed(); }

    // ---- Trace tables ------------------------------------------------------------------------
    // Begins a value entry at the current position with the given flag.
    void beginValueTrace(uint32_t flag);
    // Stores the open value entry's length.
    void endValueTrace();
    void beginScopeTrace(uint32_t flag);
    void endScopeTrace();
    // Zeroes both tables and their counts.
    void clearTraceTables();
    // Copies this half's tables into another half (count, then what the tables hold).
    void copyTraceTablesTo(BitStreamBase& other) const;
    uint32_t valueTraceCount() const;
    uint32_t scopeTraceCount() const;
    BitTraceEntry getValueTraceEntry(uint32_t i) const;
    BitScopeEntry getScopeTraceEntry(uint32_t i) const;
    uint32_t valueTraceBegun() const { return m_valueCount; }
    uint32_t scopeTraceBegun() const { return m_scopeCount; }

protected:
    void allocateTraceTables(bool traced);
    void freeTraceTables();

    BitBuffer m_buffer;

    BitTraceEntry m_inlineValue = {};
    BitTraceEntry* m_values = &m_inlineValue;
    uint32_t m_valueCapacity = 1;
    uint32_t m_valueCount = 0;
    uint8_t m_valueOpen = 0;

    BitScopeEntry m_inlineScope = {};
    BitScopeEntry* m_scopes = &m_inlineScope;
    uint32_t m_scopeCapacity = 1;
    uint32_t m_scopeCount = 0;
    uint8_t m_scopeOpen = 0;
    uint32_t m_scopeValueBegin = 0;
};

// The reading half: the decoders of every value codec.
class BitStreamReader : public BitStreamBase
{
public:
    // ---- Scalars --------------------------------------------------------------------------
    uint32_t readBits(uint32_t n) { return m_buffer.readBits(n); }
    bool readBool() { return m_buffer.readBits(1) != 0; }
    // The bit in bit 31.
    uint32_t readSignBit() { return m_buffer.readBits(1) << 31; }
    bool readBoolTraced();
    bool readScopeFlag();
    void beginScope();
    void endScope();
    int32_t readSignedBits(uint32_t n);
    int32_t readRangedInt(int32_t min, int32_t max);
    uint32_t readRangedUInt(uint32_t min, uint32_t max);
    uint64_t readBits64(uint32_t n);
    uint64_t readRangedUInt64(uint64_t min, uint64_t max);
    void readBytes(void* dst, uint32_t count) { m_buffer.readBytes(dst, count); }
    // Replaces out's text with the string read (at most 1023 characters).
    void readString(TextBuffer& out);
    void readWideString(WTextBuffer& out);
    bool readBlob16(TextBuffer& out) { return m_buffer.readBlob16(out); }
    bool readString16(TextBuffer& out) { return m_buffer.readString16(out); }
    float readFloat();
    float readFloat31();
    float readUnitFloatBits(uint32_t n);
    float readUnitFloat(uint32_t n) { return readUnitFloatBits(n); }
    float readSignedUnitFloat(uint32_t n);
    float readScaledFloat(uint32_t n, float scale);
    float readSignedScaledFloat(uint32_t n, float scale);
    // Now minus the time stamp read.
    float readTimeAge();

    // ---- Vectors ----------------------------------------------------------------------------
    Vec3 readVec3Raw();
    Vec4 readVec4Raw();
    Vec3 readSparseVec3Raw();
    Vec3 readSignedScaledVec3(uint32_t n, float scale);
    Vec3 readScaledUnitVec3(uint32_t n, float scale);
    Vec3 readVec3InRange(uint32_t n, float lo, float hi);
    Vec3 readSparseScaledVec3(uint32_t n, float scale);
    Vec3 readDirection(uint32_t n);
    Vec3 readUnitVector(uint32_t n);
    Vec3 readPosition(uint32_t precision);
    Vec3 readSparsePosition(uint32_t precision);
    Vec3 readQuantisedPosition(const Vec3& reference, uint32_t precision);
    Vec3 readPositionInFrame(const Vec3& reference, uint32_t precision);

    // ---- Rotations and transforms -------------------------------------------------------------
    Quat readQuatCompressed(uint32_t n);
    Quat readQuat(uint32_t n);
    Quat readQuatAdaptive(uint32_t n);
    Quat readQuatDelta(const Quat& reference, uint32_t n);
    LinearTransform readTransform(uint32_t n);
    LinearTransform readScaledTransform(uint32_t translationBits, float scale, uint32_t n);

private:
    // The short form's three present-or-absent components, each k x scale.
    void readShortComponents(uint32_t n, float scale, float* out);
    Quat finishQuat(uint32_t sign, float x, float y, float z);
};

// The writing half: the encoders of every value codec.
class BitStreamWriter : public BitStreamBase
{
public:
    // ---- Scalars --------------------------------------------------------------------------
    void writeBits(uint32_t value, uint32_t n) { m_buffer.writeBits(value, n); }
    void writeBitsFast(uint32_t value, uint32_t n) { m_buffer.writeBits(value, n); }
    void writeBool(uint32_t value) { m_buffer.writeBits(value & 1, 1); }
    // Bit 31 of value.
    void writeSignBit(uint32_t value) { m_buffer.writeBits(value >> 31, 1); }
    bool writeBoolTraced(bool value);
    bool writeScopeFlag(bool value);
    void beginScope();
    void endScope();
    void writeRangedInt(int32_t value, int32_t min, int32_t max);
    void writeRangedUInt(uint32_t value, uint32_t min, uint32_t max);
    void writeBits64(uint64_t value, uint32_t n);
    void writeRangedUInt64(uint64_t value, uint64_t min, uint64_t max);
    void writeBytes(const void* src, uint32_t count) { m_buffer.writeBytes(src, count); }
    // At most 1023 characters are sent.
    void writeString(const char* text, uint32_t length);
    void writeWideString(const char16_t* text, uint32_t count);
    void writeBlob16(const void* bytes, uint32_t count) { m_buffer.writeBlob16(bytes, count); }
    void writeCString16(const char* text) { m_buffer.writeCString16(text); }
    void writeFloat(float value);
    void writeFloat31(float value);
    void writeUnitFloatBits(float value, uint32_t n);
    void writeUnitFloat(float value, uint32_t n) { writeUnitFloatBits(value, n); }
    void writeSignedUnitFloat(float value, uint32_t n);
    void writeClampedUnitFloat(float value, uint32_t n, float scale);
    void writeSignedScaledFloat(float value, uint32_t n, float scale);
    // The time provider's time as a raw float (0 without a provider).
    void writeTime();
    // Moves n bits from another stream's reading buffer.
    void copyBitsFrom(BitStreamReader& source, uint32_t n);
    void flush() { m_buffer.flush(); }

    // ---- Vectors ----------------------------------------------------------------------------
    void writeVec3Raw(const Vec3& v);
    void writeVec4Raw(const Vec4& v);
    void writeSparseVec3Raw(const Vec3& v);
    void writeSignedScaledVec3(const Vec3& v, uint32_t n, float scale);
    void writeScaledUnitVec3(const Vec3& v, uint32_t n, float scale);
    void writeVec3InRange(const Vec3& v, uint32_t n, float lo, float hi);
    void writeSparseScaledVec3(const Vec3& v, uint32_t n, float scale);
    void writeDirection(const Vec3& v, uint32_t n);
    void writeUnitVector(const Vec3& v, uint32_t n);
    void writePosition(const Vec3& p, uint32_t precision);
    void writeSparsePosition(const Vec3& p, uint32_t precision);
    void writeQuantisedPosition(const Vec3& p, const Vec3& reference, uint32_t precision);
    void writePositionInFrame(const Vec3& p, const Vec3& reference, uint32_t precision);

    // ---- Rotations and transforms -------------------------------------------------------------
    void writeQuatCompressed(const Quat& q, uint32_t n);
    void writeQuat(const Quat& q, uint32_t n);
    void writeQuatShort(const Quat& q, uint32_t n);
    void writeQuatAdaptive(const Quat& q, uint32_t n);
    void writeQuatDelta(const Quat& q, const Quat& reference, uint32_t n);
    void writeTransform(const LinearTransform& m, uint32_t n);
    void writeScaledTransform(const LinearTransform& m, uint32_t translationBits, float scale,
                              uint32_t n);
};

enum BitStreamMode : uint32_t
{
    BitStreamMode_Reading = 1,
    BitStreamMode_Writing = 2,
};

class BitStream : public BitStreamReader, public BitStreamWriter
{
public:
    // traced: value tables of 513 entries and scope tables of 130 per half; otherwise the
    // inline entries serve and nothing is allocated.
    explicit BitStream(bool traced = false);
    ~BitStream() override;

    BitStreamReader& reader() { return *this; }
    BitStreamWriter& writer() { return *this; }
    BitBuffer& readBuffer() { return BitStreamReader::m_buffer; }
    BitBuffer& writeBuffer() { return BitStreamWriter::m_buffer; }
    BitBuffer& activeBuffer()
    {
        return (m_mode & BitStreamMode_Reading) ? BitStreamReader::m_buffer
                                                : BitStreamWriter::m_buffer;
    }
    const BitBuffer& activeBuffer() const
    {
        return (m_mode & BitStreamMode_Reading) ? BitStreamReader::m_buffer
                                                : BitStreamWriter::m_buffer;
    }
    BitStreamBase& activeHalf();
    uint32_t mode() const { return m_mode; }
    bool isReading() const { return (m_mode & BitStreamMode_Reading) != 0; }

    void attachForReading(const void* words, uint32_t bitCount,
                          BitStreamTimeProvider* provider = nullptr);
    void attachForWriting(void* bytes, uint32_t byteSize,
                          BitStreamTimeProvider* provider = nullptr);

    void seek(uint32_t pos);
    // Reading: true when the cursor is still in range and not overflowed.
    bool skip(uint32_t n);
    uint32_t bitsRemaining() const { return activeBuffer().bitsLeft(); }
    uint32_t bitPosition() const { return activeBuffer().position(); }
    uint32_t bitSize() const
    {
        return isReading() ? activeBuffer().capacity() : activeBuffer().position();
    }
    uint32_t byteSize() const { return uint32_t((uint64_t(bitSize()) + 7) / 8); }
    uint32_t bitCapacity() const { return activeBuffer().capacity(); }
    bool overflowed() const { return activeBuffer().overflowed(); }

    // Trace tables of the active half.
    void clearTrace();
    void copyTraceToOtherHalf();
    uint32_t valueTraceCount();
    uint32_t scopeTraceCount();
    BitTraceEntry getValueTraceEntry(uint32_t i);
    BitScopeEntry getScopeTraceEntry(uint32_t i);

    // Opens "/temp/" name connection ".txt" through the trace-file opener (the virtual file
    // system's: a new file replacing an old one) and writes its header line; false when the path
    // is a directory or a read-only file or cannot be opened, or no opener is installed (the
    // stream stays untraced).
    bool openTrace(const char* name, uint32_t connection);
    void closeTrace();

    void pushTraceIndent() override { ++m_traceDepth; }
    void popTraceIndent() override { --m_traceDepth; }
    void setReading(bool reading) override;
    void setTimeProvider(BitStreamTimeProvider* provider) override { m_timeProvider = provider; }
    BitStreamTimeProvider* getTimeProvider() override { return m_timeProvider; }
    BitStreamTimeText getTimeText() override;
    const char* getValueKindName(uint32_t kind) override { return bitValueKindName(kind); }
    void traceValue(uint32_t kind, uint32_t number, const char* valueText,
                    int64_t position = -1) override;
    void flushTrace() override;
    bool isTracing() override { return m_traceFile != nullptr; }
    void traceTime(const char* label) override;
    void setTraceLabel(const char* text) override;
    const char* getTraceLabel() override { return m_traceLabel.c_str(); }
    void setDefaultReferencePoint(const Vec3& point) override { m_defaultReference = point; }
    Vec3 getDefaultReferencePoint() override { return m_defaultReference; }
    void resetReferencePoint() override { m_reference = m_defaultReference; }
    void setReferencePoint(const Vec3& point) override { m_reference = point; }
    Vec3 getReferencePoint() override { return m_reference; }
    void setDefaultPositionWidths(const uint32_t* table, uint32_t count) override;
    BitPositionWidths getDefaultPositionWidths() override { return m_defaultWidths; }
    void resetPositionWidths() override
    {
        setPositionWidths(m_defaultWidths.table, m_defaultWidths.count);
    }
    void setPositionWidths(const uint32_t* table, uint32_t count) override;
    BitPositionWidths getPositionWidths() override { return m_widths; }
    int32_t traceDepth() const { return m_traceDepth; }

private:
    void writeTraceText(const char* text, uint64_t length);

    Stream* m_traceFile = nullptr;
    BitStreamTimeProvider* m_timeProvider = nullptr;
    GrowableTextBuffer<64> m_traceLabel;
    Vec3 m_defaultReference = {0, 0, 0, 0};
    Vec3 m_reference = {0, 0, 0, 0};
    BitPositionWidths m_defaultWidths;
    BitPositionWidths m_widths;
    int32_t m_traceDepth = 0;
    uint32_t m_mode = 0;
};

class BitStreamUntraced : public BitStream
{
public:
    BitStreamUntraced() : BitStream(false) {}
};

} // namespace km
