#include "FrameworkFixture.h"

#include "Engine/Core/Memory/MemoryFramework/StringEvaluator.h"

#include <filesystem>
#include <memory>

using namespace km;
using namespace km::test;

namespace
{

struct EvalCase
{
    const char* input;
    int32_t error;
    const char* output;
};

} // namespace

TEST(StringEvaluator, ExpandsValuesConditionsAndReportsErrors)
{
    char area[128];
    KeyValueBlock values(area, sizeof(area));
    values.parse("level=2, flag=1, name=abc");
    ASSERT_EQ(values.error(), nullptr);
    const EvalCase cases[] = {
        {"size={level}", 0, "size=2"},
        {"{unknown}", 0, "0"},
        {"{1?yes:no}", 0, "yes"},
        {"{0?yes:no}", 0, "no"},
        {"{ level }", 0, "2"},
        {"{{flag}?a:b}", 0, "a"},
        {"x{{{name}}}y", 0, "x0y"},
        {"plain text", 0, "plain text"},
        {"{{{{x}}}}", 2, nullptr},
        {"a}", 3, nullptr},
        {"{a", 4, nullptr},
    };
    for (const EvalCase& c : cases)
    {
        char out[64] = "untouched";
        EXPECT_EQ(StringEvaluator::evaluate(c.input, out, sizeof(out), &values), c.error)
            << c.input;
        if (c.output)
        {
            EXPECT_STREQ(out, c.output) << c.input;
        }
    }
    EXPECT_STREQ(StringEvaluator::errorText(0), "Success");
    EXPECT_STREQ(StringEvaluator::errorText(1), "Unexpected internal error");
    EXPECT_STREQ(StringEvaluator::errorText(2), "Maximum eval nesting level exceeded");
    EXPECT_STREQ(StringEvaluator::errorText(3), "Unexpected '}' - no opening brace found");
    EXPECT_STREQ(StringEvaluator::errorText(4), "Unexpected end of input - missing '}'?");
    EXPECT_STREQ(StringEvaluator::errorText(5), "Game-supplied value would overrun output buffer");
    EXPECT_STREQ(StringEvaluator::errorText(6), "Out of space in output buffer");
}

TEST(StringEvaluator, NeverWritesPastTheOutput)
{
    char area[128];
    KeyValueBlock values(area, sizeof(area));
    values.parse("long=0123456789");
    // Exact-size buffers on the heap, so a sanitizer sees any overrun.
    auto run = [&](const char* input, size_t size, int32_t expected)
    {
        std::unique_ptr<char[]> out(new char[size]);
        EXPECT_EQ(StringEvaluator::evaluate(input, out.get(), size, &values), expected)
            << input << " " << size;
    };
    run("abcd", 5, 0);
    run("abcde", 5, StringEvaluator::kOutOfSpace);
    run("ab{long}", 12, StringEvaluator::kValueOverrun);
    run("ab{long}", 13, 0);
    run("{xxxxxxxx}", 4, StringEvaluator::kOutOfSpace);
    // Nothing happens for empty input, no output or no room.
    char out[4] = "abc";
    EXPECT_EQ(StringEvaluator::evaluate("", out, sizeof(out), nullptr), 0);
    EXPECT_EQ(StringEvaluator::evaluate(nullptr, out, sizeof(out), nullptr), 0);
    EXPECT_EQ(StringEvaluator::evaluate("x", out, 0, nullptr), 0);
    EXPECT_STREQ(out, "abc");
}

TEST(CategoryKey, UsesThreeCharactersAndZeroPastTheEnd)
{
    EXPECT_EQ(categoryKey("Render"), (uint32_t('R') << 16) | (uint32_t('e') << 8) | 'n');
    EXPECT_EQ(categoryKey("Rendering"), categoryKey("Render"));
    // Names shorter than three characters: exact-size heap copies, so reading past the end shows.
    std::unique_ptr<char[]> one(new char[2]{'A', 0});
    std::unique_ptr<char[]> two(new char[3]{'A', 'B', 0});
    std::unique_ptr<char[]> none(new char[1]{0});
    EXPECT_EQ(categoryKey(one.get()), 0x410000u);
    EXPECT_EQ(categoryKey(two.get()), 0x414200u);
    EXPECT_EQ(categoryKey(none.get()), 0u);
    EXPECT_EQ(categoryKey("\xff\xff\xff"), 0xFFFFFFu);
}

