#include "host/audio.h"

#include "host/messages.h"
#include "plugin/audio/sampleformats.h"

#include <SDL.h>

#include <chrono>

// [audio-thread] The order of a real host's pass: own sound, then the module.
static void audiocallback(void *user, Uint8 *stream, int length)
{
    hostaudio *audio = (hostaudio *)user;
    audio->lastpass.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                          std::memory_order_relaxed);
    audio->sound.render(stream, length);
    audio->module->audio->mix(stream, length);
    if (audio->recording)
        audio->recording->record(stream, length);
}

std::string describechannels(int channels)
{
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

std::string describeformat(const audioformat &format)
{
    const sampleformat *samples = findsampleformat(format.format);
    return std::to_string(format.rate) + " Hz, " + describechannels(format.channels) + ", " +
           (samples ? samples->name : "?") + ", " + std::to_string(format.samples) +
           " frames per pass";
}

std::string hostaudio::describe()
{
    if (lost() || (open && SDL_GetAudioStatus() == SDL_AUDIO_STOPPED))
        return "lost; the output command opens it again";
    if (!open)
        return "closed";
    char driver[64] = "?";
    SDL_AudioDriverName(driver, sizeof(driver));
    return std::string(driver) + ": " + describeformat(granted);
}

bool hostaudio::lost()
{
    std::lock_guard<std::mutex> lock(watchlock);
    return gone;
}

double hostaudio::lostseconds()
{
    std::lock_guard<std::mutex> lock(watchlock);
    std::chrono::duration<double> going{0};
    if (gone)
        going = std::chrono::steady_clock::now() - gonesince;
    return goneseconds + going.count();
}

// [under watchlock] A loss that began at since, unless one goes on.
void hostaudio::markgone(std::chrono::steady_clock::time_point since)
{
    if (gone)
        return;
    gone = true;
    gonesince = since;
}

bool hostaudio::openoutput(const audioformat &format, std::string &error)
{
    bool opened = openoutputonce(format, error);
    std::lock_guard<std::mutex> lock(watchlock);
    if (!opened) {
        // a host that has played has lost its output; one that never has ends
        if (lastpass.load(std::memory_order_relaxed) != 0)
            markgone(std::chrono::steady_clock::now());
    } else if (gone) {
        goneseconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - gonesince).count();
        gone = false;
    }
    return opened;
}

bool hostaudio::openoutputonce(const audioformat &format, std::string &error)
{
    asked = format;
    SDL_AudioSpec wanted{}, obtained{};
    wanted.freq = format.rate;
    wanted.format = (Uint16)format.format;
    wanted.channels = (Uint8)format.channels;
    wanted.samples = (Uint16)format.samples;
    wanted.callback = audiocallback;
    wanted.userdata = this;
    if (SDL_OpenAudio(&wanted, &obtained) < 0) {
        error = SDL_GetError();
        return false;
    }
    open = true;
    granted.channels = obtained.channels;
    granted.rate = obtained.freq;
    granted.format = obtained.format;
    granted.samples = obtained.samples;
    if (samplebytes(granted.format) == 0) {
        error = "the sound output offers an unsupported sample format";
        close();
        return false;
    }
    return true;
}

void hostaudio::start()
{
    // SDL's pause flag is a plain value; its lock, which every callback takes,
    // is what hands the callback everything set up before.
    lastpass.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    SDL_LockAudio();
    SDL_PauseAudio(0);
    SDL_UnlockAudio();
    watching = true;
    watch = std::thread(&hostaudio::watchoutput, this);
}

// SDL 1.2 ends its audio thread when the sound system fails (a sound server
// that goes away) and says so only through the audio status; the host plays
// on without sound until it opens the output again.
void hostaudio::watchoutput()
{
    std::unique_lock<std::mutex> lock(watchlock);
    while (watching) {
        if (SDL_GetAudioStatus() == SDL_AUDIO_STOPPED) {
            // lost since its last pass, or its start
            markgone(std::chrono::steady_clock::time_point(
                std::chrono::steady_clock::duration(lastpass.load(std::memory_order_relaxed))));
            printmessagef(levelerror,
                          "micblender-host: sound output lost; the output command opens it again");
            return;
        }
        watchwake.wait_for(lock, std::chrono::milliseconds(250));
    }
}

void hostaudio::close()
{
    {
        std::lock_guard<std::mutex> lock(watchlock);
        watching = false;
    }
    watchwake.notify_all();
    if (watch.joinable())
        watch.join();
    // Also when no output is open: SDL 1.2 keeps its audio part started
    // without a driver after an open found none (a sound server that was
    // away), and only a restart of that part looks for one again.
    SDL_CloseAudio();
    open = false;
}
