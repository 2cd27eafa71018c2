// The input device registry: the PortAudio devices that can record, with
// ids for the user that start at 1 and names in the 8-bit character set.
// Built at init; rebuilt by the device keeper (keeper.h) after PortAudio is
// initialised again, so that an id keeps naming the same device (found by
// its host API and PortAudio's name): new devices get new ids after the
// others, gone ones stay listed with index -1 until they come back.
// Released at unload.
//
// The registry and the two device indices are guarded by the registry lock
// that every function here takes; none of them calls PortAudio but the
// builders, which run where PortAudio may be called (init, the keeper).
#ifndef MICBLENDER_DEVICES_H
#define MICBLENDER_DEVICES_H

#include "shared/common.h"

struct deviceentry
{
    char name[textbuffersize];    // 8-bit character set, at most 259 characters
    char paname[textbuffersize];  // PortAudio's own name (UTF-8), to find it again
    char hostapi[textbuffersize]; // the name of its PortAudio host API
    int id;                       // 1 for the first kept device, in PortAudio index order
    int index;                    // PortAudio device index, -1 while the device is gone
};

// PortAudio indices, -1 for none, under the registry lock. The default is
// PortAudio's default input as last built; the selected device is the one
// the next capture stream opens.
extern int defaultdevice;
extern int selecteddevice;

// [main-thread, at init] Fills the registry and sets both device indices:
// the default is PortAudio's default input, the selected device starts as
// it.
void builddevices();
// [device-keeper, PortAudio just initialised again] Gives every entry the
// index its device has now (-1 when gone) and appends new devices. The
// default becomes PortAudio's default now; the selection follows its entry,
// or the default where it was the default.
void rebuilddevices();
// [device-keeper] The selected device is where the registry has it in
// PortAudio's list: a device of its name and host API at its index.
bool selectedpresent();
// [main-thread, at unload] Frees the entries, last first; the pointer array
// stays until module release.
void releasedevices();

// [any thread] The PortAudio index of the first entry with this id, or -1
// when there is none or its device is gone.
int deviceindex(int id);
// [any thread] The id of the selected device, or -1.
int selecteddeviceid();
// [any thread] The selected device's PortAudio index, -1 for none.
int selecteddeviceindex();
// [main-thread] Selects the device of this id; false when it has none.
bool selectdevice(int id);
// [any thread] The line the listing gives the entry of this id, without its
// marks ("2: headset"), into text; false when there is none.
bool devicelabel(int id, char (&text)[textbuffersize]);
// [main-thread] Sends one line per entry to the host; 0 with a message when
// there are none.
int listdevices();

#endif
