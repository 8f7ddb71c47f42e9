// Foci of spatial streaming: the point the manager streams around. A camera focus follows the
// active target camera, a position focus is a fixed point; the focus stack hands the application
// the current focus each frame (the top of the stack, else the default camera focus). The stack
// owns its two built-in foci, never the foci pushed on it, and holds at most 32 (a push beyond
// that is dropped). Game loop thread only.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace Qv::Allocator
{
class ICoreAllocator;
}

namespace km
{

class SpatialStreamingFocus
{
public:
    virtual ~SpatialStreamingFocus() = default;
    virtual const char* getName() const = 0;
    virtual bool isValid() const = 0;
    virtual void getPosition(float& x, float& z) const = 0;
    // Removed from the stack by removeResettable.
    virtual bool isResettable() const = 0;
    // Where the focus is expected to be after the given time.
    virtual void getLookAheadPosition(float seconds, float& x, float& z) const = 0;
    // Whether content missing at this focus may pause the game.
    virtual bool blocksGame() const = 0;
    virtual void update(float dt) = 0;
};

class CameraSpatialStreamingFocus : public SpatialStreamingFocus
{
public:
    explicit CameraSpatialStreamingFocus(const char* label);

    const char* getName() const override { return m_name; }
    bool isValid() const override { return m_valid; }
    void getPosition(float& x, float& z) const override;
    bool isResettable() const override { return false; }
    void getLookAheadPosition(float seconds, float& x, float& z) const override;
    bool blocksGame() const override { return true; }
    // Follows the active target camera; invalid when there is none or its transform is the
    // identity, the reference transform or all zero.
    void update(float dt) override;

    float speed() const { return m_speed; }

private:
    bool m_valid = false;
    float m_x = 0, m_z = 0;
    float m_dirX = 0, m_dirZ = 0;
    float m_speed = 0;
    LinearTransform m_reference;
    char m_name[128];
};

class PositionSpatialStreamingFocus : public SpatialStreamingFocus
{
public:
    PositionSpatialStreamingFocus(float x, float z, bool resettable, const char* label);

    const char* getName() const override { return m_name; }
    bool isValid() const override { return true; }
    void getPosition(float& x, float& z) const override;
    bool isResettable() const override { return m_resettable; }
    void getLookAheadPosition(float, float& x, float& z) const override;
    bool blocksGame() const override { return false; }
    void update(float) override {}
    // Re-fills the name from the label.
    virtual void setName(const char* label);

    void setPosition(float x, float z);

private:
    float m_x, m_z;
    bool m_resettable;
    char m_name[128];
};

class SpatialStreamingFocusStack
{
public:
    static constexpr uint32_t kCapacity = 32;

    explicit SpatialStreamingFocusStack(Qv::Allocator::ICoreAllocator* allocator);
    virtual ~SpatialStreamingFocusStack() = default;

    // Appends the focus unless it is already the top.
    virtual void push(SpatialStreamingFocus* focus);
    // Removes the first occurrence, keeping the order of the rest; null when absent.
    virtual SpatialStreamingFocus* remove(SpatialStreamingFocus* focus);
    virtual void removeResettable();

    // The last pushed focus, or the default focus.
    SpatialStreamingFocus* top();
    // Follows the free camera, then updates every focus bottom to top and the default focus.
    void update(float dt);

    uint32_t size() const { return m_count; }
    SpatialStreamingFocus* at(uint32_t i) const { return m_foci[i]; }
    CameraSpatialStreamingFocus& defaultFocus() { return m_default; }
    PositionSpatialStreamingFocus& freeCameraFocus() { return m_freeCamera; }

private:
    Qv::Allocator::ICoreAllocator* m_allocator;
    CameraSpatialStreamingFocus m_default;
    PositionSpatialStreamingFocus m_freeCamera;
    SpatialStreamingFocus* m_foci[kCapacity] = {};
    uint32_t m_count = 0;
};

} // namespace km
