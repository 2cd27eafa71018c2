// capturelatency: PortAudio's own account of the capture side's latency, for
// the latency breakdown of bench/latency.sh. It opens the default input
// device as the module opens its capture (the host's format, the device's
// default low input latency, frames per buffer left to PortAudio, clipping
// off), runs it for a second and prints
//   capture: input latency L ms, blocks of F frames
// where L is Pa_GetStreamInfo's inputLatency and F the largest block the
// callback was given.
//
//   capturelatency [rate] [channels]
#include <portaudio.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<unsigned long> largestblock{0};

int oncapture(const void *, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
              PaStreamCallbackFlags, void *)
{
    if (frames > largestblock.load())
        largestblock.store(frames);
    return paContinue;
}

int fail(const char *what, PaError error)
{
    fprintf(stderr, "capturelatency: %s: %s\n", what, Pa_GetErrorText(error));
    Pa_Terminate();
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    double rate = argc > 1 ? atof(argv[1]) : 44100;
    int channels = argc > 2 ? atoi(argv[2]) : 2;
    PaError error = Pa_Initialize();
    if (error != paNoError)
        return fail("Pa_Initialize", error);
    PaStreamParameters input = {};
    input.device = Pa_GetDefaultInputDevice();
    if (input.device == paNoDevice)
        return fail("no default input device", paNoDevice);
    input.channelCount = channels;
    input.sampleFormat = paInt16;
    input.suggestedLatency = Pa_GetDeviceInfo(input.device)->defaultLowInputLatency;
    PaStream *stream = nullptr;
    error = Pa_OpenStream(&stream, &input, nullptr, rate, paFramesPerBufferUnspecified, paClipOff,
                          oncapture, nullptr);
    if (error != paNoError)
        return fail("Pa_OpenStream", error);
    if ((error = Pa_StartStream(stream)) != paNoError)
        return fail("Pa_StartStream", error);
    Pa_Sleep(1000);
    const PaStreamInfo *info = Pa_GetStreamInfo(stream);
    double latency = info ? info->inputLatency : 0;
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
    Pa_Terminate();
    printf("capture: input latency %.1f ms, blocks of %lu frames\n", 1000 * latency,
           largestblock.load());
    return 0;
}
