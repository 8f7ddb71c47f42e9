// The named forms of the job memory move and the transfer recorder.
#include "Engine/Core/Memory/JobMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

struct Recorded
{
    std::string name;
    size_t length;
    int64_t tag;
    bool wait;
};

class Recorder : public JobTransferRecorder
{
public:
    std::vector<Recorded> events;
    void onTransfer(const char* name, size_t length, uint32_t tag) override
    {
        events.push_back({name ? name : "", length, tag, false});
    }
    void onWait(int32_t tag) override { events.push_back({"", 0, tag, true}); }
};

using TransferForm = void (*)(const char*, void*, const void*, size_t, uint32_t);

TEST(JobMemoryForms, EveryFormCopiesAndIsRecorded)
{
    const TransferForm forms[] = {jobMemoryTransferA, jobMemoryTransferB, jobMemoryTransferC,
                                  jobMemoryTransferD, jobMemoryTransferE};
    Recorder recorder;
    EXPECT_EQ(nullptr, setJobTransferRecorder(&recorder));
    uint32_t tag = 3;
    for (TransferForm form : forms)
    {
        const char source[8] = "abcdefg";
        char destination[8] = {};
        form("form", destination, source, sizeof(source), tag++);
        EXPECT_STREQ(source, destination);
    }
    jobMemoryWaitForTag(2);
    jobMemoryWaitForTag(kAllJobTransferTags);
    EXPECT_EQ(&recorder, setJobTransferRecorder(nullptr));

    ASSERT_EQ(7u, recorder.events.size());
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ("form", recorder.events[i].name);
        EXPECT_EQ(8u, recorder.events[i].length);
        EXPECT_EQ(static_cast<int64_t>(3 + i), recorder.events[i].tag);
        EXPECT_FALSE(recorder.events[i].wait);
    }
    EXPECT_TRUE(recorder.events[5].wait);
    EXPECT_EQ(2, recorder.events[5].tag);
    EXPECT_EQ(-1, recorder.events[6].tag);
}

TEST(JobMemoryForms, WithoutARecorderNothingIsReported)
{
    char a[4] = "xyz";
    char b[4] = {};
    jobMemoryTransferE("out", b, a, 4, 24);
    jobMemoryWaitForTag(1);
    EXPECT_STREQ("xyz", b);
}

} // namespace
} // namespace km
