#include "host/services.h"

#include "host/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

static thread_local gatheredanswers *gathering = nullptr;
static std::atomic<capturenews> news{capturenews::running};

// The module's refusals that a player can do something about, and what; a
// text ending in a colon stands for every message it begins.
static const struct
{
    const char *text;
    const char *todo;
} advice[] = {
    {"no input sound device found", "devices lists the input devices; device ID selects one"},
    {"no input devices available", "connect a microphone or line input, then start micblender-host again"},
    {"device is not an input device", "devices lists the input devices with their ids"},
    {"invalid device id", "devices lists the input devices with their ids"},
    {"cannot change device while running", "stop, then choose the device, then start"},
    {"already running", "stop ends the capture"},
    {"invalid value", "give a whole number of percent, such as 150"},
};

// What the module says of the capture's course, and what capture does after
// it.
static const struct
{
    const char *text;
    capturenews now;
} course[] = {
    {"capture paused:", capturenews::paused},
    {"capture resumed", capturenews::running},
    {"capture stopped:", capturenews::recovering},
    {"capture started again:", capturenews::running},
};

static bool matches(const char *text, const char *entry)
{
    size_t length = strlen(entry);
    return entry[length - 1] == ':' ? strncmp(text, entry, length) == 0 : strcmp(text, entry) == 0;
}

capturenews capturestatus()
{
    return news;
}

void clearcapturestatus()
{
    news = capturenews::running;
}

// [any thread] The module's text without its name, or null for another's.
static const char *moduletext(const char *text)
{
    static const char prefix[] = "micblender: ";
    return strncmp(text, prefix, sizeof(prefix) - 1) == 0 ? text + sizeof(prefix) - 1 : nullptr;
}

// [any thread] The line of what to do after a module's error of text.
static void advise(const char *text)
{
    for (const auto &a : advice)
        if (matches(text, a.text)) {
            printmessagef(leveloutput, "micblender-host: %s", a.todo);
            return;
        }
}

// [any thread] What capture does now, where text tells.
static void follow(const char *text)
{
    for (const auto &c : course)
        if (matches(text, c.text))
            news = c.now;
}

// Only the pointer is kept, so answers must stay alive until gathering ends.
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
    if (const char *own = moduletext(text)) {
        follow(own);
        if (level == levelerror)
            advise(own);
    }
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
    // Each entry starts as its own instance, which knows its number; the real services replace
    // theirs afterwards.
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
