/*
 * Builds one recording host on first use; each later check empties the recording, so it covers
 * only what came since the last.
 */
#include "fuzz/modulehost.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/audio/audiostate.h"
#include "plugin/face/hostservices.h"

recordinghost &modulehost()
{
    // Never deleted, so references to it stay valid even during exit.
    static recordinghost *host = [] {
        recordinghost *made = new recordinghost;
        sethostservices(made->table());
        createlocks();
        return made;
    }();
    return *host;
}

void checkmessages(recordinghost &host)
{
    // 12 + 259 = 271; a text of exactly 271 still passes.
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
