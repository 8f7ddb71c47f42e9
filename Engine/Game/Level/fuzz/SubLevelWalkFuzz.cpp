// The sub-level walk over generated sub-world partitions: up to eight partitions with long
// names, references between them (cycles included), stream realms, auto-load flags and refused
// bundles. The walk must end, and every loaded entry names a partition.
#include "Engine/Game/Level/tests/LevelFakes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace km;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static bool s_initialized = false;
    if (!s_initialized)
    {
        TypeInfo::initializeAll();
        s_initialized = true;
    }
    size_t at = 0;
    const uint32_t nodeCount = 1 + data[at++] % 8;
    const uint32_t realm = data[at++] & 1;

    std::vector<std::string> names;
    std::vector<SubWorldData*> nodes;
    std::vector<DataContainer*> owned;
    test::TestLevel level(realm);
    test::MapPartitionFinder finder;
    test::RecordingBundleSource source;
    level.setPartitionFinder(&finder);
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        const uint32_t extra = at < size ? uint32_t(data[at++]) * 8 : 0;
        names.push_back("N" + std::to_string(i) + std::string(extra, 'x'));
        SubWorldData* node =
            i == 0 ? test::makeLevelData<LevelData>() : test::makeLevelData<SubWorldData>();
        nodes.push_back(node);
        owned.push_back(node);
        source.compartments[names.back()] = 5 + i;
        finder.partitions[{5 + i, names.back()}] = node;
    }
    for (uint32_t edges = 0; at + 1 < size && edges < 24; ++edges)
    {
        const uint8_t from = data[at++];
        const uint8_t to = data[at++];
        auto* reference = test::makeLevelData<SubWorldReferenceObjectData>();
        owned.push_back(reference);
        reference->m_bundleName.assign(names[to % nodeCount].c_str());
        reference->m_streamRealm = StreamRealm((to >> 3) % 3);
        reference->m_autoLoad = (to & 0x20) == 0;
        if (to & 0x40)
            level.rejected.insert(names[to % nodeCount]);
        if ((to & 0x80) && (from & 0x80))
            source.refused.insert(names[to % nodeCount]);
        if (from & 0x40)
            level.setup().DynamicSubLevels.pushBack(CString(names[to % nodeCount].c_str()));
        nodes[from % nodeCount]->m_objects.pushBack(reference);
    }
    level.setRootData(static_cast<LevelData*>(nodes[0]));
    Array<LoadedSubLevel> loaded;
    LayerInclusionChoices choices;
    level.loadSubLevelsForLevel(loaded, nullptr, choices, source);
    for (const LoadedSubLevel& entry : loaded)
        if (source.compartments.count(entry.bundleName.c_str()) == 0)
            __builtin_trap();
    level.setRootData(nullptr);
    for (DataContainer* object : owned)
        object->release();
    return 0;
}
