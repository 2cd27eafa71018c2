// Messages and results through the host's service table.
#include "plugin/hostservices.h"

#include "shared/common.h"

// Formats messages into fixed buffers and calls the host through entries picked from its table by
// index. Immediate messages pass through send to deliver; queued ones are formatted early and
// delivered by sendqueued, so no host call is made while queuing. sethostservices must run before
// anything is sent, since the table pointer starts out null.
static const hostentry *hostservices = nullptr;

const char modulename[] = "micblender";

void sethostservices(const hostentry *host)
{
    hostservices = host;
}

static void send(int entry, int level, const char *fmt, va_list args)
{
    char text[textbuffersize];
    vformattext(text, fmt, args);
    ((hostmessagefunction)hostservices[entry])(level, "%s: %s", modulename, text);
}

void sendmessage(int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    send(hostmessageentry, level, fmt, args);
    va_end(args);
}

void sendaudiomessage(int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    send(hostaudiomessageentry, level, fmt, args);
    va_end(args);
}

void sendresult(const char *text)
{
    ((hostresultfunction)hostservices[hostresultentry])(text);
}
