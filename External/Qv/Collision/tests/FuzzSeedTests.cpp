// The fuzz targets' seed corpora are in the tree and not empty.
#include <gtest/gtest.h>

#include <filesystem>

namespace
{

TEST(CollisionFuzzSeeds, EveryTargetHasSeeds)
{
#ifdef KM_FUZZ_CORPUS_DIR
    for (const char* target :
         {"FilterTriangleNormalFuzz", "ReduceContactManifoldFuzz", "RimSearchFuzz",
          "KDTreeValidateFuzz", "KDTreeBuildFuzz", "ClusteredMeshUnitFuzz",
          "PairContactKernelsFuzz", "LineSegmentFuzz", "KDTriangleMeshFuzz", "SlabClipperFuzz",
          "FeatureTableFuzz", "ClusteredMeshValidateFuzz", "LooseOctreeFuzz",
          "CylinderSeparationFuzz", "SweptSphereFuzz", "FeaturePairContactsFuzz"})
    {
        const std::filesystem::path dir = std::filesystem::path(KM_FUZZ_CORPUS_DIR) / target;
        ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
        EXPECT_FALSE(std::filesystem::is_empty(dir)) << dir;
    }
#else
    FAIL() << "the module's fuzz corpus directory is not known to the tests";
#endif
}

} // namespace