TEST_F(FrameworkTest, CategoriesAreFoundByTheirFirstThreeCharacters)
{
    configure("AddCategory Render [budget=1000]\nAddCategory A []\nAddCategory AB []\nAddCategory "
              "Zed []\n");
    EXPECT_EQ(fw->categoryCount(), 4u);
    EXPECT_EQ(fw->findCategory("Rendering")->name(), std::string("Render"));
    EXPECT_EQ(fw->findCategory("Render")->budget(), 1000u);
    EXPECT_EQ(fw->categoryIndex("A"), 1u);
    EXPECT_EQ(fw->categoryIndex("AB"), 2u);
    EXPECT_EQ(fw->categoryIndex("Zed"), 3u);
    FrameworkError error;
    EXPECT_EQ(fw->tryCategoryIndex("ABC", error), -1);
    EXPECT_EQ(fw->tryCategoryIndex("Audio", error), -1);
    EXPECT_STREQ(error.text, "Don't recognise category named 'Audio' did you mispell?\n");
    // The cached last hit does not survive an added category.
    EXPECT_EQ(fw->categoryIndex("Ren"), 0u);
    fw->addCategory("Audio");
    EXPECT_EQ(fw->categoryIndex("Aud"), 4u);
    EXPECT_EQ(fw->categoryName(4), std::string("Audio"));
    EXPECT_EQ(fw->categoryName(0x55000004),
              std::string("Audio")); // the low bits of an id are the index
}

TEST_F(FrameworkTest, NameClashesAndUnknownNamesAreErrors)
{
    EXPECT_EQ(configError("AddCategory Render [budget=1000]\nAddCategory Renderer []\n"),
              "Category name 'Renderer' clashes with one that already exists, maybe its got the "
              "same initial 3 "
              "characters\n");
    EXPECT_EQ(fw->categoryCount(), 1u);
}

TEST_F(FrameworkTest, CategoryLimitIsAnError)
{
    std::string text;
    for (int i = 0; i < 128; ++i)
    {
        char name[8];
        snprintf(name, sizeof(name), "%c%c%c", 'a' + i / 26 / 26 % 26, 'a' + i / 26 % 26,
                 'a' + i % 26);
        text += std::string("AddCategory ") + name + " []\n";
    }
    configure(text);
    EXPECT_EQ(fw->categoryCount(), 128u);
    EXPECT_EQ(configError("AddCategory zzz []\n"),
              "Cannot add category 'zzz': at most 128 categories\n");
    for (int i = 0; i < 128; i += 17)
        EXPECT_EQ(fw->category(uint32_t(i))->index(), uint32_t(i));
    EXPECT_EQ(fw->categoryIndex("aaz"), 25u);
    EXPECT_EQ(fw->categoryIndex("abz"), 51u);
}

TEST_F(FrameworkTest, CategoryAllocatorLinesBuildFlags)
{
    configure(
        "AddAllocator Main Heap []\n"
        "AddCategory Cat []\n"
        "AddCategory Other []\n"
        "AddCategoryAllocator Cat Main [boundary=3, tracking=1]\n"
        "AddCategoryAllocator.console Other Main [tracking=1]\n"
        "AddCategoryAllocator.pc Other Main [clearalloc=1, debugclearalloc=0x22, clearfree=7, "
        "allowfail=1, trackingsnapshot=1, trackingcallstack=1, temporaryalloc=1, "
        "defaultalignment=64]\n");
    Category* cat = fw->findCategory("Cat");
    EXPECT_EQ(cat->flags(), kFlagsTracking | kFlagsBoundary);
    EXPECT_EQ(cat->boundarySize(), 5u);
    EXPECT_EQ(cat->entry(0).defaultAlignment, 16u);
    EXPECT_EQ(cat->entry(0).persistent, 1u);
    Category* other = fw->findCategory("Oth");
    ASSERT_EQ(other->allocatorCount(), 1u); // the console line was ignored
    EXPECT_EQ(other->flags(), kFlagsClearAlloc | kFlagsClearFree | kFlagsAllowFail |
                                  kFlagsTrackingSnapshot | kFlagsTrackingCallstack);
    EXPECT_EQ(other->clearAllocValue(), 0x22u); // the debug form wins
    EXPECT_EQ(other->clearFreeValue(), 7u);
    EXPECT_EQ(other->entry(0).persistent, 0u);
    EXPECT_EQ(other->entry(0).defaultAlignment, 64u);
    EXPECT_EQ(other->entry(0).alignmentMinusOne, 63u);
}

