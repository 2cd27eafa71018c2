// micblender-host: a small game-like host for the micblender module. It loads
// the module, gives it the format of a real SDL sound output, lets it blend
// into every output buffer after writing its own sound, and offers the
// module's variables on a console.
#include "host/audio.h"
#include "host/console.h"
#include "host/loader.h"
#include "host/messages.h"
#include "host/options.h"
#include "host/services.h"
#include "host/system.h"
#include "plugin/sampleformats.h"
#include "shared/version.h"

#include <SDL.h>
// A console program with a main of its own, not SDL's WinMain wrapper.
#ifdef main
#undef main
#endif

#include <cstdio>

// The module beside this program when there is one, else the one built with
// it.
static std::string defaultmodule()
{
    std::string beside = executabledirectory() + MICBLENDER_HOST_MODULE_NAME;
    if (FILE *file = fopen(beside.c_str(), "rb")) {
        fclose(file);
        return beside;
    }
    return MICBLENDER_HOST_MODULE;
}

// The module's descriptor, or null with the reason printed.
static const plugindescriptor *loadmodule(const hostoptions &options, modulehandle &module)
{
    const char *path = options.module.c_str();
    std::string error;
    module = openmodule(path, error);
    if (!module) {
        printfailure("cannot load %s: %s", path, error.c_str());
        return nullptr;
    }
    auto getapiversion = (getapiversionfunction)findentry(module, "getapiversion");
    auto init = (initfunction)findentry(module, "init");
    if (!getapiversion || !init) {
        printfailure("%s is not a plug-in module: it lacks getapiversion or init", path);
        return nullptr;
    }
    int version = getapiversion();
    if (version != pluginapiversion) {
        printfailure("%s speaks version %d, this host %d", path, version, pluginapiversion);
        return nullptr;
    }
    if (!options.verbose)
        quietsoundlibraries();
    const plugindescriptor *descriptor = init(hostservices());
    if (!descriptor)
        printfailure("the init of %s failed", path);
    return descriptor;
}

// Opens the output in format, paused; false with the reason printed.
static bool openoutput(hostaudio &audio, const audioformat &format)
{
    std::string error;
    if (audio.openoutput(format, error))
        return true;
    printfailure(
        "no sound output: %s (SDL_AUDIODRIVER chooses SDL's driver: pulse, alsa, dsp, disk, dummy)",
        error.c_str());
    return false;
}

// The host's own sound in the granted format; false with the reason printed
// when the --wav file cannot be played (the tone or silence then plays).
static bool prepareownsound(hostaudio &audio, const hostoptions &options)
{
    std::string error;
    audio.sound.settone(audio.granted, options.tone, options.volume / 100);
    if (options.wav.empty() || audio.sound.loadwav(audio.granted, options.wav.c_str(), error))
        return true;
    printfailure("cannot play %s: %s (--wav takes a WAV file of 8- or 16-bit PCM or ADPCM sound)",
                 options.wav.c_str(), error.c_str());
    return false;
}

// Says what output SDL granted and tells the module.
static void announceoutput(hostaudio &audio)
{
    const audioformat &granted = audio.granted;
    char driver[64] = "?";
    SDL_AudioDriverName(driver, sizeof(driver));
    printmessagef(
        leveloutput, "micblender-host: sound output %s: %d Hz, %d channels, %s, %d frames per pass",
        driver, granted.rate, granted.channels, findsampleformat(granted.format)->name, granted.samples);
    audio.module->audio->setformat(&granted);
}

// Opens the output, the own sound and the recording and tells the module the
// format; nothing plays yet. False with the reason printed.
static bool preparesound(hostaudio &audio, recorder &recording, const hostoptions &options)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        printfailure("no sound output: %s (SDL_AUDIODRIVER chooses SDL's driver: pulse, alsa, dsp, "
                     "disk, dummy)",
                     SDL_GetError());
        return false;
    }
    if (!openoutput(audio, options.format) || !prepareownsound(audio, options))
        return false;
    if (!options.record.empty()) {
        std::string error;
        if (!recording.open(options.record.c_str(), audio.granted, error)) {
            printfailure("%s", error.c_str());
            return false;
        }
        audio.recording = &recording;
    }
    announceoutput(audio);
    return true;
}

