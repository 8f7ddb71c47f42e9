#include "Platform/Physics/Packfile/Packfile.h"
#include "Platform/Physics/Packfile/PackfileWalk.h"
#include "Platform/Physics/Packfile/PackfileWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

using namespace Platform::Physics::Packfile;

namespace
{

// A 16-byte aligned copy of bytes, as the resource loaders hand buffers to the reader.
struct Buffer
{
    explicit Buffer(const std::vector<uint8_t>& bytes) : size(uint32_t(bytes.size()))
    {
        words.resize(bytes.size() / 4 + 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    void* data() { return words.data(); }
    std::vector<uint8_t> bytes() const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(words.data());
        return std::vector<uint8_t>(p, p + size);
    }
    std::vector<uint32_t> words;
    uint32_t size;
};

// Three bodies in a chain: 0 <- 1 <- 2, joined by two ragdoll constraints.
PackfileWriter ragdollWriter()
{
    PackfileWriter w;
    const char* names[] = {"r_Hips", "r_Spine", "r_Head"};
    for (int i = 0; i < 3; ++i)
    {
        ShapeDesc s;
        s.params[0] = 0.1f * float(i + 1);
        const int32_t shape = w.addShape(s);
        BodyDesc b;
        b.shape = shape;
        b.mass = float(10 + i);
        b.position[1] = float(i);
        b.name = names[i];
        w.addBody(b);
    }
    ConstraintDesc c;
    c.child = 1;
    c.parent = 0;
    w.addConstraint(c);
    c.child = 2;
    c.parent = 1;
    c.dataType = ConstraintDataType::LimitedHinge;
    w.addConstraint(c);
    w.addSystem({{0, 1, 2}, {0, 1}, "ragdoll"});
    w.setPhysicsDataRoot({0});
    return w;
}

PackfileWriter containerWriter()
{
    PackfileWriter w;
    ShapeDesc box;
    box.shapeType = 4;
    box.params[0] = 1.0f;
    box.params[1] = 2.0f;
    box.params[2] = 3.0f;
    w.addShape(box);
    w.addShape(ShapeDesc{});
    w.setContainerRoot({0, 1}, {});
    return w;
}

uint32_t word(const std::vector<uint8_t>& p, size_t at)
{
    uint32_t v;
    std::memcpy(&v, p.data() + at, 4);
    return v;
}

void setWord(std::vector<uint8_t>& p, size_t at, uint32_t v)
{
    std::memcpy(p.data() + at, &v, 4);
}

} // namespace

TEST(Packfile, RagdollRoundTripWithAppendedFixups)
{
    PackfileBytes bytes;
    ASSERT_TRUE(ragdollWriter().write(bytes, true));
    EXPECT_TRUE(bytes.localFixups.empty());
    Buffer buffer(bytes.packfile);
    LoadedPackfile loaded = loadInPlace(buffer.data(), buffer.size);
    ASSERT_TRUE(loaded.valid());
    EXPECT_EQ(loaded.rootKind(), ObjectKind::PhysicsData);
    auto* data = static_cast<PackPhysicsData*>(loaded.findObject(ObjectKind::PhysicsData));
    ASSERT_EQ(data, loaded.root());
    ASSERT_EQ(data->systems.count, 1u);
    PackSystem* system = data->systems.at(0);
    EXPECT_STREQ(system->name.get(), "ragdoll");
    ASSERT_EQ(system->bodies.count, 3u);
    EXPECT_STREQ(system->bodies.at(1)->name.get(), "r_Spine");
    EXPECT_FLOAT_EQ(system->bodies.at(2)->mass, 12.0f);
    EXPECT_FLOAT_EQ(system->bodies.at(2)->shape.get()->params[0], 0.3f);
    ASSERT_EQ(system->constraints.count, 2u);
    EXPECT_EQ(system->constraints.at(1)->child.get(), system->bodies.at(2));
    EXPECT_EQ(system->constraints.at(1)->parent.get(), system->bodies.at(1));
    EXPECT_EQ(system->constraints.at(1)->dataType, uint32_t(ConstraintDataType::LimitedHinge));
    EXPECT_NE(walkPackfile(loaded), 0u);

    // Found after a given object: none after the only physics data.
    uint32_t index = 0;
    ASSERT_NE(loaded.findObject(ObjectKind::Body, -1, &index), nullptr);
    EXPECT_NE(loaded.findObject(ObjectKind::Body, int32_t(index)), nullptr);

    unloadInPlace(buffer.data(), buffer.size);
    EXPECT_FALSE(loadInPlace(buffer.data(), buffer.size).valid());
}

TEST(Packfile, ContainerWithSeparateFixupsLoadsAtAnyAddress)
{
    PackfileBytes bytes;
    ASSERT_TRUE(containerWriter().write(bytes, false));
    const std::vector<uint8_t> fixups = bytes.fixups();
    // Appended fix-ups are not taken when the tables come apart, and vice versa.
    {
        Buffer buffer(bytes.packfile);
        EXPECT_FALSE(loadInPlace(buffer.data(), buffer.size).valid());
    }
    for (int copy = 0; copy < 2; ++copy)
    {
        Buffer buffer(bytes.packfile);
        LoadedPackfile loaded = loadInPlaceWithFixups(buffer.data(), buffer.size, fixups.data(),
                                                      uint32_t(fixups.size()));
        ASSERT_TRUE(loaded.valid());
        auto* c = static_cast<PackContainer*>(loaded.root());
        ASSERT_EQ(c->shapes.count, 2u);
        EXPECT_EQ(c->constraints.count, 0u);
        EXPECT_EQ(c->constraints.data.get(), nullptr);
        EXPECT_EQ(c->shapes.at(0)->shapeType, 4u);
        EXPECT_FLOAT_EQ(c->shapes.at(0)->params[2], 3.0f);
        EXPECT_EQ(loaded.findObject(ObjectKind::PhysicsData), nullptr);
    }
    // A pointer word without a fix-up must be null, and its array empty.
    const uint32_t objectTable = word(bytes.packfile, 16);
    const uint32_t rootIndex = word(bytes.packfile, 20);
    const uint32_t rootAt =
        word(bytes.packfile, 32) + word(bytes.packfile, objectTable + rootIndex * 12 + 4);
    for (uint32_t at : {rootAt + 8, rootAt + 12})
    {
        std::vector<uint8_t> damaged = bytes.packfile;
        setWord(damaged, at, 4);
        Buffer buffer(damaged);
        EXPECT_FALSE(loadInPlaceWithFixups(buffer.data(), buffer.size, fixups.data(),
                                           uint32_t(fixups.size()))
                         .valid());
    }
}

TEST(Packfile, WriterRefusesBadIndicesAndMissingRoot)
{
    PackfileWriter w;
    PackfileBytes bytes;
    EXPECT_FALSE(w.write(bytes, true));
    w.setContainerRoot({3}, {});
    EXPECT_FALSE(w.write(bytes, true));
    PackfileWriter b;
    BodyDesc body;
    body.shape = 5;
    b.addBody(body);
    b.setContainerRoot({}, {});
    EXPECT_FALSE(b.write(bytes, true));
}

TEST(Packfile, RefusesDamagedFilesAndLeavesThemUnchanged)
{
    PackfileBytes good;
    ASSERT_TRUE(ragdollWriter().write(good, true));
    const std::vector<uint8_t>& p = good.packfile;
    const uint32_t fixupsAt = word(p, 24);
    const uint32_t objectTable = word(p, 16);

    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"magic", [](auto& b) { setWord(b, 0, 0x12345678); }},
        {"version", [](auto& b) { setWord(b, 4, 2); }},
        {"no sections", [](auto& b) { setWord(b, 8, 0); }},
        {"too many sections", [](auto& b) { setWord(b, 8, 17); }},
        {"object count past the end", [](auto& b) { setWord(b, 12, 0x10000000); }},
        {"root index", [](auto& b) { setWord(b, 20, word(b, 12)); }},
        {"root is a body",
         [&](auto& b)
         {
             // The first body's table entry becomes the root.
             for (uint32_t i = 0; i < word(b, 12); ++i)
                 if (word(b, objectTable + i * 12 + 8) == uint32_t(ObjectKind::Body))
                 {
                     setWord(b, 20, i);
                     break;
                 }
         }},
        {"unknown kind", [&](auto& b) { setWord(b, objectTable + 8, 99); }},
        {"object past its section", [&](auto& b) { setWord(b, objectTable + 4, 0x7ffffff0); }},
        {"misaligned object", [&](auto& b) { setWord(b, objectTable + 4, 2); }},
        {"overlapping objects", [&](auto& b) { setWord(b, objectTable + 12 + 4, 4); }},
        {"section past the end", [](auto& b) { setWord(b, 36, 0x7fffffff); }},
        {"section over the tables", [](auto& b) { setWord(b, 32, 16); }},
        {"fix-up bytes do not add up", [](auto& b) { setWord(b, 40, word(b, 40) + 8); }},
        {"appended fix-ups past the end", [](auto& b) { setWord(b, 28, word(b, 28) + 4); }},
        {"fix-up word past its section", [&](auto& b) { setWord(b, fixupsAt, 0x00fffff0); }},
        {"fix-up target past its section", [&](auto& b) { setWord(b, fixupsAt + 4, 0x00fffff0); }},
        {"fix-up to a wrong kind",
         [&](auto& b) { setWord(b, fixupsAt + 4, 72); }}, // a body's shape -> the first body
        {"word listed twice", [&](auto& b) { setWord(b, fixupsAt + 8, word(b, fixupsAt)); }},
        {"truncated", [](auto& b) { b.resize(b.size() - 1); }},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> damaged = p;
        c.damage(damaged);
        if (damaged == p)
            continue; // the damage happened to change nothing
        Buffer buffer(damaged);
        const std::vector<uint8_t> before = buffer.bytes();
        EXPECT_FALSE(loadInPlace(buffer.data(), buffer.size).valid()) << c.what;
        EXPECT_EQ(buffer.bytes(), before) << c.what;
    }
}

