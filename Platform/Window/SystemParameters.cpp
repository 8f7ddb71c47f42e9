// The system-parameter store: one set of values for the process, under one lock.
#include "Platform/Window/SystemParameters.h"

#include <cstring>
#include <mutex>

namespace Platform
{
namespace
{
constexpr uint32_t kDefaultAccessFlags =
    ACCESS_AVAILABLE | ACCESS_HOTKEY_ACTIVE | ACCESS_CONFIRM_HOTKEY;

struct Store
{
    int32_t screenSaverActive = 1;
    STICKYKEYS sticky{sizeof(STICKYKEYS), kDefaultAccessFlags};
    TOGGLEKEYS toggle{sizeof(TOGGLEKEYS), kDefaultAccessFlags};
    FILTERKEYS filter{sizeof(FILTERKEYS), kDefaultAccessFlags, 1000, 500, 500, 0};
    int32_t mouseTrails = 0;
    uint32_t broadcasts = 0;
};

std::mutex s_lock;
Store s_store;

template <class Record> bool readRecord(const Record& stored, void* out)
{
    Record* record = static_cast<Record*>(out);
    if (!record || record->cbSize != sizeof(Record))
        return false;
    std::memcpy(record, &stored, sizeof(Record));
    return true;
}

template <class Record> bool writeRecord(Record& stored, const void* in)
{
    const Record* record = static_cast<const Record*>(in);
    if (!record || record->cbSize != sizeof(Record))
        return false;
    std::memcpy(&stored, record, sizeof(Record));
    return true;
}
} // namespace

bool systemParametersInfo(uint32_t action, uint32_t uiParam, void* pvParam, uint32_t winIni)
{
    std::lock_guard<std::mutex> guard(s_lock);
    bool ok = false;
    bool write = false;
    switch (action)
    {
    case SPI_GETSCREENSAVEACTIVE:
        if ((ok = pvParam != nullptr))
            *static_cast<int32_t*>(pvParam) = s_store.screenSaverActive;
        break;
    case SPI_SETSCREENSAVEACTIVE:
        s_store.screenSaverActive = uiParam ? 1 : 0;
        ok = write = true;
        break;
    case SPI_GETSTICKYKEYS:
        ok = readRecord(s_store.sticky, pvParam);
        break;
    case SPI_SETSTICKYKEYS:
        ok = write = writeRecord(s_store.sticky, pvParam);
        break;
    case SPI_GETTOGGLEKEYS:
        ok = readRecord(s_store.toggle, pvParam);
        break;
    case SPI_SETTOGGLEKEYS:
        ok = write = writeRecord(s_store.toggle, pvParam);
        break;
    case SPI_GETFILTERKEYS:
        ok = readRecord(s_store.filter, pvParam);
        break;
    case SPI_SETFILTERKEYS:
        ok = write = writeRecord(s_store.filter, pvParam);
        break;
    case SPI_GETMOUSETRAILS:
        if ((ok = pvParam != nullptr))
            *static_cast<int32_t*>(pvParam) = s_store.mouseTrails;
        break;
    case SPI_SETMOUSETRAILS:
        s_store.mouseTrails = int32_t(uiParam);
        ok = write = true;
        break;
    default:
        break;
    }
    if (write && (winIni & SPIF_SENDCHANGE))
        ++s_store.broadcasts;
    return ok;
}

uint32_t systemParameterBroadcastCount()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_store.broadcasts;
}

void resetSystemParameters()
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_store = Store();
}

} // namespace Platform
