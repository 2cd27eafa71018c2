// The device keeper's thread: its requests, its watch over the stream and
// the attempts to bring a stream back.
#include "plugin/device/keeper.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <portaudio.h>
#include <thread>

#include "plugin/audio/audiostate.h"
#include "plugin/device/devices.h"
#include "plugin/device/stream.h"
#include "plugin/face/hostservices.h"
#include "plugin/face/settings.h"

typedef std::chrono::steady_clock clock_;

namespace {

struct request
{
    requestkind kind;
    audioformat format;
    unsigned long number;
};

// Between the main thread and the keeper, under lock.
std::mutex lock;
std::condition_variable wake, answered;
std::deque<request> requests;
unsigned long posted = 0, handled = 0;
int answer = 0;
std::thread keeper;
bool keeperrunning = false;

std::atomic<capturephase> phase{phasestopped};
std::atomic<bool> released{false};

// The keeper's own (or the caller's, without the thread).
audioformat format = {0, 0, 0, 0};
bool pausing = false;            // the mixer said the device paused; since when
clock_::time_point pausedsince;
clock_::time_point nextattempt;  // while recovering
bool attemptfailed = false;      // the last attempt did not open the device
bool initialised = true;         // PortAudio is, since init or the last attempt
clock_::time_point reinitialised; // when it was last initialised again

const std::chrono::milliseconds watchperiod(100);

void setphase(capturephase next)
{
    phase.store(next);
}

void clearpending()
{
    SDL_mutexP(streammutex);
    lasterror = paNoError;
    SDL_mutexV(streammutex);
}

// The stream is gone or silent for long: closed, then opened again from
// the next watch on, once a second.
void recover(const char *reason)
{
    sendmessage(levelerror, "capture stopped: %s; trying again every second", reason);
    clearpending();
    closecapture();
    pausing = false;
    attemptfailed = false;
    nextattempt = clock_::now();
    setphase(phaserecovering);
}

// PortAudio initialised again with no stream open, and the registry rebuilt
// so that every id names the device it named.
void reinitialise()
{
    reinitialised = clock_::now();
    if (initialised)
        Pa_Terminate();
    initialised = Pa_Initialize() == paNoError;
    if (initialised)
        rebuilddevices();
    else if (debugging())
        sendmessage(leveldebug, "capture: PortAudio cannot be initialised again yet");
}

// One attempt to bring the stream back. Where the device is not where the
// registry has it, PortAudio is initialised again first when it can be; so
// it is, but every reinitseconds at most (it probes every device: a
// noticeable share of a processor), where the last attempt failed or the
// selection follows the system's default.
void attempt()
{
    clock_::time_point now = clock_::now();
    nextattempt = now + std::chrono::seconds(1);
    bool followsdefault = selecteddeviceindex() == defaultdevice;
    bool due = now - reinitialised >= std::chrono::seconds(reinitseconds);
    bool stale = !initialised || !selectedpresent() || ((attemptfailed || followsdefault) && due);
    if (stale && portaudioterminable())
        reinitialise();
    attemptfailed = true;
    int device = selecteddeviceindex();
    if (!initialised || device == -1 || !opencapture(format, device, false))
        return;
    attemptfailed = false;
    setphase(phaserunning);
    char label[textbuffersize];
    if (!devicelabel(selecteddeviceid(), label))
        formattext(label, "%d", device);
    sendmessage(leveloutput, "capture started again: %s", label);
}

// What the stream does now: ended by PortAudio or the device, paused for
// long, or delivering.
void watch()
{
    capturephase now = phase.load();
    if (now == phaserecovering) {
        if (clock_::now() >= nextattempt)
            attempt();
        return;
    }
    if (now == phasestopped || !captureopened())
        return;
    PaError active = Pa_IsStreamActive(capturestream);
    SDL_mutexP(capturemutex);
    capturestate state = capture.state;
    SDL_mutexV(capturemutex);
    if (active < 0) {
        recover(Pa_GetErrorText(active));
    } else if (active == 0 || state == captureended) {
        recover(state == captureended ? "no input" : "the device ended the stream");
    } else if (state != capturepaused) {
        pausing = false;
        setphase(phaserunning);
    } else if (!pausing) {
        pausing = true;
        pausedsince = clock_::now();
        setphase(phasepaused);
    } else if (clock_::now() - pausedsince >= std::chrono::seconds(pauselimitseconds)) {
        char reason[textbuffersize];
        formattext(reason, "no sound from the device for %d seconds", pauselimitseconds);
        recover(reason);
    }
}

int start(const audioformat &with)
{
    if (phase.load() != phasestopped) {
        sendmessage(levelerror, "already running");
        return 0;
    }
    format = with;
    if (!initialised && portaudioterminable())
        reinitialise();
    if (!opencapture(format, selecteddeviceindex(), true))
        return 0;
    pausing = false;
    setphase(phaserunning);
    return 1;
}

int stop(bool report)
{
    bool running = phase.load() != phasestopped || captureopened();
    setphase(phasestopped);
    closecapture();
    if (running || !report)
        return 1;
    sendmessage(levelerror, "not running");
    return 0;
}

int reformat(const audioformat &with)
{
    format = with;
    if (phase.load() == phasestopped)
        return 1;
    closecapture();
    setphase(phasestopped);
    return start(with);
}

int unload()
{
    setphase(phasestopped);
    closecapture();
    if (initialised && portaudioterminable()) {
        Pa_Terminate();
        released = true;
    }
    return 1;
}

int handle(const request &r)
{
    switch (r.kind) {
    case requeststart: return start(r.format);
    case requeststop: return stop(true);
    case requestquietstop: return stop(false);
    case requestformat: return reformat(r.format);
    case requestunload: return unload();
    }
    return 0;
}

void run()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        if (requests.empty()) {
            if (!wake.wait_for(hold, watchperiod, [] { return !requests.empty(); })) {
                hold.unlock();
                watch();
                hold.lock();
            }
            continue;
        }
        request r = requests.front();
        requests.pop_front();
        hold.unlock();
        int result = handle(r);
        hold.lock();
        handled = r.number;
        answer = result;
        answered.notify_all();
        if (r.kind == requestunload)
            return;
    }
}

} // namespace

void startkeeper()
{
    released = false;
    keeperrunning = true;
    keeper = std::thread(run);
}

int postrequest(requestkind kind, const audioformat &with, int waitms, int late)
{
    std::unique_lock<std::mutex> hold(lock);
    request r = {kind, with, ++posted};
    if (!keeperrunning) {
        hold.unlock();
        return handle(r);
    }
    requests.push_back(r);
    wake.notify_all();
    if (!answered.wait_for(hold, std::chrono::milliseconds(waitms), [&] { return handled >= r.number; }))
        return late;
    return handled == r.number ? answer : late;
}

bool endkeeper()
{
    if (!keeperrunning)
        return unload();
    bool ended = postrequest(requestunload, format, unloadwaitms, 0) == 1;
    std::lock_guard<std::mutex> hold(lock);
    keeperrunning = false;
    if (ended)
        keeper.join();
    else
        keeper.detach();
    return ended;
}

capturephase currentphase()
{
    return phase.load();
}

bool portaudioreleased()
{
    return released.load();
}
