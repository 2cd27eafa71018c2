// The module's two exports and the descriptor records init hands the host.
#include <cstring>

#include <portaudio.h>

#include "plugin/device/capture.h"
#include "plugin/face/controlvariables.h"
#include "plugin/device/devices.h"
#include "plugin/device/keeper.h"
#include "plugin/device/modulepin.h"
#include "plugin/device/stream.h"
#include "plugin/face/hostservices.h"
#include "plugin/micblender.h"
#include "plugin/audio/audiostate.h"
#include "plugin/audio/mixer.h"
#include "shared/common.h"

#define MICBLENDER_EXPORT extern "C" __attribute__((visibility("default")))

static plugindescriptor descriptor;
static audiohooks hooks;

// Ends in bounded time whatever the device does. Where the keeper did not
// end, or PortAudio could not be let go (a close given up still inside it,
// a JACK client whose server ended), its state is abandoned: the locks, the
// buffers and the registry stay, and the module stays loaded, so that
// PortAudio's threads never run code that was unmapped.
static int32_t unload()
{
    stopcapture(false);
    if (!endkeeper() || !portaudioreleased() || closelingers()) {
        pinmodule();
        return 0;
    }
    destroylocks();
    releasedevices();
    return 0;
}

static int32_t alwaysone()
{
    return 1;
}

MICBLENDER_EXPORT int32_t getapiversion()
{
    return pluginapiversion;
}

MICBLENDER_EXPORT plugindescriptor *init(const hostentry *host)
{
    sethostservices(host);
    lasterror = Pa_Initialize();
    if (lasterror != paNoError) {
        sendmessage(levelerror, "couldn't initialize portaudio");
        return nullptr;
    }
    builddevices();
    createlocks();
    startkeeper();

    memset(&descriptor, 0, sizeof descriptor);
    copytext(descriptor.name, modulename);
    descriptor.eight = 8;
    descriptor.version = 0x1000500;
    descriptor.build = 1086;
    descriptor.init = init;
    hostformat = audioformat{0, 0, 0, 0};

    descriptor.unload = unload;
    descriptor.alwaysone = alwaysone;
    descriptor.setvar = setvar;
    descriptor.getvar = getvar;
    descriptor.listvars = listvars;
    descriptor.audio = &hooks;
    hooks.mix = mix;
    hooks.setformat = setformat;
    hooks.format = &hostformat;
    return &descriptor;
}