TEST_F(FrameworkTest, ConfigurationErrorsCarryTheirTexts)
{
    configure("AddAllocator Main Heap []\nAddCategory Cat []\n");
    char area[64];
    KeyValueBlock values(area, sizeof(area));
    values.parse("big=100000000");
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"Bogus x y", "Error: I don't recognise the Bogus keyword!"},
        {"Bogus.pc x y", "Error: I don't recognise the Bogus keyword!"},
        {"AddAllocator a b", "Error: AddAllocator allocatorName allocatorType [allocatorFlags]\n"},
        {"AddCategory", "Error: AddCategory categoryName\n"},
        {"AddCategoryAllocator Cat Main",
         "Error: AddCategoryAllocator categoryName allocatorName [ categoryFlags ]\n"},
        {"SetDebugCategory", "Error: SetDebugCategory categoryName [trackingType]\n"},
        {"SetLogging file",
         "Error: SetLogging fileName comma_delimited_categories.. [ buffering=x ] \n"},
        {"SetAutoValidate",
         "Error: SetAutoValidate comma_delimited_categories.. [frequency, boundary=x, "
         "allocatorvalidation=x ] \n"},
        {"AddAllocator Second Nothing []",
         "Failed to CreateAllocator of type Nothing, name Second\n"},
        {"AddAllocator Second Heap [{x]", "Error: StringEvaluator failed to evaluate \"{x\" [err: "
                                          "Unexpected end of input - missing '}'?]\n"
                                          "Error: AddAllocator - error evaluating block '{x'\n"},
        {"AddCategory New [a}]",
         "Error: StringEvaluator failed to evaluate \"a}\" [err: Unexpected '}' - no opening "
         "brace found]\nError: AddCategory - error evaluating block 'a}'\n"},
        {"AddCategoryAllocator Cat Missing []",
         "AddAllocator(), category Cat, could not find registered allocator of name Missing\n"},
        {"AddCategoryAllocator Cat Main [boundary=8]",
         "Engine/Core/Memory/MemoryFramework/category:125: kFlagsTracking has to be enabled for "
         "kFlagsBoundary too "
         "work!\n"},
        {"AddCategoryAllocator Cat Main [defaultalignment=24]",
         "Error: AddCategoryAllocator - defaultalignment 24 is not a power of two up to 65536\n"},
        {"AddCategoryAllocator Cat Main [boundary={big}, tracking=1]",
         "Error: AddCategoryAllocator - boundary 100000000 is out of range (1 to 65536)\n"},
        {"AddCategoryAllocator Cat Main [boundary=-3, tracking=1]",
         "Error: AddCategoryAllocator - boundary -3 is out of range (1 to 65536)\n"},
        {"AddCategory Big [budget=5000000000]",
         "Error: AddCategory - budget 5000000000 is out of range (0 to "
         "4294967295)\n"},
        {"SetLogging log.txt [buffering=-5]",
         "Error: SetLogging - buffering -5 is out of range (0 to 16777216)\n"},
        {"SetLogging log.txt Nope []", "Don't recognise category named 'Nope' did you mispell?\n"},
        {"SetAutoValidate Nope [frequency=2]",
         "Don't recognise category named 'Nope' did you mispell?\n"},
        {"SetDebugCategory Nope", "Don't recognise category named 'Nope' did you mispell?\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(configError(c.text, &values), c.error) << c.text;
    EXPECT_EQ(
        configError("AddAllocator Second Heap [granularity]"),
        "Error: AddAllocator - issue with parsing flags 'Unexpected end of string found in key " +
            std::string(21, ' ') + "granularity'\n");
}

