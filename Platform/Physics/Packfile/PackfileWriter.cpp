#include "Platform/Physics/Packfile/PackfileWriter.h"

#include <cstring>

namespace Platform::Physics::Packfile
{

namespace
{

void putWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}

void setWord(std::vector<uint8_t>& out, size_t at, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(word >> (8 * i));
}

void putFloat(std::vector<uint8_t>& out, float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    putWord(out, w);
}

void putFloats(std::vector<uint8_t>& out, const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        putFloat(out, v[i]);
}

// Section 0 under construction, with its fix-ups.
struct Builder
{
    std::vector<uint8_t> data;  // section 0
    std::vector<uint8_t> names; // section 1
    std::vector<uint8_t> local, global;
    std::vector<uint32_t> objectTable; // section, offset, kind triples

    uint32_t place(ObjectKind kind)
    {
        const uint32_t offset = uint32_t(data.size());
        objectTable.insert(objectTable.end(), {0u, offset, uint32_t(kind)});
        return offset;
    }
    void pointer(uint32_t word, uint32_t target)
    {
        putWord(local, word);
        putWord(local, target);
    }
    void name(uint32_t word, const std::string& text)
    {
        if (text.empty())
            return;
        putWord(global, word);
        putWord(global, 1);
        putWord(global, uint32_t(names.size()));
        names.insert(names.end(), text.begin(), text.end());
        names.push_back(0);
    }
    // An array of pointers to the given object offsets; the array word sits at `word`.
    void array(uint32_t word, const std::vector<uint32_t>& targets)
    {
        setWord(data, word + 4, uint32_t(targets.size()));
        if (targets.empty())
            return;
        pointer(word, uint32_t(data.size()));
        for (uint32_t t : targets)
        {
            pointer(uint32_t(data.size()), t);
            putWord(data, 0);
        }
    }
};

bool mapIndices(const std::vector<int32_t>& indices, const std::vector<uint32_t>& offsets,
                std::vector<uint32_t>& out)
{
    for (int32_t i : indices)
    {
        if (i < 0 || size_t(i) >= offsets.size())
            return false;
        out.push_back(offsets[size_t(i)]);
    }
    return true;
}

} // namespace

std::vector<uint8_t> PackfileBytes::fixups() const
{
    std::vector<uint8_t> all(localFixups);
    all.insert(all.end(), globalFixups.begin(), globalFixups.end());
    return all;
}

int32_t PackfileWriter::addShape(const ShapeDesc& shape)
{
    m_shapes.push_back(shape);
    return int32_t(m_shapes.size() - 1);
}

int32_t PackfileWriter::addBody(const BodyDesc& body)
{
    m_bodies.push_back(body);
    return int32_t(m_bodies.size() - 1);
}

int32_t PackfileWriter::addConstraint(const ConstraintDesc& constraint)
{
    m_constraints.push_back(constraint);
    return int32_t(m_constraints.size() - 1);
}

int32_t PackfileWriter::addSystem(const SystemDesc& system)
{
    m_systems.push_back(system);
    return int32_t(m_systems.size() - 1);
}

void PackfileWriter::setContainerRoot(std::vector<int32_t> shapes, std::vector<int32_t> constraints)
{
    m_rootKind = ObjectKind::Container;
    m_rootFirst = std::move(shapes);
    m_rootSecond = std::move(constraints);
}

void PackfileWriter::setPhysicsDataRoot(std::vector<int32_t> systems)
{
    m_rootKind = ObjectKind::PhysicsData;
    m_rootFirst = std::move(systems);
    m_rootSecond.clear();
}

