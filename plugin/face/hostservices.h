// The host's service table as the module uses it: every message goes out as
// one call of the host's message or audiomessage entry with "%s: %s", the
// module name and a text made by the message formatter.
#ifndef MICBLENDER_HOSTSERVICES_H
#define MICBLENDER_HOSTSERVICES_H

#include "plugin/micblender.h"
#include "shared/common.h"

// "micblender": the descriptor's name and the first part of every message.
extern const char modulename[];

// [main-thread] Kept by init for the life of the module; the entries are
// valid until unload has returned. Until then nothing is sent.
void sethostservices(const hostentry *host);

// Entry 1: messages of init, the control variables and capture control.
// [main-thread, device-keeper]
void sendmessage(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Entry 2: messages of the mixer and the capture callback's diagnostics.
// [audio-thread, callback-thread]
void sendaudiomessage(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Messages for entry 2 formatted while a lock is held and sent once it is
// released: fixed buffers, so that queuing never allocates. The most a mix
// pass queues is six, a callback two.
enum { queuedmessages = 6 };
struct messagequeue
{
    int count = 0;
    int levels[queuedmessages];
    char texts[queuedmessages][textbuffersize];
};
// Formats one message into the queue; a full queue drops it.
void queueaudiomessage(messagequeue &queue, int level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Moves the queued messages to an empty queue, in order, emptying from.
void takemessages(messagequeue &from, messagequeue &to);
// Sends the queued messages through entry 2, in order, and empties the queue.
void sendqueued(messagequeue &queue);
// Entry 13: the value text getvar answers. [main-thread]
void sendresult(const char *text);

#endif