TEST_F(FrameworkTest, ConfigurationStopsAtTheFirstError)
{
    EXPECT_EQ(configError("AddCategory One []\nBogus\nAddCategory Two []\n"),
              "Error: I don't recognise the Bogus keyword!");
    EXPECT_EQ(fw->categoryCount(), 1u);
}

TEST_F(FrameworkTest, BlocksTakeGameSuppliedValues)
{
    char area[64];
    KeyValueBlock values(area, sizeof(area));
    values.parse("budget=4096, debug=1");
    const char* text =
        "AddAllocator Main Heap []\nAddCategory Cat [budget={budget}]\n"
        "AddCategoryAllocator Cat Main [tracking={{debug}?1:0}, boundary={{debug}?16:0}]\n";
    char error[256];
    ASSERT_TRUE(fw->parseConfigChecked(text, 0, &values, error, sizeof(error))) << error;
    EXPECT_EQ(fw->findCategory("Cat")->budget(), 4096u);
    EXPECT_EQ(fw->findCategory("Cat")->flags(), kFlagsTracking | kFlagsBoundary);
    EXPECT_EQ(fw->findCategory("Cat")->boundarySize(), 16u);
}

TEST_F(FrameworkTest, AutoValidateAndDebugCategoryLines)
{
    configure(
        "AddAllocator Main Heap []\nAddCategory Debug []\nAddCategory One []\nAddCategory Two []\n"
        "AddCategoryAllocator Debug Main []\n"
        "AddCategoryAllocator One Main [tracking=1]\n"
        "SetAutoValidate One [frequency=3, boundary=1, allocatorvalidation=1]\n"
        "SetAutoValidate [frequency=0, boundary=1]\n");
    EXPECT_EQ(fw->findCategory("One")->validateFrequency(), 3u);
    EXPECT_EQ(fw->findCategory("One")->validateFlags(), kValidateBoundary | kValidateAllocators);
    EXPECT_EQ(fw->findCategory("Two")->validateFrequency(), 0u);
    configure("SetAutoValidate [frequency=9]\n");
    EXPECT_EQ(fw->findCategory("Two")->validateFrequency(), 9u);
    EXPECT_EQ(fw->findCategory("One")->validateFlags(), 0u);

    EXPECT_EQ(fw->currentTracker(), nullptr);
    EXPECT_EQ(configError("SetDebugCategory One\n"),
              "Engine/Core/Memory/MemoryFramework/memoryframework:221 - SetDebugCategory can not "
              "be called on a "
              "category with kFlagsTracking on it\n");
    configure("SetDebugCategory Debug Internal\n");
    EXPECT_FALSE(fw->currentTracker()->isExternal());
    EXPECT_EQ(fw->currentTracker()->overhead(), 1u);
    configure("SetDebugCategory Debug\n");
    EXPECT_TRUE(fw->currentTracker()->isExternal());
    EXPECT_EQ(fw->debugCategory(), fw->findCategory("Debug"));
}

TEST_F(FrameworkTest, RegistryLimitsAreErrors)
{
    static HeapTestAllocator s_allocator;
    FrameworkError error;
    for (uint32_t i = 0; i < kMaxAllocators; ++i)
        ASSERT_TRUE(fw->tryRegisterAllocator("a", &s_allocator, false, error));
    EXPECT_FALSE(fw->tryRegisterAllocator("b", &s_allocator, false, error));
    EXPECT_STREQ(error.text, "Cannot register allocator b: no room for more allocators\n");
    // The type is not even asked for an allocator when the registry is full.
    EXPECT_EQ(configError("AddAllocator More Heap []\n"),
              "Failed to CreateAllocator of type Heap, name More\n");
    for (uint32_t i = 1; i < kMaxAllocatorTypes; ++i)
        ASSERT_TRUE(fw->tryRegisterAllocatorType("T", &createHeapTestAllocator, error));
    EXPECT_FALSE(fw->tryRegisterAllocatorType("U", &createHeapTestAllocator, error));

    configure("AddCategory Cat []\n");
    for (uint32_t i = 0; i < kMaxCategoryAllocators; ++i)
        ASSERT_TRUE(fw->findCategory("Cat")->tryAddAllocator("a", 16, error));
    EXPECT_FALSE(fw->findCategory("Cat")->tryAddAllocator("a", 16, error));
    EXPECT_STREQ(error.text,
                 "AddAllocator(), category Cat, has no room for allocator a (at most 10)\n");
    fw->shutdown();
}

