// The operating-system calls the host makes besides loading the module: the
// console and the stop signals, where the host lives, the sound libraries'
// own chatter, and cutting a file short. system_posix.cpp and
// system_windows.cpp implement them.
#ifndef MICBLENDER_HOST_SYSTEM_H
#define MICBLENDER_HOST_SYSTEM_H

#include <cstdint>
#include <cstdio>
#include <string>

// Whether standard output is a terminal that understands colour codes.
bool outputisterminal();

// The directory of the running executable with its separator at the end,
// or the empty text.
std::string executabledirectory();

// [main-thread] Called first, before any thread starts: from now on a
// closed pipe only fails the write, and the interrupt, termination and
// hang-up signals only note that the host is to stop (those the host was
// started to ignore stay ignored). They reach a thread only while it waits
// in one of the calls below, so no call of the module or of the sound
// libraries is ever interrupted by them; and once one came, every wait
// below ends at once, whichever thread it reached.
void catchstopsignals();
// The stop signal received, or 0.
int stopsignal();
// [main-thread] Waits seconds or until a stop signal; true when one came.
bool waitforstop(double seconds);
// [main-thread] Reads what standard input has, at most size bytes: the count,
// 0 at its end, -1 when a stop signal came first.
long readconsole(char *buffer, size_t size);
// [main-thread] Waits until standard input has something to read (or has
// ended): 1, or 0 when milliseconds went by first, -1 when a stop signal
// came. Only the POSIX build has it, for its line editor.
int waitforconsole(int milliseconds);
// [any thread] Writes length bytes to standard output (stream 1) or error
// (2), waiting while their reader takes nothing (a full pipe, a terminal
// stopped with Ctrl-S), but not once a stop signal came: what cannot be
// written then is dropped. False when some of it was not written.
bool writeconsole(int stream, const char *text, size_t length);
// [main-thread] Ends the process as the stop signal would have ended it, for
// the exit status a shell expects; answers an exit status where the process
// cannot end that way.
int endbysignal(int signal);

// [main-thread] Keeps the sound libraries the module brings in (ALSA, JACK,
// PortAudio's ALSA layer) from printing their probing and complaints on
// standard error. Called after the module is loaded and before its init.
void quietsoundlibraries();

// Cuts the open file to length bytes; false when the system refuses.
bool truncatefile(FILE *file, uint64_t length);

#endif
