// The binary partition reader: objects, fields and references of a sample file in either byte
// order and any chunking, stored-field matching, and refusal of malformed files.
#include "Engine/Core/Partition/BinaryPartitionReader.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/tests/BinaryPartitionFile.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace km
{
namespace
{

class BinaryReaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TypeInfo::initializeAll();
        if (!BinTestNode::s_typeInfo.getDefaultInstance())
            ClassInfo::makeDefaultInstances(&BinTestNode::s_typeInfo);
    }
    void SetUp() override
    {
        m_database = m_manager.findOrCreateDatabase(&g_defaultAllocator, nullptr, false, 0);
        ASSERT_NE(m_database, nullptr);
    }
    DatabasePartition* newPartition(const char* name)
    {
        return m_database->createPartition(name, nullptr, false, false);
    }
    // Feeds the file in chunks of the given size (0: one chunk) through a 16-byte aligned
    // buffer reused for every chunk, as the stream loader does.
    bool load(DatabasePartition* partition, const std::vector<uint8_t>& file, size_t chunk,
              std::string* snapshot = nullptr)
    {
        BinaryPartitionReader reader(m_database, partition);
        if (chunk == 0)
            chunk = file.size();
        std::vector<uint8_t> buffer(chunk + 16);
        for (size_t at = 0; at < file.size(); at += chunk)
        {
            const size_t n = std::min(chunk, file.size() - at);
            std::memcpy(buffer.data(), file.data() + at, n);
            reader.feed(buffer.data(), uint32_t(n));
            std::memset(buffer.data(), 0xEE, buffer.size()); // the chunk is gone
        }
        const uint8_t* block = reader.block();
        const bool ok = reader.finish();
        if (ok && snapshot && partition)
            *snapshot = describe(partition, block);
        return ok;
    }
    static std::string describe(DatabasePartition* partition, const uint8_t* block)
    {
        std::ostringstream out;
        for (DataContainer* object : partition->instances())
        {
            auto* node = static_cast<BinTestNode*>(object);
            out << (reinterpret_cast<const uint8_t*>(object) - block) << ':' << node->m_count << ','
                << node->m_speed << ',' << node->m_on << ',' << node->m_mass << ','
                << node->m_range.m_min << ',' << node->m_range.m_max << ',' << node->m_id << ','
                << node->m_tag.data1 << ',' << node->m_tag.data2 << ',' << int(node->m_tag.data4[7])
                << ',' << node->m_kept << ','
                << (node->m_next.get()
                        ? reinterpret_cast<const uint8_t*>(node->m_next.get()) - block
                        : -1)
                << ';';
        }
        return out.str();
    }

    DatabaseManager m_manager{nullptr, nullptr, nullptr, 1, true};
    Database* m_database = nullptr;
};

