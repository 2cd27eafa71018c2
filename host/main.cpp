// micblender-host: a small game-like host for the micblender module. It loads
// the module, gives it the format of a real SDL sound output, lets it blend
// into every output buffer after writing its own sound, and offers the
// module's variables on a console.
#include "host/audio.h"
#include "host/console.h"
#include "host/messages.h"
#include "host/options.h"
#include "host/services.h"
#include "host/system.h"

#include <SDL.h>
// A console program with a main of its own, not SDL's WinMain wrapper.
#ifdef main
#undef main
#endif

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

enum
{
    hostapiversion = 20
};

static const char *formatname(int32_t code)
{
    return code == hostformats16 ? "s16" : code == hostformats8 ? "s8" : "u8";
}

// The module's descriptor, or null with the reason printed.
static const plugindescriptor *loadmodule(const std::string &path, modulehandle &module)
{
    std::string error;
    module = openmodule(path.c_str(), error);
    if (!module)
    {
        printmessagef(levelerror, "micblender-host: cannot load %s: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    auto getapiversion = (getapiversionfunction)findentry(module, "getapiversion");
    auto init = (initfunction)findentry(module, "init");
    if (!getapiversion || !init)
    {
        printmessagef(levelerror, "micblender-host: %s is not a plug-in module", path.c_str());
        return nullptr;
    }
    int version = getapiversion();
    if (version != hostapiversion)
    {
        printmessagef(levelerror, "micblender-host: the module speaks version %d, this host %d", version,
                      hostapiversion);
        return nullptr;
    }
    const plugindescriptor *descriptor = init(hostservices());
    if (!descriptor)
        printmessagef(levelerror, "micblender-host: the module's init failed");
    return descriptor;
}

static void closerecording(recorder &recording)
{
    uint64_t lost = recording.close();
    if (lost > 0)
        printmessagef(levelerror, "micblender-host: the recording lost %llu bytes", (unsigned long long)lost);
}

// Opens the output in format, tells the module what SDL granted and sets up
// the host's own sound for it; false with the reason printed.
static bool openoutput(hostaudio &audio, const audioformat &format, const hostoptions &options)
{
    std::string error;
    if (!audio.openoutput(format, error))
    {
        printmessagef(levelerror, "micblender-host: no sound output: %s", error.c_str());
        return false;
    }
    const audioformat &granted = audio.granted;
    char driver[64] = "?";
    SDL_AudioDriverName(driver, sizeof(driver));
    printmessagef(levelinfo, "micblender-host: sound output %s: %d Hz, %d channels, %s, %d frames per pass", driver,
                  granted.rate, granted.channels, formatname(granted.format), granted.samples);
    audio.module->audio->setformat(&granted);
    audio.sound.settone(granted, options.tone, options.volume / 100);
    if (!options.wav.empty() && !audio.sound.loadwav(granted, options.wav.c_str(), error))
        printmessagef(levelerror, "micblender-host: cannot play %s: %s", options.wav.c_str(), error.c_str());
    return true;
}

// Opens the output, tells the module its format and starts the sound. Without
// a sound output the console still works; capture then has no format.
static void startsound(hostaudio &audio, recorder &recording, const hostoptions &options)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
    {
        printmessagef(levelerror, "micblender-host: no sound output: %s", SDL_GetError());
        return;
    }
    if (!openoutput(audio, options.format, options))
        return;
    std::string error;
    if (!options.record.empty())
    {
        if (recording.open(options.record.c_str(), audio.granted, error))
            audio.recording = &recording;
        else
            printmessagef(levelerror, "micblender-host: cannot record: %s", error.c_str());
    }
    audio.start();
}

// The console's output command: the output closed and opened again, as a
// game restarts its sound when its settings change or its output was lost.
// A recording goes on only in its own format.
static void restartsound(hostaudio &audio, recorder &recording, const hostoptions &options, const std::string &words)
{
    audioformat format = audio.open ? audio.granted : options.format;
    std::string error;
    if (!parseformatoptions(words, format, error))
    {
        printmessagef(levelerror, "micblender-host: %s", error.c_str());
        return;
    }
    audio.close();
    if (!openoutput(audio, format, options))
        return;
    const audioformat &granted = audio.granted, &recorded = recording.format;
    if (audio.recording && (granted.channels != recorded.channels || granted.rate != recorded.rate ||
                            granted.format != recorded.format))
    {
        audio.recording = nullptr;
        printmessagef(levelinfo, "micblender-host: recording ended: the output's format changed");
        closerecording(recording);
    }
    audio.start();
}

static void runconsole(console &commands, const hostoptions &options)
{
    for (const std::string &line : options.commands)
    {
        if (commands.quit)
            return;
        commands.run(line);
    }
    if (options.time >= 0)
    {
        if (!commands.quit)
            std::this_thread::sleep_for(std::chrono::duration<double>(options.time));
        return;
    }
    for (std::string line; !commands.quit && std::getline(std::cin, line);)
        commands.run(line);
}

int main(int argc, char **argv)
{
    hostoptions options;
    options.module = MICBLENDER_HOST_MODULE;
    std::string error;
    if (!parseoptions(argc, argv, options, error))
    {
        fprintf(stderr, "micblender-host: %s\n%s", error.c_str(), hostusage);
        return 2;
    }
    if (options.help)
    {
        fputs(hostusage, stdout);
        return 0;
    }
    setcolouroutput(outputisterminal());
    SDL_Init(0);

    modulehandle module = nullptr;
    const plugindescriptor *descriptor = loadmodule(options.module, module);
    if (!descriptor)
    {
        if (module)
            closemodule(module);
        SDL_Quit();
        return 1;
    }
    hostaudio audio;
    audio.module = descriptor;
    recorder recording;
    startsound(audio, recording, options);

    console commands(descriptor);
    commands.restartoutput = [&](const std::string &words) { restartsound(audio, recording, options, words); };
    runconsole(commands, options);

    // unload comes last, once no mix call can run any more
    audio.close();
    descriptor->unload();
    closerecording(recording);
    closemodule(module);
    SDL_Quit();
    return 0;
}