TEST_F(FrameworkTest, AllocatorNamesAndIteration)
{
    HeapTestAllocator outside;
    fw->registerAllocator("Outside", &outside);
    configure("AddAllocator Made Heap []\nAddCategory Cat []\nAddCategory Tra []\n"
              "AddCategoryAllocator Tra Made [tracking=1]\nAddCategoryAllocator Cat Outside []\n");
    EXPECT_EQ(fw->registeredAllocatorCount(), 2u);
    EXPECT_EQ(fw->findAllocator("Outside"), &outside);
    EXPECT_EQ(fw->findAllocator("outside"), nullptr);
    void* block = fw->alloc("Tra", 100, "b");
    EXPECT_STREQ(fw->allocatorNameOf(block), "Made");
    EXPECT_STREQ(fw->allocatorNameOf(reinterpret_cast<char*>(&outside) + 3), "Outside");
    int local;
    EXPECT_STREQ(fw->allocatorNameOf(&local), "'Unknown allocator'");

    uint32_t cursor;
    AllocatorInfo info;
    ASSERT_TRUE(fw->firstAllocator(cursor, info));
    EXPECT_STREQ(info.name, "Outside");
    EXPECT_EQ(info.allocated, 0u); // its category is not tracked
    ASSERT_TRUE(fw->nextAllocator(cursor, info));
    EXPECT_STREQ(info.name, "Made");
    EXPECT_EQ(info.allocated, 112u); // summed from the tracked category's entry
    EXPECT_FALSE(fw->nextAllocator(cursor, info));
    fw->free("Tra", block);
    fw->shutdown(); // before the local allocator goes
}

using FrameworkDeathTest = FrameworkTest;

TEST_F(FrameworkDeathTest, ConfigurationErrorsStopTheProgram)
{
    const char* text = "AddCategory Render [budget=1000]\nAddCategory Renderer []\n";
    EXPECT_DEATH(fw->parseConfig(text, 0),
                 "Category name 'Renderer' clashes with one that already exists");
    EXPECT_DEATH(fw->findCategory("Nothing"),
                 "Don't recognise category named 'Nothing' did you mispell\\?");
    EXPECT_DEATH(
        fw->parseConfig("AddCategory X [{{{{x}}}}]", 0),
        "StringEvaluator failed to evaluate .* \\[err: Maximum eval nesting level exceeded\\]");
}

TEST(ConfigFuzzSeeds, WriteTheSeedCorpus)
{
    // Seeds for fuzz/ConfigFuzz, in fuzz-corpus/ConfigFuzz of the working directory.
    const char* seeds[] = {
        "AddAllocator Main Heap [granularity=32]\nAddCategory Debug []\nAddCategory Cat "
        "[budget={big}]\n"
        "AddCategoryAllocator Debug Main []\n"
        "AddCategoryAllocator Cat Main [tracking=1, boundary=8, trackingsnapshot=1, clearalloc=1]\n"
        "SetDebugCategory Debug\nSetLogging seed.log Cat [buffering=64]\nSetAutoValidate Cat "
        "[frequency=1, "
        "boundary=1]\n",
        "AddAllocator Main Heap []\nAddCategory A []\nAddCategory Dbg []\nAddCategoryAllocator.pc "
        "A Main "
        "[tracking={{debug}?1:0}, temporaryalloc=1]\nAddCategoryAllocator Dbg Main "
        "[]\nSetDebugCategory Dbg Internal\n",
        "AddCategory Render [budget=1000]\nAddCategory Renderer []\n",
        "# remark\nAddAllocator.console X Heap []\nBogus\n",
    };
    std::filesystem::create_directories("fuzz-corpus/ConfigFuzz");
    int n = 0;
    for (const char* seed : seeds)
    {
        std::ofstream out("fuzz-corpus/ConfigFuzz/seed" + std::to_string(n++), std::ios::binary);
        out << seed;
    }
    EXPECT_TRUE(fileExists("fuzz-corpus/ConfigFuzz/seed0"));
}
