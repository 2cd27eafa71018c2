// The host service table handed to the module's init.
#ifndef MICBLENDER_HOST_SERVICES_H
#define MICBLENDER_HOST_SERVICES_H

#include "plugin/micblender.h"

#include <string>
#include <vector>

// The table: message (1), audiomessage (2) and result (13) print to the
// console, each of the module's refusals that a player can act on followed
// by a line of what to do; every other entry is present and reports an
// error if called.
// Static, valid for the whole run.
const hostentry *hostservices();

// What the module handed back on the gathering thread instead of printing
// it: the value texts of getvar and the texts of its plain (level 1)
// messages, such as the device listing's lines.
struct gatheredanswers
{
    std::vector<std::string> results;
    std::vector<std::string> lines;
};

// [main-thread] From now on this thread's results and plain messages go into
// answers, until gather(nullptr). Other threads keep printing theirs.
void gather(gatheredanswers *answers);

// What the module last said capture does: running (also once capture
// starts), paused ("capture paused: ..." until "capture resumed"), or
// being brought back ("capture stopped: ..." until "capture started
// again: ..."). Any thread.
enum class capturenews
{
    running,
    paused,
    recovering
};
capturenews capturestatus();
// [main-thread] Called when capture starts.
void clearcapturestatus();

#endif
