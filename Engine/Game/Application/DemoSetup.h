// The demo record: what the client's recorder and player are told to record or play back, and
// the demo set-up that fills it from DemoSettings when the application starts. Names are
// virtual paths without the ".txt" their files carry; a relative name lives under "/temp/".
// A name holding a ".." segment is refused (nothing is recorded or played), so settings and the
// command line cannot reach outside the mounted folders.
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

class DemoSettings;
class VirtualFileSystem;

class DemoRecord
{
public:
    enum Change : uint32_t
    {
        Change_Playing = 0x1,
        Change_Recording = 0x2,
        Change_PlaybackName = 0x8,
        Change_RecordName = 0x10,
        Change_ForcedTicks = 0x40,
        Change_Paused = 0x100,
        Change_Kept = 0x400, // survives the clearing at the end of set-up
    };

    void setRecordFile(const char* name);
    void setPlaybackFile(const char* name);
    void setForcedTickCount(int32_t count);

    String m_playbackFile;
    String m_recordFile;
    uint32_t m_changed = 0;
    int32_t m_playing = 0;
    int32_t m_paused = 0;
    int32_t m_recording = 0;
    int32_t m_recorderWord = 0; // kept by the client's recorder and player
    int32_t m_forcedTickCount = 0;
    int32_t m_playerWords[5] = {};
};

// The process's demo record (the application's), or null; read by the client's recorder.
DemoRecord* publishedDemoRecord();
void publishDemoRecord(DemoRecord* record);

// Whether a demo file exists; the production probe asks the virtual file system.
class DemoFileProbe
{
public:
    virtual bool exists(const char* path) = 0;

protected:
    ~DemoFileProbe() = default;
};

class VfsDemoFileProbe final : public DemoFileProbe
{
public:
    explicit VfsDemoFileProbe(VirtualFileSystem& fileSystem) : m_fileSystem(&fileSystem) {}
    bool exists(const char* path) override;

private:
    VirtualFileSystem* m_fileSystem;
};

// True when a name has a "." ".." segment between "/" or "\" separators.
bool demoNameHasParentSegment(const char* name);

// The record name as the set-up makes it: "\" to "/", "/temp/" before a relative name, and,
// unless overwrite, the first free name of name, name1, name2... (digits that end the name
// count on). False (out untouched) for a refused name.
bool makeRecordDemoName(const char* name, bool allowOverwrite, DemoFileProbe& probe, String& out);
// The playback name: "/temp/" before a relative name; when its ".txt" file does not exist, a
// "/temp/" prefix (any case) is dropped and "/data/" put in front; "\" to "/". False for a
// refused name.
bool makePlaybackDemoName(const char* name, DemoFileProbe& probe, String& out);

// The demo set-up of the application's start: TimeDemo turns into a playback, the record or
// playback name is made and handed to the record, PauseOnStartup, then only bit 0x400 of the
// changes is kept. The settings' names are updated as the steps change them.
void setupDemo(DemoSettings& settings, DemoRecord& record, DemoFileProbe& probe);

} // namespace km
