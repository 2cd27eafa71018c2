// The host side of the plug-in's fuzz targets: one recording host for the
// process, and the check that every message the module sent has the form
// "%s: %s" within "micblender: " and 259 characters, every value text at
// most 259 characters, and no other entry of the table was called.
#ifndef MICBLENDER_FUZZ_MODULEHOST_H
#define MICBLENDER_FUZZ_MODULEHOST_H

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/capture.h"
#include "plugin/hostservices.h"
#include "tests/fixtures/recordinghost.h"

// The host, its table handed to the module and the locks made, once.
inline recordinghost &modulehost()
{
    static recordinghost *host = [] {
        recordinghost *made = new recordinghost;
        sethostservices(made->table());
        createlocks();
        return made;
    }();
    return *host;
}

inline void checkmessages(recordinghost &host)
{
    const size_t longest = strlen("micblender: ") + 259;
    for (const recordedmessage &m : host.messages())
        if (m.format != "%s: %s" || m.text.size() > longest)
            abort();
    for (const std::string &text : host.results())
        if (text.size() > 259)
            abort();
    if (host.straycalls() != 0)
        abort();
    host.clear();
}

#endif
