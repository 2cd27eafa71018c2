// The input device registry.
#include "plugin/device/devices.h"

#include <portaudio.h>

#include "plugin/face/hostservices.h"
#include "shared/charset.h"

static growablearray<deviceentry *> registry;

int defaultdevice = -1;
int selecteddevice = -1;

static void adddevice(int index, const char *name)
{
    deviceentry *entry = new deviceentry();
    entry->id = registry.length + 1;
    entry->index = index;
    copytext(entry->name, name);
    registry.add(entry);
}

void builddevices()
{
    int count = Pa_GetDeviceCount();
    convertedstring name; // one conversion held at a time
    for (int index = 0; index < count; index++) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        if (info && info->maxInputChannels > 0)
            adddevice(index, name.convert(info->name));
    }
    defaultdevice = selecteddevice = Pa_GetDefaultInputDevice();
}

void releasedevices()
{
    while (registry.length > 0) {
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
    const deviceentry *entry = findid(id);
    return entry ? entry->index : -1;
}

int selecteddeviceid()
{
    if (selecteddevice == -1)
        return -1;
    for (int i = 0; i < registry.length; i++)
        if (registry[i]->index == selecteddevice)
            return registry[i]->id;
    return -1;
}

int listdevices()
{
    if (registry.length == 0) {
        sendmessage(levelerror, "no input devices available");
        return 0;
    }
    for (int i = 0; i < registry.length; i++) {
        const deviceentry *entry = registry[i];
        sendmessage(leveloutput, "%d: %s%s%s", entry->id, entry->name,
                    entry->index == defaultdevice ? " \fs\f3(default)\fr" : "",
                    entry->index == selecteddevice ? " \fs\f0(used)\fr" : "");
    }
    return 1;
}
