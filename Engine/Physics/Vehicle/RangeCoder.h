// A byte-oriented range coder with 32-bit precision and the symbol distributions it works with,
// for the texture and mesh code's compressed streams. Coder and models are shared through
// atomic intrusive reference counts; each is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

namespace km
{

class IEntropyDataModel
{
public:
    enum Kind : int32_t
    {
        Kind_None = 0,
        Kind_Static = 1,
        Kind_Adaptive = 2,
    };

    virtual Kind kind() const = 0;
    int32_t addRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The last release destroys the model.
    int32_t release();

protected:
    virtual ~IEntropyDataModel() = default;

private:
    std::atomic<int32_t> m_refCount{1};
};

// Fixed probabilities over n symbols in 15-bit fixed point, with a decoder table for n > 16.
class StaticDataModel final : public IEntropyDataModel
{
public:
    static constexpr uint32_t kMinSymbols = 2;
    static constexpr uint32_t kMaxSymbols = 1u << 16;

    // probabilities null: 1/n each. Null for n outside [2, 2^16] or without memory. The caller
    // holds the one reference.
    static StaticDataModel* create(uint32_t n, const double* probabilities = nullptr);
    Kind kind() const override { return Kind_Static; }

    const uint32_t* distribution = nullptr;
    const uint32_t* decoderTable = nullptr; // null for n <= 16
    uint32_t symbolCount = 0;
    uint32_t lastSymbol = 0;
    uint32_t tableSize = 0;
    uint32_t tableShift = 0;

private:
    StaticDataModel() = default;
    ~StaticDataModel() override;
    uint32_t* m_block = nullptr;
};

// Symbol counts that adapt as symbols are coded; the distribution is rebuilt every update cycle.
class AdaptiveDataModel final : public IEntropyDataModel
{
public:
    static constexpr uint32_t kMinSymbols = 2;
    static constexpr uint32_t kMaxSymbols = 1u << 16;

    static AdaptiveDataModel* create(uint32_t n);
    Kind kind() const override { return Kind_Adaptive; }

    // Every count 1 and a fresh distribution.
    void reset();
    // Rebuilds the distribution from the counts (halving them past 2^15) and lengthens the cycle.
    void update();

    uint32_t* distribution = nullptr;
    uint32_t* symbolCounts = nullptr;
    uint32_t* decoderTable = nullptr;
    uint32_t totalCount = 0;
    uint32_t updateCycle = 0;
    uint32_t symbolsUntilUpdate = 0;
    uint32_t symbolCount = 0;
    uint32_t lastSymbol = 0;
    uint32_t tableSize = 0;
    uint32_t tableShift = 0;

private:
    AdaptiveDataModel() = default;
    ~AdaptiveDataModel() override;
    uint32_t* m_block = nullptr;
};

class ArithmeticCodec
{
public:
    enum Mode : int32_t
    {
        Mode_Idle = 0,
        Mode_Encoding = 1,
        Mode_Decoding = 2,
    };

    ArithmeticCodec() = default;
    // Takes a reference on the model.
    ArithmeticCodec(uint8_t* buffer, uint32_t size, IEntropyDataModel* model);
    ~ArithmeticCodec();
    ArithmeticCodec(const ArithmeticCodec&) = delete;
    ArithmeticCodec& operator=(const ArithmeticCodec&) = delete;

    uint8_t* getBuffer(uint32_t* sizeOut) const;
    void setBuffer(uint8_t* buffer, uint32_t size);

    void startEncoder();
    // A bit of probability one half.
    void putBit(bool bit);
    // Flushes; answers the bytes written.
    uint32_t stopEncoder();
    // The code value from the first four bytes, most significant first.
    void startDecoder();
    bool getBit();
    void stopDecoder() { m_mode = Mode_Idle; }

    // Set when a read or write would have left the buffer: reads past the end give 0, writes are
    // dropped.
    bool overflowed() const { return m_overflow; }
    Mode mode() const { return m_mode; }
    uint32_t value() const { return m_value; }
    uint32_t range() const { return m_range; }
    uint32_t cursorOffset() const { return uint32_t(m_cursor - m_buffer); }
    IEntropyDataModel::Kind modelKind() const { return m_modelKind; }

private:
    static constexpr uint32_t kMinRange = 1u << 24;

    void propagateCarry();
    void renormaliseEncoder();
    void renormaliseDecoder();
    void writeByte(uint8_t byte);
    uint8_t readByte(uint32_t offset);

    IEntropyDataModel* m_model = nullptr;
    IEntropyDataModel::Kind m_modelKind = IEntropyDataModel::Kind_None;
    uint8_t* m_buffer = nullptr;
    uint8_t* m_cursor = nullptr;
    uint32_t m_low = 0;
    uint32_t m_value = 0;
    uint32_t m_range = 0;
    uint32_t m_bufferSize = 0;
    Mode m_mode = Mode_Idle;
    bool m_overflow = false;
};

} // namespace km
