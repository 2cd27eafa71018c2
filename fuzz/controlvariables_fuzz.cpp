// Console input for the control variables, in an audio format from the
// input: the first four bytes give the channels, the sample format and the
// chunk length, then up to the first NUL is the name, the rest the value.
// setvar and getvar must answer without crashing, every message and value
// text stay within 259 characters and the settings within their ranges. A
// device is chosen and PortAudio is not running, so start builds the
// capture buffers for the format and then fails at the stream.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/modulehost.h"
#include "plugin/audio/audiostate.h"
#include "plugin/device/capture.h"
#include "plugin/face/controlvariables.h"
#include "plugin/device/devices.h"
#include "plugin/micblender.h"
#include "plugin/face/settings.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool inrange(const std::atomic<float> &value, float low, float high)
{
    float v = readsetting(value);
    return v >= low && v <= high;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    recordinghost &host = modulehost();
    if (size < 4)
        return 0;
    static const int formats[] = {hostformats8, hostformats16, hostformatu8, 0x0010, 0};
    audioformat format;
    format.channels = data[0] % 9;
    format.rate = 44100;
    format.format = formats[data[1] % 5];
    format.samples = data[2] | data[3] << 8;
    setformat(&format);
    selecteddevice = 0;

    std::string input((const char *)data + 4, size - 4);
    size_t cut = input.find('\0');
    std::string name = input.substr(0, cut);
    std::string value = cut == std::string::npos ? "" : input.substr(cut + 1);
    int answer = setvar(name.c_str(), value.c_str());
    check(answer == 0 || answer == 1);
    getvar(name.c_str());
    check(inrange(settings.mixratio, 0, 2) && inrange(settings.srcgain, 0, 2) && inrange(settings.mixgain, 0, 2) &&
          inrange(settings.prefill, 0.2f, 0.8f));
    check(!captureopen());
    checkmessages(host);
    return 0;
}
