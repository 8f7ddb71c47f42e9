// Character states, their manager and the context that runs them: each step the current state
// turns the character's input into a wanted velocity, and may hand over to another state.
//
// Invariants: the manager holds at most one state per type (not owned, they outlive it); the
// context always has a current state type, and changes state only through setState, which
// tells the old state it is left and the new one it is entered.
//
// Entry points: CharacterInput, CharacterOutput, CharacterState, CharacterStateManager,
// CharacterContext.
#pragma once

#include "Platform/Physics/Character/CharacterProxy.h"

#include <cstdint>

namespace Platform::Physics
{

struct CharacterInput
{
    float inputLR = 0.0f; // stick axes in [-1, 1]
    float inputUD = 0.0f;
    bool wantJump = false;
    bool atLadder = false;
    float up[3] = {0.0f, 1.0f, 0.0f};
    float forward[3] = {1.0f, 0.0f, 0.0f};
    float dt = 0.0f;
    float invDt = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float characterGravity[3] = {0.0f, -9.8f, 0.0f};
    CharacterSurfaceInfo surfaceInfo;
    uintptr_t userData = 0;
};

struct CharacterOutput
{
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    float inputVelocity[3] = {0.0f, 0.0f, 0.0f};
};

class CharacterContext;

class CharacterState
{
public:
    virtual ~CharacterState() = default;
    virtual int32_t type() const = 0;
    virtual void enterState(CharacterContext& context, int32_t previous,
                            const CharacterInput& input, CharacterOutput& output)
    {
        (void)context, (void)previous, (void)input, (void)output;
    }
    virtual void leaveState(CharacterContext& context, int32_t next, const CharacterInput& input,
                            CharacterOutput& output)
    {
        (void)context, (void)next, (void)input, (void)output;
    }
    // The wanted velocity of this step.
    virtual void update(CharacterContext& context, const CharacterInput& input,
                        CharacterOutput& output) = 0;
    // Hands over to another state through context.setState when the input asks for it.
    virtual void change(CharacterContext& context, const CharacterInput& input,
                        CharacterOutput& output)
    {
        (void)context, (void)input, (void)output;
    }
};

class CharacterStateManager
{
public:
    static constexpr int32_t kMaxStates = 16;
    // Replaces the state of the same type; types outside 0..kMaxStates-1 are refused.
    bool registerState(CharacterState* state);
    CharacterState* state(int32_t type) const
    {
        return type >= 0 && type < kMaxStates ? m_states[type] : nullptr;
    }

private:
    CharacterState* m_states[kMaxStates] = {};
};

class CharacterContext
{
public:
    CharacterContext(const CharacterStateManager& manager, int32_t initialState)
        : m_manager(manager), m_state(initialState)
    {
    }
    virtual ~CharacterContext() = default;
    int32_t stateType() const { return m_state; }
    int32_t previousStateType() const { return m_previous; }
    const CharacterStateManager& manager() const { return m_manager; }
    // Leaves the current state and enters the new one (a type without a state is refused).
    bool setState(int32_t type, const CharacterInput& input, CharacterOutput& output);
    // Runs the current state's update, then its change; then the output filter, when on.
    void update(const CharacterInput& input, CharacterOutput& output);
    // Limits the change of velocity per second and the speed of the output (0: no limit).
    void setFilterParameters(float maxLinearAcceleration, float maxLinearSpeed);

private:
    const CharacterStateManager& m_manager;
    int32_t m_state;
    int32_t m_previous = -1;
    float m_maxAcceleration = 0.0f;
    float m_maxSpeed = 0.0f;
};

} // namespace Platform::Physics