TEST_F(BinaryReaderTest, BuildsObjectsFieldsReferencesAndPrimary)
{
    DatabasePartition* partition = newPartition("bin");
    BinaryPartitionReader reader(m_database, partition);
    const std::vector<uint8_t> file = writeBinaryPartition({});
    ASSERT_TRUE(reader.feed(file.data(), uint32_t(file.size())));
    ASSERT_EQ(reader.state(), uint32_t(BinaryPartitionReader::State_Done));
    EXPECT_FALSE(reader.swapped());
    // Arrays: a count word before the elements, an empty array still placed in the block.
    const uint8_t* block = reader.block();
    const auto* numbers = static_cast<const uint32_t*>(reader.arrayAt(0));
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers[-1], 3u);
    EXPECT_EQ(numbers[0], 7u);
    EXPECT_EQ(numbers[2], 9u);
    const auto* empty = static_cast<const uint8_t*>(reader.arrayAt(1));
    uint32_t emptyCount = 1;
    std::memcpy(&emptyCount, empty - 4, 4);
    EXPECT_EQ(emptyCount, 0u);
    EXPECT_GT(empty, block);
    const auto* texts = static_cast<const char* const*>(reader.arrayAt(2));
    EXPECT_STREQ(texts[0], "alpha");
    EXPECT_STREQ(texts[1], "beta");
    EXPECT_STREQ(reader.typeNameForHash(fieldNameHash("Speed")), "Speed");
    EXPECT_EQ(reader.typeNameForHash(fieldNameHash("Nothing")), nullptr);
    ASSERT_TRUE(reader.finish());

    // The partition takes the file's GUID and the objects in file order.
    EXPECT_EQ(partition->guid(), binTestGuid(100));
    EXPECT_EQ(m_database->findPartitionByGuid(binTestGuid(100), false), partition);
    ASSERT_EQ(partition->instances().size(), 4u);
    auto* a = static_cast<BinTestNode*>(partition->instances()[0]);
    auto* b = static_cast<BinTestNode*>(partition->instances()[1]);
    auto* c = static_cast<BinTestNode*>(partition->instances()[2]);
    auto* d = static_cast<BinTestLeaf*>(partition->instances()[3]);
    EXPECT_EQ(a->getType(), &BinTestNode::s_typeInfo);
    EXPECT_EQ(d->getType(), &BinTestLeaf::s_typeInfo);
    EXPECT_EQ(a->getFlags() & 0x3100, 0x3100);
    EXPECT_EQ(c->getFlags() & 0x3100, 0x2000);
    EXPECT_EQ(*a->getInstanceGuid(), binTestGuid(1));
    EXPECT_EQ(c->getInstanceGuid(), nullptr);
    EXPECT_EQ(partition->findInstanceByGuid(binTestGuid(4)), d);

    EXPECT_EQ(b->m_count, 11);
    EXPECT_FLOAT_EQ(b->m_speed, 3.0f);
    EXPECT_TRUE(b->m_on);
    EXPECT_DOUBLE_EQ(b->m_mass, 0.25);
    EXPECT_FLOAT_EQ(b->m_range.m_min, -1.0f);
    EXPECT_FLOAT_EQ(b->m_range.m_max, 1.5f);
    EXPECT_EQ(b->m_id, 0x0102030405060709ull);
    EXPECT_EQ(b->m_tag, binTestGuid(51));
    EXPECT_EQ(b->m_kept, 99); // not stored: the default
    // Inherited fields through "$", then the leaf's own.
    EXPECT_EQ(d->m_count, 13);
    EXPECT_EQ(d->m_level, 77);

    // References: k is the k-th object, 0 is null, a missing import waits with bit 0 set.
    EXPECT_EQ(a->m_next.get(), b);
    EXPECT_EQ(b->m_next.get(), d);
    EXPECT_EQ(c->m_next.get(), nullptr);
    EXPECT_EQ(d->m_next.get(), a);
    EXPECT_EQ(b->m_other.get(), c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a->m_other.get()) & 1, 1u);
    EXPECT_EQ(m_database->waitingFieldCount(), 1u);

    // The primary instance is the exported object with the header's GUID.
    EXPECT_EQ(partition->primaryInstance(), b);
    EXPECT_TRUE(b->hasFlag(kInstanceFlagPrimary));
}

TEST_F(BinaryReaderTest, ImportsFindLoadedInstancesAndBindLater)
{
    BinFileOptions first;
    first.partitionGuid = binTestGuid(200);
    first.other[0] = 0;
    ASSERT_TRUE(load(newPartition("first"), writeBinaryPartition(first), 0));
    DataContainer* target = m_database->findPartitionByGuid(binTestGuid(200), false)
                                ->findInstanceByGuid(binTestGuid(2));
    ASSERT_NE(target, nullptr);

    BinFileOptions second;
    second.partitionGuid = binTestGuid(300);
    second.imports = {{binTestGuid(200), binTestGuid(2)}, {binTestGuid(400), binTestGuid(1)}};
    second.other[0] = int32_t(0x80000000u); // import 0: loaded
    second.other[2] = int32_t(0x80000001u); // import 1: not loaded
    DatabasePartition* partition = newPartition("second");
    ASSERT_TRUE(load(partition, writeBinaryPartition(second), 0));
    EXPECT_EQ(static_cast<BinTestNode*>(partition->instances()[0])->m_other.get(), target);
    auto* waiting = static_cast<BinTestNode*>(partition->instances()[2]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(waiting->m_other.get()) & 1, 1u);
    EXPECT_EQ(m_database->waitingFieldCount(), 1u);

    BinFileOptions third;
    third.partitionGuid = binTestGuid(400);
    third.other[0] = 0;
    DatabasePartition* arriving = newPartition("third");
    ASSERT_TRUE(load(arriving, writeBinaryPartition(third), 0));
    EXPECT_EQ(m_database->waitingFieldCount(), 1u);
    EXPECT_EQ(arriving->guid(), binTestGuid(400));
    m_database->bindDeferredReferences(arriving);
    EXPECT_EQ(waiting->m_other.get(), arriving->findInstanceByGuid(binTestGuid(1)));
}

