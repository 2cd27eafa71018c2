/*
 * Builds the table of functions the module calls back into, and decides per thread whether its
 * texts are printed or collected. gather() sets a thread-local pointer that message() and result()
 * check on each call, and hostservices() builds the table once, on first use.
 */
#include "host/services.h"

#include "host/messages.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

static thread_local gatheredanswers *gathering = nullptr;

// Only the pointer is kept, so answers must stay alive until gathering ends.
void gather(gatheredanswers *answers)
{
    gathering = answers;
}

// [main-thread] [audio-thread] [PortAudio callback thread]
static void message(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    if (gathering && level == leveloutput) {
        // A gathered line is cut at 1023 characters.
        char text[1024];
        vsnprintf(text, sizeof(text), format, args);
        gathering->lines.push_back(text);
    } else
        vprintmessagef(level, format, args);
    va_end(args);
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
