#include "Engine/Physics/Vehicle/RangeCoder.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <new>

namespace km
{

namespace
{
// b: the smallest value of at least 3 with 4 x 2^b >= n.
uint32_t tableBits(uint32_t n)
{
    uint32_t b = 3;
    while ((4u << b) < n)
        ++b;
    return b;
}

uint32_t* allocWords(uint32_t n)
{
    return static_cast<uint32_t*>(engineAlloc(size_t(n) * sizeof(uint32_t)));
}

// Entries i + 1 of table up to w take symbol - 1 (the decoder table's lower bounds).
void fillTableTo(uint32_t* table, uint32_t& i, uint32_t w, uint32_t symbol)
{
    while (i < w)
        table[++i] = symbol - 1;
}

void finishTable(uint32_t* table, uint32_t i, uint32_t tableSize, uint32_t lastSymbol)
{
    table[0] = 0;
    while (i <= tableSize)
        table[++i] = lastSymbol;
}
} // namespace

int32_t IEntropyDataModel::release()
{
    const int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---- StaticDataModel
// -----------------------------------------------------------------------------

StaticDataModel* StaticDataModel::create(uint32_t n, const double* probabilities)
{
    if (n < kMinSymbols || n > kMaxSymbols)
        return nullptr;
    auto* model = new (std::nothrow) StaticDataModel();
    if (model == nullptr)
        return nullptr;
    model->symbolCount = n;
    model->lastSymbol = n - 1;
    uint32_t words = n;
    if (n > 16)
    {
        const uint32_t b = tableBits(n);
        model->tableSize = 1u << b;
        model->tableShift = 15 - b;
        words = n + model->tableSize + 2;
    }
    model->m_block = allocWords(words);
    if (model->m_block == nullptr)
    {
        model->release();
        return nullptr;
    }
    uint32_t* distribution = model->m_block;
    uint32_t* table = n > 16 ? model->m_block + n : nullptr;
    double s = 0.0;
    uint32_t i = 0;
    for (uint32_t j = 0; j < n; ++j)
    {
        distribution[j] = uint32_t(int64_t(s * double(1u << 15)));
        s += probabilities != nullptr ? probabilities[j] : 1.0 / double(n);
        if (table != nullptr)
            fillTableTo(table, i, distribution[j] >> model->tableShift, j);
    }
    if (table != nullptr)
        finishTable(table, i, model->tableSize, n - 1);
    model->distribution = distribution;
    model->decoderTable = table;
    return model;
}

StaticDataModel::~StaticDataModel()
{
    if (m_block != nullptr)
        generalHeapFree(m_block);
}

// ---- AdaptiveDataModel
// ---------------------------------------------------------------------------

AdaptiveDataModel* AdaptiveDataModel::create(uint32_t n)
{
    if (n < kMinSymbols || n > kMaxSymbols)
        return nullptr;
    auto* model = new (std::nothrow) AdaptiveDataModel();
    if (model == nullptr)
        return nullptr;
    model->symbolCount = n;
    model->lastSymbol = n - 1;
    uint32_t words = 2 * n;
    if (n > 16)
    {
        const uint32_t b = tableBits(n);
        model->tableSize = 1u << b;
        model->tableShift = 15 - b;
        words += model->tableSize + 2;
    }
    model->m_block = allocWords(words);
    if (model->m_block == nullptr)
    {
        model->release();
        return nullptr;
    }
    model->distribution = model->m_block;
    model->symbolCounts = model->m_block + n;
    model->decoderTable = n > 16 ? model->m_block + 2 * n : nullptr;
    model->reset();
    return model;
}

AdaptiveDataModel::~AdaptiveDataModel()
{
    if (m_block != nullptr)
        generalHeapFree(m_block);
}

void AdaptiveDataModel::reset()
{
    totalCount = 0;
    updateCycle = symbolCount;
    for (uint32_t k = 0; k < symbolCount; ++k)
        symbolCounts[k] = 1;
    update();
}

void AdaptiveDataModel::update()
{
    totalCount += updateCycle;
    if (totalCount > (1u << 15))
    {
        totalCount = 0;
        for (uint32_t k = 0; k < symbolCount; ++k)
        {
            symbolCounts[k] = (symbolCounts[k] + 1) >> 1;
            totalCount += symbolCounts[k];
        }
    }
    const uint32_t scale = 0x80000000u / totalCount;
    uint32_t sum = 0, i = 0;
    for (uint32_t k = 0; k < symbolCount; ++k)
    {
        distribution[k] = uint32_t((uint64_t(scale) * sum) >> 16);
        if (decoderTable != nullptr)
            fillTableTo(decoderTable, i, distribution[k] >> tableShift, k);
        sum += symbolCounts[k];
    }
    if (decoderTable != nullptr)
        finishTable(decoderTable, i, tableSize, lastSymbol);
    updateCycle = (5 * updateCycle) >> 2;
    const uint32_t maxCycle = (symbolCount + 6) << 3;
    if (updateCycle > maxCycle)
        updateCycle = maxCycle;
    symbolsUntilUpdate = updateCycle;
}

// ---- ArithmeticCodec
// -----------------------------------------------------------------------------

ArithmeticCodec::ArithmeticCodec(uint8_t* buffer, uint32_t size, IEntropyDataModel* model)
    : m_model(model), m_buffer(buffer), m_cursor(buffer), m_bufferSize(size)
{
    if (model != nullptr)
    {
        model->addRef();
        m_modelKind = model->kind();
    }
}

ArithmeticCodec::~ArithmeticCodec()
{
    if (m_model != nullptr)
        m_model->release();
}

uint8_t* ArithmeticCodec::getBuffer(uint32_t* sizeOut) const
{
    if (sizeOut != nullptr)
        *sizeOut = m_bufferSize;
    return m_buffer;
}

void ArithmeticCodec::setBuffer(uint8_t* buffer, uint32_t size)
{
    m_buffer = m_cursor = buffer;
    m_bufferSize = size;
}

void ArithmeticCodec::writeByte(uint8_t byte)
{
    // Past the end the byte is dropped and the cursor stays.
    if (m_buffer != nullptr && m_cursor < m_buffer + m_bufferSize)
        *m_cursor++ = byte;
    else
        m_overflow = true;
}

uint8_t ArithmeticCodec::readByte(uint32_t offset)
{
    if (m_buffer != nullptr && offset < m_bufferSize)
        return m_buffer[offset];
    m_overflow = true;
    return 0;
}

void ArithmeticCodec::startEncoder()
{
    m_mode = Mode_Encoding;
    m_low = 0;
    m_range = 0xffffffffu;
    m_cursor = m_buffer;
    m_overflow = false;
}

void ArithmeticCodec::propagateCarry()
{
    uint8_t* p = m_cursor;
    while (p > m_buffer)
    {
        --p;
        if (*p != 0xff)
        {
            ++*p;
            return;
        }
        *p = 0;
    }
}

void ArithmeticCodec::renormaliseEncoder()
{
    do
    {
        writeByte(uint8_t(m_low >> 24));
        m_low <<= 8;
        m_range <<= 8;
    } while (m_range < kMinRange);
}

void ArithmeticCodec::putBit(bool bit)
{
    m_range >>= 1;
    if (bit)
    {
        const uint32_t before = m_low;
        m_low += m_range;
        if (before > m_low)
            propagateCarry();
    }
    if (m_range < kMinRange)
        renormaliseEncoder();
}

uint32_t ArithmeticCodec::stopEncoder()
{
    m_mode = Mode_Idle;
    const uint32_t before = m_low;
    if (m_range > 0x2000000u)
    {
        m_low += 0x1000000u;
        m_range = 0x800000u;
    }
    else
    {
        m_low += 0x800000u;
        m_range = 0x8000u;
    }
    if (before > m_low)
        propagateCarry();
    renormaliseEncoder();
    return uint32_t(m_cursor - m_buffer);
}

void ArithmeticCodec::startDecoder()
{
    m_mode = Mode_Decoding;
    m_range = 0xffffffffu;
    m_overflow = false;
    m_value = 0;
    for (uint32_t i = 0; i < 4; ++i)
        m_value = (m_value << 8) | readByte(i);
    m_cursor = m_buffer != nullptr ? m_buffer + (m_bufferSize < 3 ? m_bufferSize : 3) : nullptr;
}

void ArithmeticCodec::renormaliseDecoder()
{
    do
    {
        if (m_buffer != nullptr && m_cursor < m_buffer + m_bufferSize)
            ++m_cursor;
        m_value = (m_value << 8) | readByte(cursorOffset());
        m_range <<= 8;
    } while (m_range < kMinRange);
}

bool ArithmeticCodec::getBit()
{
    m_range >>= 1;
    const bool bit = m_value >= m_range;
    if (bit)
        m_value -= m_range;
    if (m_range < kMinRange)
        renormaliseDecoder();
    return bit;
}

} // namespace km