TEST_F(BinaryReaderTest, AnyChunkingAndEitherByteOrderGiveTheSameObjects)
{
    std::string expected;
    ASSERT_TRUE(load(newPartition("whole"), writeBinaryPartition({}), 0, &expected));
    EXPECT_FALSE(expected.empty());
    int n = 0;
    for (bool big : {false, true})
        for (size_t chunk : {size_t(0), size_t(1), size_t(7), size_t(79), size_t(80), size_t(81),
                             size_t(200), size_t(4096)})
        {
            SCOPED_TRACE(testing::Message() << "big " << big << " chunk " << chunk);
            BinFileOptions options;
            options.big = big;
            options.partitionGuid = binTestGuid(500 + n++);
            std::string got;
            ASSERT_TRUE(load(newPartition(("p" + std::to_string(n)).c_str()),
                             writeBinaryPartition(options), chunk, &got));
            EXPECT_EQ(got, expected);
        }
}

TEST_F(BinaryReaderTest, MatchesStoredFieldsCyclically)
{
    const RuntimeFieldEntry runtime[] = {{0, 1}, {8, 2}, {16, 3}, {24, 2}};
    struct Case
    {
        std::vector<uint32_t> hashes;
        std::vector<uint32_t> slots;
        uint32_t runtimeCount;
    } cases[] = {
        {{1, 2, 3}, {0, 8, 16}, 4},
        {{3, 2, 1}, {16, 24, 0}, 4}, // reversed: all found
        {{1, 9, 3}, {0, kUnmappedField, 16}, 4},
        {{2, 2}, {8, 24}, 4}, // equal hashes take the next ones in cyclic order
        {{1, 2}, {kUnmappedField, kUnmappedField}, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<BinaryFieldDescriptor> fields(c.hashes.size());
        for (size_t i = 0; i < fields.size(); ++i)
            fields[i] = {c.hashes[i], 0, 0, 0, 0};
        matchStoredFields(fields.data(), uint32_t(fields.size()), runtime, c.runtimeCount);
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fields[i].mappingSlot, c.slots[i]) << i;
    }
}

// Patches a 32-bit word of a native-order file.
void poke(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
    std::memcpy(file.data() + at, &value, 4);
}

TEST_F(BinaryReaderTest, MalformedFilesFailAndLeaveNoInstances)
{
    const std::vector<uint8_t> good = writeBinaryPartition({});
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"bad magic", [](auto& f) { poke(f, 0, 0x12345678u); }},
        {"truncated", [](auto& f) { f.pop_back(); }},
        {"header only", [](auto& f) { f.resize(50); }},
        {"meta size below header", [](auto& f) { poke(f, 4, 40); }},
        {"meta size past file", [](auto& f) { poke(f, 4, 0x7FFFFFFF); }},
        {"import count", [](auto& f) { poke(f, 12, 1000); }},
        {"field count", [](auto& f) { poke(f, 28, 0x10000000u); }},
        {"string table past payload", [](auto& f) { poke(f, 36, 0x7FFFFFF0u); }},
        {"array offset", [](auto& f) { poke(f, 44, 0x7FFFFFF0u); }},
        {"reference index",
         [](auto& f)
         {
             BinFileOptions o;
             o.next[0] = 9;
             f = writeBinaryPartition(o);
         }},
        {"import index",
         [](auto& f)
         {
             BinFileOptions o;
             o.next[1] = int32_t(0x80000005u);
             f = writeBinaryPartition(o);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = good;
        c.change(file);
        for (size_t chunk : {size_t(0), size_t(13)})
        {
            DatabasePartition* partition = m_database->createPartition(
                (std::string(c.what) + std::to_string(chunk)).c_str(), nullptr, false, false);
            EXPECT_FALSE(load(partition, file, chunk));
            EXPECT_EQ(partition->instances().size(), 0u);
            EXPECT_EQ(partition->primaryInstance(), nullptr);
        }
    }
    EXPECT_EQ(m_database->waitingFieldCount(), 0u);
}

