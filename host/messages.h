// The host's console output, shared by every thread. The main thread prints
// each message whole, at once. Every other thread (SDL's audio callback,
// PortAudio's, the recorder's writer) only puts its message into a bounded
// queue that a printer thread writes out: a terminal or pipe that stops
// reading never stops the sound. A full queue drops the message and counts
// it; the count is printed when the queue has room again.
#ifndef MICBLENDER_HOST_MESSAGES_H
#define MICBLENDER_HOST_MESSAGES_H

#include "plugin/micblender.h"

#include <cstdarg>
#include <string>

// Whether formatting codes become terminal colours; otherwise they are
// dropped. Set once, before any other thread runs.
void setcolouroutput(bool on);

// A text of the 8-bit character set as the console shows it: UTF-8, each
// formatting code (form feed and one code character) turned into a terminal
// colour sequence when colours is on and dropped otherwise.
std::string rendertext(const char *text, bool colours);

// The level's tag in front of a message: "info", "error", "debug" or
// "level N".
std::string leveltag(int level);

// [main-thread] From now on the calling thread prints, and the other
// threads' messages go through the queue to the printer thread this starts.
// Until then every thread prints at once.
void startprinter();
// [main-thread] Writes what the queue still holds, with the count of any
// dropped, and stops the printer; from then on every thread prints at once.
void stopprinter();

// [main-thread] While held, the printer leaves the queue alone and the main
// thread writes it out with printqueued: a line editor that redraws its
// line after the messages keeps them off the line being typed.
void holdqueue(bool on);
// [main-thread] Writes what the queue holds, with before written first when
// there is anything; true when it wrote something.
bool printqueued(const char *before);

// The messages the queue holds at most; one more is dropped.
enum
{
    queuedmessagelimit = 256
};

// One message: "<tag>: <text>", on standard error at the error level and
// on standard output at every other. Any thread.
void printmessage(int level, const char *text);
void printmessagef(int level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void vprintmessagef(int level, const char *format, va_list args);

// A failure of the host itself (a file it cannot read or write, no sound
// output, a module it cannot load) on standard error: "error:
// micblender-host: <text>". Any thread.
void printfailure(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// An answer of the console (a variable's value, the variable names) as a
// line of its own, without tag. Any thread.
void printanswer(const char *text);

#endif
