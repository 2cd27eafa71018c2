// Keeping the module loaded for the life of the process, for when threads of
// PortAudio it could not end may still run its code.
#ifndef MICBLENDER_MODULEPIN_H
#define MICBLENDER_MODULEPIN_H

// [main-thread] The module's later release by the host leaves it mapped.
void pinmodule();

#endif