TEST_F(BinaryReaderTest, ClassesWhoseDefaultObjectsOwnMemoryAreRefused)
{
    struct Case
    {
        const char* nodeClass;
        bool loads;
    } cases[] = {
        {"BinTestTexts", true},           {"BinTestOwnedText", false},
        {"BinTestOwnedArray", false},     {"BinTestOwnedCaption", false},
        {"BinTestOwnedReference", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.nodeClass);
        BinFileOptions options;
        options.nodeClass = c.nodeClass;
        const std::vector<uint8_t> file = writeBinaryPartition(options);
        for (size_t chunk : {size_t(0), size_t(7)})
        {
            DatabasePartition* partition =
                newPartition((std::string("owned ") + c.nodeClass + std::to_string(chunk)).c_str());
            EXPECT_EQ(load(partition, file, chunk), c.loads);
            if (!c.loads)
            {
                EXPECT_EQ(partition->instances().size(), 0u);
                continue;
            }
            ASSERT_EQ(partition->instances().size(), 4u);
            auto* node = static_cast<BinTestTexts*>(partition->instances()[1]);
            EXPECT_EQ(node->getType()->getName(), std::string("BinTestTexts"));
            EXPECT_EQ(*node->getInstanceGuid(), binTestGuid(2));
            EXPECT_TRUE(node->m_label.empty());
            EXPECT_TRUE(node->m_values.empty());
        }
    }
}

TEST_F(BinaryReaderTest, TextAndArrayFieldsAreFilledIntoTheirOwnStorage)
{
    for (bool big : {false, true})
        for (size_t chunk : {size_t(0), size_t(5)})
        {
            SCOPED_TRACE(std::to_string(big) + " " + std::to_string(chunk));
            BinFileOptions options;
            options.big = big;
            options.texts = true;
            DatabasePartition* partition = newPartition(
                ("texts " + std::to_string(big) + " " + std::to_string(chunk)).c_str());
            ASSERT_TRUE(load(partition, writeBinaryPartition(options), chunk));
            ASSERT_EQ(partition->instances().size(), 5u);
            auto* b = static_cast<BinTestNode*>(partition->instances()[1]);
            auto* d = static_cast<BinTestNode*>(partition->instances()[3]);
            auto* e = static_cast<BinTestTexts*>(partition->instances()[4]);
            ASSERT_EQ(e->getType(), &BinTestTexts::s_typeInfo);
            EXPECT_EQ(*e->getInstanceGuid(), binTestGuid(5));
            // The inherited part and the own fields.
            EXPECT_EQ(e->m_count, 14);
            EXPECT_EQ(e->m_next.get(), partition->instances()[0]);
            EXPECT_STREQ(e->m_name.c_str(), "beta");
            EXPECT_FALSE(e->m_name.usesSharedEmpty());
            EXPECT_STREQ(e->m_caption.m_text.c_str(), "alpha");
            EXPECT_EQ(e->m_caption.m_size, 42);
            EXPECT_TRUE(e->m_label.empty()); // engine Strings are not stored
            ASSERT_EQ(e->m_values.size(), 3u);
            EXPECT_EQ(e->m_values[0], 7u);
            EXPECT_EQ(e->m_values[2], 9u);
            ASSERT_EQ(e->m_names.size(), 2u);
            EXPECT_STREQ(e->m_names[0].c_str(), "alpha");
            EXPECT_STREQ(e->m_names[1].c_str(), "beta");
            ASSERT_EQ(e->m_ranges.size(), 2u);
            EXPECT_FLOAT_EQ(e->m_ranges[0].m_min, 1.5f);
            EXPECT_FLOAT_EQ(e->m_ranges[1].m_max, 4.0f);
            ASSERT_EQ(e->m_links.size(), 3u);
            EXPECT_EQ(e->m_links[0], b);
            EXPECT_EQ(e->m_links[1], nullptr);
            EXPECT_EQ(e->m_links[2], d);
            ASSERT_EQ(e->m_labels.size(), 1u);
            EXPECT_STREQ(e->m_labels[0].m_text.c_str(), "beta");
            EXPECT_EQ(e->m_labels[0].m_size, 7);
            // None of the storage lies in the partition's block.
            const uint8_t* block = reinterpret_cast<const uint8_t*>(partition->instances()[0]);
            for (const void* p : {static_cast<const void*>(e->m_name.c_str()),
                                  static_cast<const void*>(e->m_values.data()),
                                  static_cast<const void*>(e->m_names[0].c_str())})
                EXPECT_FALSE(p >= block && p < reinterpret_cast<const uint8_t*>(e) + sizeof *e);
        }
}

