/* The module's header compiled as C, as a C host includes it: its layout
   checks must hold there too. The sizes and offsets the C compiler gives
   are handed to the descriptor test, which compares them with C++'s. */
#include "plugin/micblender.h"

#include "tests/boundary/descriptorlayout.h"

void clayout(struct recordlayout *layout)
{
    layout->formatsize = sizeof(audioformat);
    layout->hookssize = sizeof(audiohooks);
    layout->descriptorsize = sizeof(plugindescriptor);
    layout->nameoffset = offsetof(plugindescriptor, name);
    layout->audiooffset = offsetof(plugindescriptor, audio);
    layout->listvarsoffset = offsetof(plugindescriptor, listvars);
    layout->apiversion = pluginapiversion;
    layout->formats[0] = hostformats16;
    layout->formats[1] = hostformats8;
    layout->formats[2] = hostformatu8;
}
