// The state manager and context: registration, state changes with their enter and leave calls,
// and the output filter.
#include "Platform/Physics/Character/CharacterState.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Platform::Physics;

namespace
{

struct LogState final : CharacterState
{
    LogState(int32_t t, std::vector<int32_t>& log, float speed) : t(t), log(log), speed(speed) {}
    int32_t type() const override { return t; }
    void enterState(CharacterContext&, int32_t, const CharacterInput&, CharacterOutput&) override
    {
        log.push_back(100 + t);
    }
    void leaveState(CharacterContext&, int32_t, const CharacterInput&, CharacterOutput&) override
    {
        log.push_back(200 + t);
    }
    void update(CharacterContext&, const CharacterInput&, CharacterOutput& out) override
    {
        out.velocity[0] = speed;
    }
    void change(CharacterContext& context, const CharacterInput& input,
                CharacterOutput& out) override
    {
        if (input.wantJump && next >= 0)
            context.setState(next, input, out);
    }
    int32_t t;
    std::vector<int32_t>& log;
    float speed;
    int32_t next = -1;
};

TEST(CharacterStateTest, ManagerRefusesTypesOutOfRange)
{
    std::vector<int32_t> log;
    LogState bad(CharacterStateManager::kMaxStates, log, 0.0f);
    LogState good(3, log, 0.0f);
    CharacterStateManager manager;
    EXPECT_FALSE(manager.registerState(&bad));
    EXPECT_FALSE(manager.registerState(nullptr));
    EXPECT_TRUE(manager.registerState(&good));
    EXPECT_EQ(manager.state(3), &good);
    EXPECT_EQ(manager.state(-1), nullptr);
}

TEST(CharacterStateTest, ChangeLeavesThenEnters)
{
    std::vector<int32_t> log;
    LogState ground(0, log, 1.0f), air(1, log, 2.0f);
    ground.next = 1;
    CharacterStateManager manager;
    manager.registerState(&ground);
    manager.registerState(&air);
    CharacterContext context(manager, 0);
    CharacterInput input;
    CharacterOutput output;
    context.update(input, output);
    EXPECT_EQ(context.stateType(), 0);
    EXPECT_FLOAT_EQ(output.velocity[0], 1.0f);
    input.wantJump = true;
    context.update(input, output);
    EXPECT_EQ(context.stateType(), 1);
    EXPECT_EQ(context.previousStateType(), 0);
    EXPECT_EQ(log, (std::vector<int32_t>{200, 101}));
    EXPECT_FALSE(context.setState(7, input, output));
    EXPECT_EQ(context.stateType(), 1);
}

TEST(CharacterStateTest, FilterLimitsAccelerationAndSpeed)
{
    std::vector<int32_t> log;
    LogState fast(0, log, 10.0f);
    CharacterStateManager manager;
    manager.registerState(&fast);
    CharacterContext context(manager, 0);
    context.setFilterParameters(20.0f, 0.0f);
    CharacterInput input;
    input.dt = 0.1f;
    CharacterOutput output;
    context.update(input, output);
    EXPECT_FLOAT_EQ(output.velocity[0], 2.0f);
    context.setFilterParameters(0.0f, 4.0f);
    context.update(input, output);
    EXPECT_FLOAT_EQ(output.velocity[0], 4.0f);
}

} // namespace
