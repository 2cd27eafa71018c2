// micblender-host: a small game-like host for the micblender module. It loads
// the module, gives it the format of a real SDL sound output, lets it blend
// into every output buffer after writing its own sound, and offers the
// module's variables on a console.
#include "host/audio.h"
#include "host/console.h"
#include "host/lineeditor.h"
#include "host/loader.h"
#include "host/messages.h"
#include "host/options.h"
#include "host/services.h"
#include "host/system.h"
#include "shared/version.h"

#include <SDL.h>
// A console program with a main of its own, not SDL's WinMain wrapper.
#ifdef main
#undef main
#endif

#include <cstdio>

static bool exists(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file)
        fclose(file);
    return file != nullptr;
}

// The module beside this program when there is one (the installed host's, or
// the build tree's), else the installed one; the one beside it when there is
// neither, for the reason it does not load.
static std::string defaultmodule()
{
    std::string beside = executabledirectory() + MICBLENDER_HOST_MODULE_NAME, installed = beside;
#ifdef MICBLENDER_HOST_MODULEDIR
    installed = MICBLENDER_HOST_MODULEDIR MICBLENDER_HOST_MODULE_NAME;
#endif
    return exists(beside) || !exists(installed) ? beside : installed;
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

// The reason SDL gives for having no output, and what chooses another.
static void nosoundoutput(const char *reason)
{
    printfailure("no sound output: %s (SDL_AUDIODRIVER chooses SDL's driver: pulse, alsa, dsp, disk, dummy)",
                 reason);
}

// Opens the output in format, paused; false with the reason printed.
static bool openoutput(hostaudio &audio, const audioformat &format)
{
    std::string error;
    if (audio.openoutput(format, error))
        return true;
    nosoundoutput(error.c_str());
    return false;
}

// The host's own sound in the granted format: the tone, or the --wav file's
// sound when one was read; false with the reason printed when it cannot be
// converted (the tone or silence then plays).
static bool prepareownsound(hostaudio &audio, const hostoptions &options, const soundfile &wav)
{
    std::string error;
    audio.sound.settone(audio.granted, options.tone, options.volume / 100);
    if (options.wav.empty() || audio.sound.loadwav(audio.granted, wav, error))
        return true;
    printfailure("cannot play %s: %s", options.wav.c_str(), error.c_str());
    return false;
}

// Says what output SDL granted and tells the module.
static void announceoutput(hostaudio &audio)
{
    printmessagef(leveloutput, "micblender-host: sound output %s", audio.describe().c_str());
    audio.module->audio->setformat(&audio.granted);
}

// Opens the output, the own sound and the recording and tells the module the
// format; nothing plays yet. False with the reason printed.
static bool preparesound(hostaudio &audio, recorder &recording, const hostoptions &options,
                         const soundfile &wav)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        nosoundoutput(SDL_GetError());
        return false;
    }
    if (!openoutput(audio, options.format) || !prepareownsound(audio, options, wav))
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

// Finishes the recording, if one is made, and says what the file keeps, and
// what it lacks for the time the output was lost.
static void closerecording(recorder &recording, double lostseconds)
{
    if (!recording.file)
        return;
    uint64_t lost = recording.close();
    if (lost > 0)
        printfailure("the recording lost %llu bytes: its writer fell behind",
                     (unsigned long long)lost);
    const audioformat &format = recording.format;
    std::string gap;
    if (lostseconds >= 0.05) {
        char text[100];
        snprintf(text, sizeof(text), "; %.1f s of output were lost while the sound output was gone",
                 lostseconds);
        gap = text;
    }
    printmessagef(leveloutput, "micblender-host: recording kept: %s, %.2f s, %d Hz, %s%s",
                  recording.path.c_str(), recording.seconds(), format.rate,
                  describechannels(format.channels).c_str(), gap.c_str());
}

