#include "Engine/Game/Application/DemoSetup.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Game/Application/StartupScript.h"

#include <atomic>
#include <cstring>

namespace km
{

namespace
{

std::atomic<DemoRecord*> s_publishedDemo{nullptr};

// Bounds the search for a free record name; a folder never holds this many recordings.
constexpr uint32_t kMaxUniqueTries = 100000;

void replaceBackslashes(String& name)
{
    for (char* c = name.begin(); c != name.end(); ++c)
        if (*c == '\\')
            *c = '/';
}

void prefixTempWhenRelative(String& name)
{
    if (name.empty() || name[0] != '/')
        name.insertCString(0, "/temp/");
}

bool existsWithTxt(DemoFileProbe& probe, const String& name)
{
    String path(name);
    path.appendCString(".txt");
    return probe.exists(path.c_str());
}

} // namespace

void DemoRecord::setRecordFile(const char* name)
{
    m_recordFile.assignCString(name ? name : "");
    const bool wasPlaying = m_playing != 0;
    m_playing = 0;
    m_recording = m_recordFile.empty() ? 0 : 1;
    m_changed |= Change_Recording | Change_RecordName;
    if (wasPlaying)
        m_changed |= Change_Playing;
}

void DemoRecord::setPlaybackFile(const char* name)
{
    m_playbackFile.assignCString(name ? name : "");
    const bool wasRecording = m_recording != 0;
    m_recording = 0;
    m_playing = m_playbackFile.empty() ? 0 : 1;
    m_changed |= Change_Playing | Change_PlaybackName;
    if (wasRecording)
        m_changed |= Change_Recording;
}

void DemoRecord::setForcedTickCount(int32_t count)
{
    if (m_forcedTickCount != count)
        m_changed |= Change_ForcedTicks;
    m_forcedTickCount = count;
}

DemoRecord* publishedDemoRecord()
{
    return s_publishedDemo.load(std::memory_order_acquire);
}

void publishDemoRecord(DemoRecord* record)
{
    s_publishedDemo.store(record, std::memory_order_release);
}

bool VfsDemoFileProbe::exists(const char* path)
{
    return m_fileSystem->exists(path);
}

bool demoNameHasParentSegment(const char* name)
{
    const char* segment = name;
    for (const char* c = name;; ++c)
    {
        if (*c == '/' || *c == '\\' || *c == 0)
        {
            if (c - segment == 2 && segment[0] == '.' && segment[1] == '.')
                return true;
            if (*c == 0)
                return false;
            segment = c + 1;
        }
    }
}

bool makeRecordDemoName(const char* name, bool allowOverwrite, DemoFileProbe& probe, String& out)
{
    if (!name || demoNameHasParentSegment(name))
        return false;
    String result(name);
    replaceBackslashes(result);
    prefixTempWhenRelative(result);
    if (!allowOverwrite)
    {
        for (uint32_t tries = 0; tries < kMaxUniqueTries && existsWithTxt(probe, result); ++tries)
        {
            size_t digitsStart = result.size();
            while (digitsStart > 0 && result[digitsStart - 1] >= '0' &&
                   result[digitsStart - 1] <= '9')
                --digitsStart;
            uint64_t number = 0;
            for (size_t i = digitsStart; i < result.size(); ++i)
                number =
                    number < 1000000000000ull ? number * 10 + uint64_t(result[i] - '0') : number;
            String next = result.substr(0, digitsStart);
            char digits[24];
            snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(number + 1));
            next.appendCString(digits);
            result = next;
        }
    }
    out = result;
    return true;
}

bool makePlaybackDemoName(const char* name, DemoFileProbe& probe, String& out)
{
    if (!name || demoNameHasParentSegment(name))
        return false;
    String result(name);
    prefixTempWhenRelative(result);
    if (!existsWithTxt(probe, result))
    {
        if (result.size() >= 6 && equalsNoCaseN(result.c_str(), "/temp/", 6))
            result = result.substr(6);
        result.insertCString(0, "/data/");
    }
    replaceBackslashes(result);
    out = result;
    return true;
}

void setupDemo(DemoSettings& settings, DemoRecord& record, DemoFileProbe& probe)
{
    if (!settings.TimeDemo.empty())
    {
        settings.RecordDemoFileName.clear();
        settings.PlaybackDemoFileName.assign(settings.TimeDemo.c_str());
    }
    String name;
    if (!settings.RecordDemoFileName.empty())
    {
        if (makeRecordDemoName(settings.RecordDemoFileName.c_str(), settings.AllowOverwrite, probe,
                               name))
            record.setRecordFile(name.c_str());
    }
    else if (!settings.PlaybackDemoFileName.empty())
    {
        if (makePlaybackDemoName(settings.PlaybackDemoFileName.c_str(), probe, name))
        {
            record.setForcedTickCount(settings.ForcedDeltaTickCount);
            record.setPlaybackFile(name.c_str());
        }
    }
    if (settings.PauseOnStartup)
    {
        if (record.m_recording)
            record.m_changed |= DemoRecord::Change_Recording;
        record.m_recording = 0;
        if (!record.m_paused)
            record.m_changed |= DemoRecord::Change_Paused;
        record.m_paused = 1;
    }
    record.m_changed &= DemoRecord::Change_Kept;
}

} // namespace km
