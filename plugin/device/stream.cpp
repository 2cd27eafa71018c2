// Opening, starting and closing the capture stream.
#include "plugin/device/stream.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "plugin/audio/audiostate.h"
#include "plugin/audio/blend.h"
#include "plugin/audio/capturecallback.h"
#include "plugin/face/hostservices.h"
#include "plugin/face/settings.h"

static PaStreamParameters streamparameters;
// Numbers the streams opened, for their callbacks' user data.
static uint32_t streamsopened = 0;
static std::atomic<int> lingering{0};

// Where the device refuses the host's channel count or rate, the next try:
// its own channels up to the host's (then all of them, for a device that
// takes only those), or its own default rate. False when nothing is left to
// try for that refusal, or the conversion could not map the host's
// channels.
static bool fitdevice(PaError refusal, const audioformat &format, const PaDeviceInfo *info, double &rate)
{
    if (!info || format.channels > conversionmaxchannels)
        return false;
    PaStreamParameters &p = streamparameters;
    if (refusal == paInvalidChannelCount) {
        int own = info->maxInputChannels;
        int fewer = own < format.channels ? own : format.channels;
        int next = p.channelCount != fewer ? fewer : own;
        if (next < 1 || next == p.channelCount)
            return false;
        p.channelCount = next;
        return true;
    }
    if (refusal == paInvalidSampleRate && info->defaultSampleRate >= 1 && info->defaultSampleRate != rate) {
        rate = info->defaultSampleRate;
        return true;
    }
    return false;
}

// Opens the stream at the host's format, or at the device's own channels or
// rate where it refuses the host's; the buffers with their conversion are
// made before each try, while no stream exists.
static PaError openstream(const audioformat &format, const PaDeviceInfo *info, PaStream *&stream, double &rate)
{
    rate = (double)format.rate;
    PaError result = paNoError;
    uint32_t number = ++streamsopened;
    for (int tries = 0; tries < 4; tries++) {
        replacebuffers(format, streamparameters.sampleFormat, streamparameters.channelCount, (int32_t)lround(rate),
                       number);
        // Dither off: where the host API captures 16-bit samples and
        // PortAudio converts them to 8 bits (Windows), its dithering
        // converters write nothing.
        result = Pa_OpenStream(&stream, &streamparameters, nullptr, rate, paFramesPerBufferUnspecified,
                               paClipOff | paDitherOff, capturecallback, (void *)(uintptr_t)number);
        if (result == paNoError || !fitdevice(result, format, info, rate))
            return result;
    }
    return result;
}

// Which rate and channels the device was opened with, beside the host's.
static void reportopened(const audioformat &format, double rate)
{
    if (debugging())
        sendaudiomessage(leveldebug,
                         "capture opened at %d Hz with %d channels, for the host's %d Hz with %d channels",
                         (int)lround(rate), streamparameters.channelCount, format.rate, format.channels);
}

int opencapture(const audioformat &format, int device, bool report)
{
    int level = report ? levelerror : leveldebug;
    if (!report && !debugging())
        level = 0;
    if (!format.channels || !format.rate || !format.format || !format.samples) {
        if (level)
            sendmessage(level, "invalid sound format parameters");
        return 0;
    }
    if (device == -1) {
        if (level)
            sendmessage(level, "no input sound device found");
        return 0;
    }
    const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
    streamparameters.device = device;
    streamparameters.channelCount = format.channels;
    streamparameters.sampleFormat = kernelformat(format.format);
    streamparameters.suggestedLatency = info ? info->defaultLowInputLatency : 0;
    streamparameters.hostApiSpecificStreamInfo = nullptr;

    PaStream *stream = nullptr;
    double rate = 0;
    PaError result = openstream(format, info, stream, rate);
    if (result == paNoError) {
        result = Pa_StartStream(stream);
        if (result != paNoError)
            Pa_CloseStream(stream);
    }
    if (result != paNoError) {
        if (level)
            sendmessage(level, "portaudio error(%d): %s", result, Pa_GetErrorText(result));
        return 0;
    }
    SDL_mutexP(streammutex);
    capturestream = stream;
    SDL_mutexV(streammutex);
    reportopened(format, rate);
    return 1;
}

// A close on its own thread, which the keeper waits for a bounded time and
// then joins; a close given up is left to end on its own, with this record,
// and says so by lowering the count of those that linger.
struct pendingclose
{
    std::mutex lock;
    std::condition_variable done;
    bool closed = false;
    bool givenup = false;
};

static void closeon(PaStream *stream, std::shared_ptr<pendingclose> pending)
{
    Pa_CloseStream(stream);
    std::lock_guard<std::mutex> hold(pending->lock);
    pending->closed = true;
    if (pending->givenup)
        lingering--;
    pending->done.notify_all();
}

// The handle is taken away under the lock the mixer tests it with, so the
// mixer never asks about a stream being closed; the close runs outside it.
// Over ALSA file devices a close takes 0.06 to 0.25 ms, through a private
// PulseAudio server 0.8 to 9 ms; a device that stalls inside its read, or a
// JACK server that ended (PortAudio then waits ten minutes for a process
// callback that never comes), keeps it far longer: given up after
// closewaitms.
bool closecapture()
{
    SDL_mutexP(streammutex);
    PaStream *closing = capturestream;
    capturestream = nullptr;
    SDL_mutexV(streammutex);
    if (!closing)
        return true;
    auto pending = std::make_shared<pendingclose>();
    std::thread closer(closeon, closing, pending);
    std::unique_lock<std::mutex> hold(pending->lock);
    if (pending->done.wait_for(hold, std::chrono::milliseconds(closewaitms), [&] { return pending->closed; })) {
        hold.unlock();
        closer.join();
        return true;
    }
    pending->givenup = true;
    lingering++;
    hold.unlock();
    closer.detach();
    if (debugging())
        sendmessage(leveldebug, "capture stream given up: its close did not return within %d ms", closewaitms);
    return false;
}

bool captureopened()
{
    return capturestream != nullptr;
}

bool closelingers()
{
    return lingering.load() > 0;
}

static int probecallback(const void *, void *, unsigned long, const PaStreamCallbackTimeInfo *,
                         PaStreamCallbackFlags, void *)
{
    return paContinue;
}

// A stream opened, never started, on a device of the host API: its JACK
// client registers ports with its server, which fails at once once the
// server has gone.
static bool opens(PaHostApiIndex api)
{
    const PaHostApiInfo *info = Pa_GetHostApiInfo(api);
    for (int i = 0; info && i < info->deviceCount; i++) {
        PaDeviceIndex device = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo *d = Pa_GetDeviceInfo(device);
        if (!d || (d->maxInputChannels <= 0 && d->maxOutputChannels <= 0))
            continue;
        bool input = d->maxInputChannels > 0;
        PaStreamParameters p = {device, 1, paFloat32, input ? d->defaultLowInputLatency : d->defaultLowOutputLatency,
                                nullptr};
        PaStream *probe = nullptr;
        if (Pa_OpenStream(&probe, input ? &p : nullptr, input ? nullptr : &p, d->defaultSampleRate,
                          paFramesPerBufferUnspecified, paNoFlag, probecallback, nullptr) != paNoError)
            return false;
        Pa_CloseStream(probe);
        return true;
    }
    return true;
}

bool portaudioterminable()
{
    if (closelingers())
        return false;
    PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    return jack < 0 || opens(jack);
}
