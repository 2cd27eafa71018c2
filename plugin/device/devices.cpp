// The input device registry.
#include "plugin/device/devices.h"

#include <cstring>
#include <mutex>
#include <portaudio.h>

#include "plugin/face/hostservices.h"
#include "shared/charset.h"

// Keeps input devices under lasting ids while PortAudio's indices change beneath them.
// builddevices fills the list; rebuilddevices matches a new enumeration against the old entries by
// name and host API, then appends what is new. Entries leave only in releasedevices, so an id is
// always its entry's position plus one. The public functions take registrylock, which is not
// recursive; the static helpers that read or change the list rely on their caller holding it.
static growablearray<deviceentry *> registry;
int defaultdevice = -1;
int selecteddevice = -1;
static std::mutex registrylock;

// The name of index's host API, or the empty text.
static const char *hostapiname(const PaDeviceInfo *info)
{
    const PaHostApiInfo *api = Pa_GetHostApiInfo(info->hostApi);
    return api && api->name ? api->name : "";
}

static void adddevice(int index, const PaDeviceInfo *info, const char *name)
{
    deviceentry *entry = new deviceentry();
    entry->id = registry.length + 1;
    entry->index = index;
    copytext(entry->name, name);
    // The unconverted name is what findsame and selectedpresent compare with. It is copied, as
    // PortAudio's strings do not outlive Pa_Terminate, and a missing name is kept as empty text,
    // just as the comparisons treat it.
    copytext(entry->paname, info->name ? info->name : "");
    copytext(entry->hostapi, hostapiname(info));
    registry.add(entry);
}

void builddevices()
{
    std::lock_guard<std::mutex> hold(registrylock);
    // An error comes back as a negative count, so the loop is skipped and the registry gains
    // nothing.
    int count = Pa_GetDeviceCount();
    convertedstring name; // one conversion held at a time
    for (int index = 0; index < count; index++) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        if (info && info->maxInputChannels > 0)
            adddevice(index, info, name.convert(info->name));
    }
    defaultdevice = selecteddevice = Pa_GetDefaultInputDevice();
}

// The first entry of this device that no device of this rebuild has taken
// yet (two devices of one name keep their order).
static deviceentry *findsame(const PaDeviceInfo *info, int kept)
{
    for (int i = 0; i < kept; i++) {
        deviceentry *entry = registry[i];
        // An index of -1 means not yet taken. Of two devices with the same name and host API, the
        // first takes the earlier entry and sets its index, so the second falls through to the
        // later one.
        if (entry->index == -1 && !strcmp(entry->paname, info->name ? info->name : "") &&
            !strcmp(entry->hostapi, hostapiname(info)))
            return entry;
    }
    return nullptr;
}

static deviceentry *findindex(int index)
{
    for (int i = 0; i < registry.length; i++)
        if (index != -1 && registry[i]->index == index)
            return registry[i];
    return nullptr;
}

void rebuilddevices()
{
    std::lock_guard<std::mutex> hold(registrylock);
    // Looked up before the indices are cleared, since afterwards nothing links the old index to
    // its entry. The entries are allocated singly, so this pointer stays good while the registry
    // grows. If the device moves from index 4 to 2, the selection moves to 2 with it.
    deviceentry *selected = findindex(selecteddevice);
    // Also true when both are -1, so a system that had no input picks up the first default that
    // appears.
    bool followsdefault = selecteddevice == defaultdevice;
    int kept = registry.length;
    // Clears all the old indices first; an entry no device claims below is thereby left marked as
    // gone.
    for (int i = 0; i < kept; i++)
        registry[i]->index = -1;
    int count = Pa_GetDeviceCount();
    convertedstring name;
    for (int index = 0; index < count; index++) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        if (!info || info->maxInputChannels <= 0)
            continue;
        if (deviceentry *entry = findsame(info, kept))
            entry->index = index;
        else
            adddevice(index, info, name.convert(info->name));
    }
    defaultdevice = Pa_GetDefaultInputDevice();
    if (followsdefault)
        selecteddevice = defaultdevice;
    else
        selecteddevice = selected ? selected->index : -1;
}

bool selectedpresent()
{
    std::lock_guard<std::mutex> hold(registrylock);
    const deviceentry *entry = findindex(selecteddevice);
    const PaDeviceInfo *info = entry ? Pa_GetDeviceInfo(entry->index) : nullptr;
    // The index alone proves little, as another device may hold it by now, so the name and host
    // API must match too.
    return info && info->maxInputChannels > 0 && !strcmp(entry->paname, info->name ? info->name : "") &&
           !strcmp(entry->hostapi, hostapiname(info));
}

void releasedevices()
{
    std::lock_guard<std::mutex> hold(registrylock);
    while (registry.length > 0) {
        // Shortened before the delete, so the length never counts a freed entry.
        registry.length--;
        delete registry[registry.length];
    }
}

static const deviceentry *findid(int id)
{
    for (int i = 0; i < registry.length; i++)
        if (registry[i]->id == id)
            return registry[i];
    return nullptr;
}

int deviceindex(int id)
{
    std::lock_guard<std::mutex> hold(registrylock);
    const deviceentry *entry = findid(id);
    return entry ? entry->index : -1;
}

int selecteddeviceid()
{
    std::lock_guard<std::mutex> hold(registrylock);
    const deviceentry *entry = findindex(selecteddevice);
    return entry ? entry->id : -1;
}

int selecteddeviceindex()
{
    std::lock_guard<std::mutex> hold(registrylock);
    return selecteddevice;
}

bool selectdevice(int id)
{
    std::lock_guard<std::mutex> hold(registrylock);
    const deviceentry *entry = findid(id);
    // A gone device keeps its id but cannot be selected; the earlier selection then stays.
    if (!entry || entry->index == -1)
        return false;
    selecteddevice = entry->index;
    return true;
}

bool devicelabel(int id, char (&text)[textbuffersize])
{
    std::lock_guard<std::mutex> hold(registrylock);
    const deviceentry *entry = findid(id);
    // Without an entry the text is left untouched, so the caller must check the result before
    // using it.
    if (entry)
        formattext(text, "%d: %s", entry->id, entry->name);
    return entry != nullptr;
}

int listdevices()
{
    std::lock_guard<std::mutex> hold(registrylock);
    if (registry.length == 0) {
        sendmessage(levelerror, "no input devices available");
        return 0;
    }
    for (int i = 0; i < registry.length; i++) {
        const deviceentry *entry = registry[i];
        // The default and the selection can be -1 as well, and without this test every gone device
        // would then be marked with them.
        bool present = entry->index != -1;
        sendmessage(leveloutput, "%d: %s%s%s", entry->id, entry->name,
                    present && entry->index == defaultdevice ? " \fs\f3(default)\fr" : "",
                    present && entry->index == selecteddevice ? " \fs\f0(used)\fr" : "");
    }
    return 1;
}
