// The texture side that the shader system and the game renderer call: the texture manager
// (texture-binding slots of shader databases, its frame step, start-up and shut-down, the
// delayed-release countdown) and the texture streaming manager (pending work and the per-frame
// streaming record). Both are interfaces: the texture subsystem is not built yet, so the
// process installs the Null versions, which keep nothing and stream nothing.
//
// Entry points: TextureManager, NullTextureManager, TextureStreamingManager,
// NullTextureStreamingManager, g_textureManager, g_textureStreamingManager,
// TextureBindingEntry, TextureValueParameter.
#pragma once

#include <cstdint>

namespace km
{

// One texture-binding entry of a program record: the addresses of its two slot words (byte
// offsets 8 and 136 of the entry), which the texture manager fills.
struct TextureBindingEntry
{
    uint8_t* first;
    uint8_t* second;
};

// A value parameter of a surface shader table: its name and its slot word (0xFFFFFFFF until
// the texture manager assigns one).
struct TextureValueParameter
{
    const char* name;
    uint32_t* slot;
};

class TextureManager
{
public:
    virtual ~TextureManager() = default;
    // Assigns slots to a database's bindings; the record is kept per database until
    // unregisterTextureBindings.
    virtual void registerTextureBindings(const void* database, const TextureBindingEntry* entries,
                                         uint32_t entryCount, const TextureValueParameter* values,
                                         uint32_t valueCount) = 0;
    virtual void unregisterTextureBindings(const void* database) = 0;
    virtual void startup() = 0;
    virtual void shutdown() = 0;
    virtual void frame() = 0;
    // Counts the delayed-release timer down by seconds.
    virtual void updateDelayedRelease(float seconds) = 0;
};

// Keeps nothing: bindings are accepted and forgotten, the slot words left as they are.
class NullTextureManager final : public TextureManager
{
public:
    void registerTextureBindings(const void*, const TextureBindingEntry*, uint32_t,
                                 const TextureValueParameter*, uint32_t) override
    {
    }
    void unregisterTextureBindings(const void*) override {}
    void startup() override {}
    void shutdown() override {}
    void frame() override {}
    void updateDelayedRelease(float) override {}
};

// What the game renderer hands texture streaming each rendered frame: the frame time, a valid
// flag and the leading bytes of the current view.
struct TextureStreamingRecord
{
    static constexpr uint32_t kViewBytes = 1184;
    float frameTime = 0;
    bool valid = false;
    const void* view = nullptr; // kViewBytes bytes
};

class TextureStreamingManager
{
public:
    virtual ~TextureStreamingManager() = default;
    virtual bool hasPendingWork() const = 0;
    virtual void update(const TextureStreamingRecord& record) = 0;

    // A level start-up re-creates the pool with a new size in bytes; false while the old pool
    // still holds data that cannot be released yet.
    virtual bool recreatePool(uint64_t bytes) { return (void)bytes, true; }
    // Called when a load that had to be forced into the pool did not fit.
    virtual void setForceLoadNotFitCallback(void (*callback)()) { (void)callback; }
    // The "DumpPoolOnForceLoadNotFitting" setting, and the dump it asks for (which also clears
    // the "DebugDumpPool" request).
    virtual bool dumpsPoolOnForceLoadNotFitting() const { return false; }
    virtual void dumpPool() {}
};

class NullTextureStreamingManager final : public TextureStreamingManager
{
public:
    bool hasPendingWork() const override { return false; }
    void update(const TextureStreamingRecord&) override {}
};

// The installed managers, or null while none exists (callers test before use).
extern TextureManager* g_textureManager;
extern TextureStreamingManager* g_textureStreamingManager;

} // namespace km
