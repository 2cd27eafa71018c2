// The nine control variables the host's console reads, sets and lists.
#ifndef MICBLENDER_CONTROLVARIABLES_H
#define MICBLENDER_CONTROLVARIABLES_H

#include <cstdint>

// [main-thread] 1 done, 0 refused with the reason sent at level 4.
int32_t setvar(const char *name, const char *value);
// [main-thread] Hands the value text to the host's result entry (the empty
// text for commands and unknown names).
void getvar(const char *name);
// [main-thread] The variable names, blank-separated; a constant text.
const char *listvars();

#endif