TEST_F(BinaryReaderTest, TextOffsetOrArrayIndexOutOfRangeIsRefused)
{
    for (int which : {0, 1})
    {
        BinFileOptions options;
        options.texts = true;
        if (which == 0)
            options.nameOffset = 11; // the string table's size
        else
            options.valuesIndex = 6; // the array count
        DatabasePartition* partition = newPartition(which ? "bad array" : "bad text");
        EXPECT_FALSE(load(partition, writeBinaryPartition(options), 0));
        EXPECT_EQ(partition->instances().size(), 0u);
    }
}

TEST_F(BinaryReaderTest, InheritedPartCycleSharedFieldsAndFieldPastRecordAreRefused)
{
    // The leaf's "$" names the leaf itself: an endless inherited chain.
    std::vector<uint8_t> cycle = writeBinaryPartition({});
    std::vector<uint8_t> pastRecord = cycle;
    uint32_t typeStrings;
    std::memcpy(&typeStrings, cycle.data() + 32, 4);
    const size_t fieldsAt = 80 + 32 + typeStrings; // one import
    // Field 10 ("$") type index 0 -> 1; the leaf descriptor maps to the leaf class, which is
    // kind of itself, so the reader must stop on depth.
    uint16_t self = 1;
    std::memcpy(cycle.data() + fieldsAt + 10 * 16 + 6, &self, 2);
    EXPECT_FALSE(load(newPartition("cycle"), cycle, 0));
    // The value type's descriptor claims the node's field descriptors: the node's fields would
    // be written at the value type's offsets.
    std::vector<uint8_t> shared = writeBinaryPartition({});
    poke(shared, fieldsAt + 16 * 16 + 2 * 16 + 4, 0);
    EXPECT_FALSE(load(newPartition("shared"), shared, 0));
    // Field 1 ("Count") at offset 60 of a 61-byte record.
    poke(pastRecord, fieldsAt + 1 * 16 + 8, 60);
    EXPECT_FALSE(load(newPartition("past"), pastRecord, 0));
}

TEST_F(BinaryReaderTest, AnUnmatchedPrimaryGuidLeavesThePrimaryAsItWas)
{
    DatabasePartition* partition = newPartition("kept");
    DataContainer* earlier =
        DataContainer::s_typeInfo.createInstance(false, true, nullptr, nullptr);
    partition->addInstance(earlier);
    partition->setPrimaryInstance(earlier);
    BinFileOptions options;
    options.primaryGuid = binTestGuid(77);
    ASSERT_TRUE(load(partition, writeBinaryPartition(options), 0));
    EXPECT_EQ(partition->primaryInstance(), earlier);
    EXPECT_EQ(partition->instances().size(), 5u);
}

TEST_F(BinaryReaderTest, WithoutPartitionObjectsAreBuiltAndFreed)
{
    std::vector<uint8_t> file = writeBinaryPartition({});
    EXPECT_TRUE(load(nullptr, file, 0));
    EXPECT_TRUE(load(nullptr, file, 100));
    EXPECT_EQ(m_database->waitingFieldCount(), 0u);
}

