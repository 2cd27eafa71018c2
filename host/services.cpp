#include "host/services.h"

#include "host/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

static thread_local gatheredanswers *gathering = nullptr;
static std::atomic<bool> lost{false};

// The module's refusals that a player can do something about, and what; a
// text ending in a colon stands for every message it begins. Those marked
// lost say that the device ended the capture.
static const struct
{
    const char *text;
    const char *todo;
    bool lost;
} advice[] = {
    {"no input sound device found", "devices lists the input devices; device ID selects one",
     false},
    {"no input devices available",
     "connect a microphone or line input, then start micblender-host again", false},
    {"device is not an input device", "devices lists the input devices with their ids", false},
    {"invalid device id", "devices lists the input devices with their ids", false},
    {"cannot change device while running", "stop, then choose the device, then start", false},
    {"already running", "stop ends the capture", false},
    {"invalid value", "give a whole number of percent, such as 150", false},
    {"no input", "the device stopped sending sound: stop, then start, to capture again", true},
    {"capture stopped:", "stop, then start, to capture again (devices lists the others)", true},
};

static bool matches(const char *text, const char *entry)
{
    size_t length = strlen(entry);
    return entry[length - 1] == ':' ? strncmp(text, entry, length) == 0 : strcmp(text, entry) == 0;
}

bool capturelost()
{
    return lost;
}

void clearcapturelost()
{
    lost = false;
}

// [any thread] The line of what to do after a module's error of text, and
// the note of a capture the device ended.
static void advise(const char *text)
{
    static const char prefix[] = "micblender: ";
    if (strncmp(text, prefix, sizeof(prefix) - 1) != 0)
        return;
    text += sizeof(prefix) - 1;
    for (const auto &a : advice)
        if (matches(text, a.text)) {
            if (a.lost)
                lost = true;
            printmessagef(leveloutput, "micblender-host: %s", a.todo);
            return;
        }
}

void gather(gatheredanswers *answers)
{
    gathering = answers;
}

// [main-thread] [audio-thread] [PortAudio callback thread]
static void message(int level, const char *format, ...)
{
    // on the stack: the audio threads must not allocate
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (gathering && level == leveloutput) {
        gathering->lines.push_back(text);
        return;
    }
    printmessage(level, text);
    if (level == levelerror)
        advise(text);
}

// [main-thread]
static void result(const char *text)
{
    if (gathering)
        gathering->results.push_back(text);
    else
        printanswer(text);
}

// An entry the module is not meant to call: the call is shown, not hidden.
template <int entry> static void unexpectedservice()
{
    printmessagef(levelerror,
                  "micblender-host: the module called host service %d, which it does not use",
                  entry);
}

template <int... entries> static const hostentry *maketable(std::integer_sequence<int, entries...>)
{
    static hostentry table[] = {(hostentry)unexpectedservice<entries>...};
    table[hostmessageentry] = (hostentry)(hostmessagefunction)message;
    table[hostaudiomessageentry] = (hostentry)(hostmessagefunction)message;
    table[hostresultentry] = (hostentry)(hostresultfunction)result;
    return table;
}

const hostentry *hostservices()
{
    static const hostentry *table = maketable(std::make_integer_sequence<int, hostentrycount>());
    return table;
}