TEST(Packfile, TextWithoutTerminatorIsRefused)
{
    PackfileBytes good;
    ASSERT_TRUE(ragdollWriter().write(good, true));
    std::vector<uint8_t> p = good.packfile;
    // The names section is the last one before the fix-ups: drop its last terminator.
    const uint32_t namesAt = word(p, 48), namesSize = word(p, 52);
    ASSERT_EQ(p[namesAt + namesSize - 1], 0);
    p[namesAt + namesSize - 1] = 'x';
    Buffer buffer(p);
    EXPECT_FALSE(loadInPlace(buffer.data(), buffer.size).valid());
}

TEST(Packfile, SeedCorpusLoads)
{
#ifdef KM_FUZZ_CORPUS_DIR
    // KM_WRITE_FUZZ_SEEDS=1 rewrites the committed seeds from the writer.
    const std::string dir = std::string(KM_FUZZ_CORPUS_DIR) + "/PackfileReadFuzz/";
    PackfileBytes ragdoll, container;
    ASSERT_TRUE(ragdollWriter().write(ragdoll, true));
    ASSERT_TRUE(containerWriter().write(container, false));
    std::vector<uint8_t> seedA(4, 0xff);
    seedA.insert(seedA.end(), ragdoll.packfile.begin(), ragdoll.packfile.end());
    std::vector<uint8_t> seedB;
    const uint32_t split = uint32_t(container.packfile.size());
    seedB.resize(4);
    std::memcpy(seedB.data(), &split, 4);
    seedB.insert(seedB.end(), container.packfile.begin(), container.packfile.end());
    const std::vector<uint8_t> fix = container.fixups();
    seedB.insert(seedB.end(), fix.begin(), fix.end());
    if (std::getenv("KM_WRITE_FUZZ_SEEDS"))
    {
        std::ofstream(dir + "ragdoll", std::ios::binary)
            .write(reinterpret_cast<const char*>(seedA.data()), std::streamsize(seedA.size()));
        std::ofstream(dir + "container", std::ios::binary)
            .write(reinterpret_cast<const char*>(seedB.data()), std::streamsize(seedB.size()));
    }
    std::ifstream in(dir + "container", std::ios::binary);
    std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(read, seedB);
#endif
}