// Writes the fuzz target's seeds when asked (KM_WRITE_SEEDS set).
TEST_F(BinaryReaderTest, SeedCorpusFilesLoad)
{
#ifdef KM_FUZZ_CORPUS_DIR
    const std::string dir = std::string(KM_FUZZ_CORPUS_DIR) + "/BinaryPartitionReaderFuzz/";
    if (std::getenv("KM_WRITE_SEEDS"))
        for (int kind : {0, 1, 2})
        {
            BinFileOptions o;
            o.big = kind == 1;
            o.texts = kind == 2;
            const std::vector<uint8_t> file = writeBinaryPartition(o);
            const char* names[] = {"sample_little", "sample_big", "sample_texts"};
            std::ofstream out(dir + names[kind], std::ios::binary);
            // Byte 0 of a seed picks the chunk size.
            out.put(char(kind == 1 ? 37 : kind == 2 ? 11 : 0));
            out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        }
    for (const char* name : {"sample_big", "sample_little", "sample_texts"})
    {
        std::ifstream in(dir + name, std::ios::binary);
        ASSERT_TRUE(in.good()) << name;
        std::vector<uint8_t> seed((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        ASSERT_GT(seed.size(), 1u);
        std::vector<uint8_t> file(seed.begin() + 1, seed.end());
        EXPECT_TRUE(load(newPartition(name), file, seed[0]));
    }
#endif
}

} // namespace
} // namespace km

namespace km
{

namespace
{

// A memory stream that records the size of every read.
class CountingStream final : public MemoryInBuffer
{
public:
    CountingStream(const std::vector<uint8_t>& bytes)
        : MemoryInBuffer(bytes.data(), bytes.size(), "counting")
    {
    }
    int readBytes(void* buffer, uint64_t count) override
    {
        reads.push_back(count);
        return MemoryInBuffer::readBytes(buffer, count);
    }
    std::vector<uint64_t> reads;
};

} // namespace

TEST_F(BinaryReaderTest, StreamLoadsFeedChunksAndReuseLoadedPartitions)
{
    BinFileOptions options;
    options.extraNodes = 3000; // well past one chunk
    const std::vector<uint8_t> file = writeBinaryPartition(options);
    ASSERT_GT(file.size(), size_t(Database::kLoadChunkSize) + 1);
    CountingStream stream(file);
    DatabasePartition* partition = nullptr;
    ASSERT_TRUE(m_database->loadPartitionLocked("Big", stream, false, true, &partition));
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(partition->instances().size(), 4u + 3000u);
    ASSERT_EQ(stream.reads.size(), (file.size() + 65535) / 65536);
    for (size_t i = 0; i + 1 < stream.reads.size(); ++i)
        EXPECT_EQ(stream.reads[i], 65536u);
    EXPECT_EQ(stream.reads.back(), file.size() % 65536 ? file.size() % 65536 : 65536u);
    EXPECT_EQ(partition->flags() & DatabasePartition::Flag_NotLoadedYet, 0u);

    // Loaded already: handed out without reading; the recently loaded list holds it once.
    CountingStream again(file);
    DatabasePartition* second = nullptr;
    ASSERT_TRUE(m_database->loadPartitionLocked("big", again, false, true, &second));
    EXPECT_EQ(second, partition);
    EXPECT_TRUE(again.reads.empty());
    Array<DatabasePartition*> recent;
    m_database->takeRecentlyLoaded(recent);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0], partition);
}

TEST_F(BinaryReaderTest, AForcedBinaryReloadReplacesTheInstances)
{
    const std::vector<uint8_t> file = writeBinaryPartition({});
    MemoryInBuffer first(file.data(), file.size(), "first");
    DatabasePartition* partition = nullptr;
    ASSERT_TRUE(m_database->loadPartitionLocked("Cars", first, false, true, &partition));
    ASSERT_EQ(partition->instances().size(), 4u);
    MemoryInBuffer second(file.data(), file.size(), "second");
    DatabasePartition* again = nullptr;
    ASSERT_TRUE(m_database->loadPartitionLocked("Cars", second, true, true, &again));
    EXPECT_EQ(again, partition);
    // Not doubled, and every listed instance lives in the new block (the old block is gone:
    // under the address sanitizer a stale instance would be caught here).
    ASSERT_EQ(partition->instances().size(), 4u);
    for (DataContainer* instance : partition->instances())
    {
        EXPECT_TRUE(instance->getType()->isKindOf(&BinTestNode::s_typeInfo));
        if (const Guid* guid = instance->getInstanceGuid()) // internal objects have none
        {
            EXPECT_EQ(partition->findInstanceByGuid(*guid), instance);
        }
    }
    EXPECT_EQ(partition->findInstanceByGuid(binTestGuid(1)), partition->instances()[0]);
}