// The console's output command: the output closed and opened again, as a
// game restarts its sound when its settings change or its output was lost.
// A recording goes on only in its own format. True when the output is open
// again.
static bool restartsound(hostaudio &audio, recorder &recording, const hostoptions &options,
                         const soundfile &wav, const std::string &words)
{
    // the format last asked for, not the one granted: an output that grants
    // less than it is asked would shrink at every restart
    audioformat format = audio.asked;
    std::string error;
    if (!parseformatoptions(words, format, error)) {
        printmessagef(levelerror, "micblender-host: %s", error.c_str());
        return false;
    }
    audio.close();
    if (!openoutput(audio, format))
        return false;
    prepareownsound(audio, options, wav);
    announceoutput(audio);
    const audioformat &granted = audio.granted, &recorded = recording.format;
    if (audio.recording && (granted.channels != recorded.channels ||
                            granted.rate != recorded.rate || granted.format != recorded.format)) {
        audio.recording = nullptr;
        printmessagef(leveloutput, "micblender-host: recording ended: the output's format changed");
        closerecording(recording, audio.lostseconds());
    }
    audio.start();
    return true;
}

// Runs the command line's commands, then the running time or the console;
// answers whether every command of the command line succeeded.
static bool runconsole(console &commands, const hostoptions &options)
{
    bool succeeded = true;
    for (const std::string &line : options.commands) {
        if (commands.quit || stopsignal())
            return succeeded;
        succeeded &= commands.run(line);
    }
    if (commands.quit)
        return succeeded;
    if (options.time >= 0) {
        waitforstop(options.time);
        return succeeded;
    }
    std::unique_ptr<lineeditor> editor = lineeditor::open(commands.names());
    consolereader reader(readconsole);
    // a stop ends it also between lines the reader already holds
    for (std::string line; !commands.quit && !stopsignal();) {
        consolereader::resulttype got = editor ? editor->next(line) : reader.next(line);
        if (got == consolereader::line)
            commands.run(line);
        else if (got == consolereader::toolong)
            printmessagef(levelerror,
                          "micblender-host: line too long (more than %d bytes), skipped",
                          (int)consolelinelimit);
        else
            return succeeded;
    }
    return succeeded;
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
static int play(const plugindescriptor *descriptor, const hostoptions &options, const soundfile &wav)
{
    hostaudio audio;
    audio.module = descriptor;
    audio.asked = options.format;
    recorder recording;
    bool ready = preparesound(audio, recording, options, wav), succeeded = false;
    if (ready) {
        audio.start();
        console commands(descriptor);
        commands.restartoutput = [&](const std::string &words) {
            return restartsound(audio, recording, options, wav, words);
        };
        commands.describeoutput = [&audio] { return audio.describe(); };
        commands.outputlost = [&audio] { return audio.lost(); };
        succeeded = runconsole(commands, options);
    }
    // mix is not called any more once the output is closed; the module is
    // unloaded after, and the recording finished with what it holds
    double lostseconds = audio.lostseconds();
    audio.close();
    descriptor->unload();
    closerecording(recording, lostseconds);
    return ready && succeeded && !recording.failed ? 0 : 1;
}

int main(int argc, char **argv)
{
    catchstopsignals();
    hostoptions options;
    std::string error;
    if (!parseoptions(argc, argv, options, error)) {
        printfailure("%s", error.c_str());
        return 2;
    }
    if (options.help || options.version) {
        fputs(options.help ? hostusage : "micblender-host " MICBLENDER_VERSION_STRING "\n", stdout);
        return 0;
    }
    if (options.module.empty())
        options.module = defaultmodule();
    // A file that cannot be played is a bad option, found before anything
    // is loaded.
    soundfile wav;
    if (!options.wav.empty() && !readsoundfile(options.wav.c_str(), wav, error)) {
        printfailure("cannot play %s: %s (--wav takes %s)", options.wav.c_str(), error.c_str(),
                     soundfilekinds);
        return 2;
    }
    setcolouroutput(outputisterminal());
    startprinter();
    SDL_Init(0);

    modulehandle module = nullptr;
    const plugindescriptor *descriptor = loadmodule(options, module);
    int status = 1;
    if (descriptor)
        status = options.listdevices ? listdevices(descriptor) : play(descriptor, options, wav);
    if (module)
        closemodule(module);
    SDL_Quit();
    stopprinter();
    return stopsignal() ? endbysignal(stopsignal()) : status;
}