bool PackfileWriter::write(PackfileBytes& out, bool appendFixups) const
{
    if (m_rootKind != ObjectKind::Container && m_rootKind != ObjectKind::PhysicsData)
        return false;
    Builder b;
    // Objects first (fixed sizes), so every pointer target is known; arrays follow.
    std::vector<uint32_t> shapeAt, bodyAt, constraintAt, systemAt;
    for (const ShapeDesc& s : m_shapes)
    {
        shapeAt.push_back(b.place(ObjectKind::Shape));
        putWord(b.data, s.shapeType);
        putFloats(b.data, s.params, 4);
        putWord(b.data, s.userData);
    }
    for (const BodyDesc& body : m_bodies)
    {
        const uint32_t at = b.place(ObjectKind::Body);
        bodyAt.push_back(at);
        putWord(b.data, 0);
        if (body.shape >= 0)
        {
            if (size_t(body.shape) >= shapeAt.size())
                return false;
            b.pointer(at, shapeAt[size_t(body.shape)]);
        }
        putFloat(b.data, body.mass);
        putFloat(b.data, body.friction);
        putFloat(b.data, body.restitution);
        putFloats(b.data, body.position, 3);
        putFloats(b.data, body.rotation, 4);
        putWord(b.data, body.motionType);
        putWord(b.data, 0);
        b.name(at + 48, body.name);
    }
    for (const ConstraintDesc& c : m_constraints)
    {
        const uint32_t at = b.place(ObjectKind::ConstraintData);
        constraintAt.push_back(at);
        putWord(b.data, uint32_t(c.dataType));
        const int32_t ends[2] = {c.child, c.parent};
        for (int e = 0; e < 2; ++e)
        {
            putWord(b.data, 0);
            if (ends[e] >= 0)
            {
                if (size_t(ends[e]) >= bodyAt.size())
                    return false;
                b.pointer(at + 4 + 4 * uint32_t(e), bodyAt[size_t(ends[e])]);
            }
        }
        putFloats(b.data, c.pivotChild, 3);
        putFloats(b.data, c.pivotParent, 3);
        putFloats(b.data, c.axis, 3);
        putFloat(b.data, c.minAngle);
        putFloat(b.data, c.maxAngle);
        putFloat(b.data, c.coneAngle);
        putFloat(b.data, c.twistAngle);
        putFloats(b.data, c.tauFactors, 3);
        putWord(b.data, c.priority);
    }
    for (size_t i = 0; i < m_systems.size(); ++i)
    {
        systemAt.push_back(b.place(ObjectKind::System));
        for (int w = 0; w < 5; ++w)
            putWord(b.data, 0);
    }
    const uint32_t rootAt = b.place(m_rootKind);
    const uint32_t rootIndex = uint32_t(b.objectTable.size() / 3 - 1);
    for (uint32_t w = 0; w < objectSize(uint32_t(m_rootKind)) / 4; ++w)
        putWord(b.data, 0);

    for (size_t i = 0; i < m_systems.size(); ++i)
    {
        std::vector<uint32_t> bodies, constraints;
        if (!mapIndices(m_systems[i].bodies, bodyAt, bodies) ||
            !mapIndices(m_systems[i].constraints, constraintAt, constraints))
            return false;
        b.array(systemAt[i], bodies);
        b.array(systemAt[i] + 8, constraints);
        b.name(systemAt[i] + 16, m_systems[i].name);
    }
    std::vector<uint32_t> first, second;
    if (m_rootKind == ObjectKind::Container)
    {
        if (!mapIndices(m_rootFirst, shapeAt, first) ||
            !mapIndices(m_rootSecond, constraintAt, second))
            return false;
        b.array(rootAt, first);
        b.array(rootAt + 8, second);
    }
    else
    {
        if (!mapIndices(m_rootFirst, systemAt, first))
            return false;
        b.array(rootAt, first);
    }

    // Layout: header, section table, object table, sections at 16-byte boundaries, then the
    // appended fix-ups when asked.
    const uint32_t sectionCount = b.names.empty() ? 1 : 2;
    const uint32_t objectCount = uint32_t(b.objectTable.size() / 3);
    const uint32_t objectTable = kHeaderSize + sectionCount * kSectionHeaderSize;
    auto align16 = [](size_t v) { return uint32_t((v + 15) & ~size_t(15)); };
    const uint32_t section0 = align16(objectTable + objectCount * kObjectEntrySize);
    const uint32_t section1 = align16(section0 + b.data.size());
    const uint32_t end = sectionCount == 2 ? uint32_t(section1 + b.names.size())
                                           : uint32_t(section0 + b.data.size());
    const uint32_t fixupBytes = uint32_t(b.local.size() + b.global.size());

    std::vector<uint8_t>& p = out.packfile;
    p.clear();
    putWord(p, kMagic);
    putWord(p, kVersion);
    putWord(p, sectionCount);
    putWord(p, objectCount);
    putWord(p, objectTable);
    putWord(p, rootIndex);
    putWord(p, appendFixups ? end : 0);
    putWord(p, appendFixups ? fixupBytes : 0);
    putWord(p, section0);
    putWord(p, uint32_t(b.data.size()));
    putWord(p, uint32_t(b.local.size()));
    putWord(p, 0);
    if (sectionCount == 2)
    {
        putWord(p, section1);
        putWord(p, uint32_t(b.names.size()));
        putWord(p, 0);
        putWord(p, 0);
    }
    // Every global fix-up belongs to section 0 (names are reached from objects).
    if (!b.global.empty())
        setWord(p, kHeaderSize + 12, uint32_t(b.global.size()));
    for (uint32_t w : b.objectTable)
        putWord(p, w);
    p.resize(section0, 0);
    p.insert(p.end(), b.data.begin(), b.data.end());
    if (sectionCount == 2)
    {
        p.resize(section1, 0);
        p.insert(p.end(), b.names.begin(), b.names.end());
    }
    out.localFixups = b.local;
    out.globalFixups = b.global;
    if (appendFixups)
    {
        p.insert(p.end(), b.local.begin(), b.local.end());
        p.insert(p.end(), b.global.begin(), b.global.end());
        out.localFixups.clear();
        out.globalFixups.clear();
    }
    return true;
}

} // namespace Platform::Physics::Packfile