TEST_F(BinaryReaderTest, AFailedStreamLoadLeavesNoPartition)
{
    std::vector<uint8_t> file = writeBinaryPartition({});
    file.resize(file.size() / 2); // cut short
    MemoryInBuffer stream(file.data(), file.size(), "short");
    DatabasePartition* partition = nullptr;
    EXPECT_FALSE(m_database->loadPartitionLocked("Short", stream, false, true, &partition));
    EXPECT_EQ(partition, nullptr);
    EXPECT_EQ(m_database->findPartitionByName("Short"), nullptr);
    EXPECT_TRUE(m_database->hasFailed("Short"));
    Array<DatabasePartition*> recent;
    m_database->takeRecentlyLoaded(recent);
    EXPECT_EQ(recent.size(), 0u);
}

TEST_F(BinaryReaderTest, IncrementalCommands)
{
    const std::vector<uint8_t> file = writeBinaryPartition({});
    DatabasePartition* partition = nullptr;
    PartitionLoadCommand begin;
    begin.command = PartitionLoadCommand::Begin;
    begin.name = "Steps";
    begin.partition = &partition;
    ASSERT_TRUE(m_database->loadPartitionStepLocked(begin));
    ASSERT_NE(partition, nullptr);
    EXPECT_EQ(m_database->findPartitionByName("Steps"), partition);
    EXPECT_EQ(m_database->findPartitionByGuid(partition->guid(), false), nullptr); // excluded

    BinaryPartitionReader reader(m_database, partition);
    for (size_t at = 0; at < file.size(); at += 7)
    {
        PartitionLoadCommand feed;
        feed.command = PartitionLoadCommand::Feed;
        feed.chunk = file.data() + at;
        feed.chunkSize = uint32_t(std::min<size_t>(7, file.size() - at));
        feed.reader = &reader;
        ASSERT_TRUE(m_database->loadPartitionStepLocked(feed));
    }
    PartitionLoadCommand finish;
    finish.command = PartitionLoadCommand::Finish;
    finish.reader = &reader;
    finish.partition = &partition;
    ASSERT_TRUE(m_database->loadPartitionStepLocked(finish));
    EXPECT_EQ(partition->instances().size(), 4u);
    Array<DatabasePartition*> recent;
    m_database->takeRecentlyLoaded(recent);
    EXPECT_EQ(recent.size(), 0u); // not before completion
    PartitionLoadCommand complete;
    complete.command = PartitionLoadCommand::Complete;
    complete.partition = &partition;
    ASSERT_TRUE(m_database->loadPartitionStepLocked(complete));
    ASSERT_TRUE(m_database->loadPartitionStepLocked(complete)); // once in the list all the same
    m_database->takeRecentlyLoaded(recent);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0], partition);

    PartitionLoadCommand other;
    other.command = 9;
    EXPECT_TRUE(m_database->loadPartitionStepLocked(other));

    // Begin on a loaded name hands it out and answers false.
    DatabasePartition* found = nullptr;
    begin.partition = &found;
    EXPECT_FALSE(m_database->loadPartitionStepLocked(begin));
    EXPECT_EQ(found, partition);
}

TEST_F(BinaryReaderTest, AnIncrementalLoadThatIsRefusedLeavesNoPartition)
{
    const std::vector<uint8_t> file = writeBinaryPartition({});
    DatabasePartition* partition = nullptr;
    PartitionLoadCommand begin;
    begin.name = "Refused";
    begin.partition = &partition;
    ASSERT_TRUE(m_database->loadPartitionStepLocked(begin));
    BinaryPartitionReader reader(m_database, partition);
    PartitionLoadCommand feed;
    feed.command = PartitionLoadCommand::Feed;
    feed.chunk = file.data();
    feed.chunkSize = uint32_t(file.size() / 3);
    feed.reader = &reader;
    m_database->loadPartitionStepLocked(feed);
    PartitionLoadCommand finish;
    finish.command = PartitionLoadCommand::Finish;
    finish.reader = &reader;
    finish.partition = &partition;
    EXPECT_FALSE(m_database->loadPartitionStepLocked(finish));
    EXPECT_EQ(partition, nullptr);
    EXPECT_EQ(m_database->findPartitionByName("Refused"), nullptr);
    EXPECT_TRUE(m_database->hasFailed("Refused"));
}

} // namespace km