static void closerecording(recorder &recording)
{
    uint64_t lost = recording.close();
    if (lost > 0)
        printfailure("the recording lost %llu bytes: its writer fell behind",
                     (unsigned long long)lost);
}

// The console's output command: the output closed and opened again, as a
// game restarts its sound when its settings change or its output was lost.
// A recording goes on only in its own format.
static void restartsound(hostaudio &audio, recorder &recording, const hostoptions &options,
                         const std::string &words)
{
    audioformat format = audio.open ? audio.granted : options.format;
    std::string error;
    if (!parseformatoptions(words, format, error)) {
        printmessagef(levelerror, "micblender-host: %s", error.c_str());
        return;
    }
    audio.close();
    if (!openoutput(audio, format))
        return;
    prepareownsound(audio, options);
    announceoutput(audio);
    const audioformat &granted = audio.granted, &recorded = recording.format;
    if (audio.recording && (granted.channels != recorded.channels ||
                            granted.rate != recorded.rate || granted.format != recorded.format)) {
        audio.recording = nullptr;
        printmessagef(leveloutput, "micblender-host: recording ended: the output's format changed");
        closerecording(recording);
    }
    audio.start();
}

static void runconsole(console &commands, const hostoptions &options)
{
    for (const std::string &line : options.commands) {
        if (commands.quit || stopsignal())
            return;
        commands.run(line);
    }
    if (commands.quit)
        return;
    if (options.time >= 0) {
        waitforstop(options.time);
        return;
    }
    consolereader reader(readconsole);
    for (std::string line; !commands.quit;) {
        consolereader::resulttype got = reader.next(line);
        if (got == consolereader::line)
            commands.run(line);
        else if (got == consolereader::toolong)
            printmessagef(levelerror,
                          "micblender-host: line too long (more than %d bytes), skipped",
                          (int)consolelinelimit);
        else
            return;
    }
}

// Prints the module's device listing and unloads it; answers the exit status.
static int listdevices(const plugindescriptor *descriptor)
{
    int status = descriptor->setvar("devices", "") ? 0 : 1;
    descriptor->unload();
    return status;
}

// Plays and runs the console until quit, the end of the input, the end of
// the running time or a stop signal, then unloads the module; answers the
// exit status.
static int play(const plugindescriptor *descriptor, const hostoptions &options)
{
    hostaudio audio;
    audio.module = descriptor;
    recorder recording;
    bool ready = preparesound(audio, recording, options);
    if (ready) {
        audio.start();
        console commands(descriptor);
        commands.restartoutput = [&](const std::string &words) {
            restartsound(audio, recording, options, words);
        };
        runconsole(commands, options);
    }
    // mix is not called any more once the output is closed; the module is
    // unloaded after, and the recording finished with what it holds
    audio.close();
    descriptor->unload();
    closerecording(recording);
    return ready && !recording.failed ? 0 : 1;
}

int main(int argc, char **argv)
{
    catchstopsignals();
    hostoptions options;
    std::string error;
    if (!parseoptions(argc, argv, options, error)) {
        fprintf(stderr, "micblender-host: %s\n", error.c_str());
        return 2;
    }
    if (options.help || options.version) {
        fputs(options.help ? hostusage : "micblender-host " MICBLENDER_VERSION_STRING "\n", stdout);
        return 0;
    }
    if (options.module.empty())
        options.module = defaultmodule();
    setcolouroutput(outputisterminal());
    SDL_Init(0);

    modulehandle module = nullptr;
    const plugindescriptor *descriptor = loadmodule(options, module);
    int status = 1;
    if (descriptor)
        status = options.listdevices ? listdevices(descriptor) : play(descriptor, options);
    if (module)
        closemodule(module);
    SDL_Quit();
    return stopsignal() ? endbysignal(stopsignal()) : status;
}
