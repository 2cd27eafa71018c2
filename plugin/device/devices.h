// The input device registry: the PortAudio devices that can record, with
// ids for the user that start at 1 and names in the 8-bit character set.
// Filled once at init, released at unload; main thread only, no lock.
#ifndef MICBLENDER_DEVICES_H
#define MICBLENDER_DEVICES_H

#include "shared/common.h"

struct deviceentry
{
    char name[textbuffersize]; // 8-bit character set, at most 259 characters
    int id;                    // 1 for the first kept device, in PortAudio index order
    int index;                 // PortAudio device index
};

// PortAudio indices, -1 for none. The default is PortAudio's default input at
// init; the selected device is the one the next capture stream opens.
extern int defaultdevice;
extern int selecteddevice;

// Fills the registry and sets both device indices.
void builddevices();
// Frees the entries, last first; the pointer array stays until module release.
void releasedevices();
// The PortAudio index of the first entry with this id, or -1 when there is none.
int deviceindex(int id);
// The id of the selected device, or -1.
int selecteddeviceid();
// Sends one line per entry to the host; 0 with a message when there are none.
int listdevices();

#endif
