// Messages and results through the host's service table.
#include "plugin/face/hostservices.h"

#include "shared/common.h"

static const hostentry *hostservices = nullptr;

const char modulename[] = "micblender";

void sethostservices(const hostentry *host)
{
    hostservices = host;
}

// Without a host table (a benchmark or test that drives the audio path
// alone) nothing is sent.
static void deliver(int entry, int level, const char *text)
{
    if (!hostservices)
        return;
    ((hostmessagefunction)hostservices[entry])(level, "%s: %s", modulename, text);
}

static void send(int entry, int level, const char *fmt, va_list args)
{
    char text[textbuffersize];
    vformattext(text, fmt, args);
    deliver(entry, level, text);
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

void queueaudiomessage(messagequeue &queue, int level, const char *fmt, ...)
{
    if (queue.count == queuedmessages)
        return;
    va_list args;
    va_start(args, fmt);
    vformattext(queue.texts[queue.count], fmt, args);
    va_end(args);
    queue.levels[queue.count++] = level;
}

void takemessages(messagequeue &from, messagequeue &to)
{
    for (int i = 0; i < from.count; i++) {
        to.levels[i] = from.levels[i];
        copytext(to.texts[i], from.texts[i]);
    }
    to.count = from.count;
    from.count = 0;
}

void sendqueued(messagequeue &queue)
{
    for (int i = 0; i < queue.count; i++)
        deliver(hostaudiomessageentry, queue.levels[i], queue.texts[i]);
    queue.count = 0;
}

void sendresult(const char *text)
{
    if (hostservices)
        ((hostresultfunction)hostservices[hostresultentry])(text);
}
