// The character state manager and context; see CharacterState.h.
#include "Platform/Physics/Character/CharacterState.h"

#include <cmath>

namespace Platform::Physics
{

bool CharacterStateManager::registerState(CharacterState* state)
{
    if (!state || state->type() < 0 || state->type() >= kMaxStates)
        return false;
    m_states[state->type()] = state;
    return true;
}

bool CharacterContext::setState(int32_t type, const CharacterInput& input, CharacterOutput& output)
{
    CharacterState* next = m_manager.state(type);
    if (!next)
        return false;
    if (type == m_state)
        return true;
    if (CharacterState* current = m_manager.state(m_state))
        current->leaveState(*this, type, input, output);
    m_previous = m_state;
    m_state = type;
    next->enterState(*this, m_previous, input, output);
    return true;
}

void CharacterContext::update(const CharacterInput& input, CharacterOutput& output)
{
    CharacterState* current = m_manager.state(m_state);
    if (!current)
        return;
    current->update(*this, input, output);
    current->change(*this, input, output);
    if (m_maxAcceleration > 0.0f && input.dt > 0.0f)
    {
        float delta[3];
        float length = 0.0f;
        for (int32_t a = 0; a < 3; ++a)
        {
            delta[a] = output.velocity[a] - input.velocity[a];
            length += delta[a] * delta[a];
        }
        length = std::sqrt(length);
        const float limit = m_maxAcceleration * input.dt;
        if (length > limit)
            for (int32_t a = 0; a < 3; ++a)
                output.velocity[a] = input.velocity[a] + delta[a] * (limit / length);
    }
    if (m_maxSpeed > 0.0f)
    {
        const float speed = std::sqrt(output.velocity[0] * output.velocity[0] +
                                      output.velocity[1] * output.velocity[1] +
                                      output.velocity[2] * output.velocity[2]);
        if (speed > m_maxSpeed)
            for (float& v : output.velocity)
                v *= m_maxSpeed / speed;
    }
}

void CharacterContext::setFilterParameters(float maxLinearAcceleration, float maxLinearSpeed)
{
    m_maxAcceleration = maxLinearAcceleration;
    m_maxSpeed = maxLinearSpeed;
}

} // namespace Platform::Physics
