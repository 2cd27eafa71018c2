// The host service table handed to the module's init.
#ifndef MICBLENDER_HOST_SERVICES_H
#define MICBLENDER_HOST_SERVICES_H

#include "plugin/micblender.h"

// The table: message (1), audiomessage (2) and result (13) print to the
// console; every other entry is present and reports an error if called.
// Static, valid for the whole run.
const hostentry *hostservices();

#endif
