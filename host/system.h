// The few operating-system calls the host makes: loading the module and
// asking whether the console is a terminal. system_posix.cpp and
// system_windows.cpp implement them.
#ifndef MICBLENDER_HOST_SYSTEM_H
#define MICBLENDER_HOST_SYSTEM_H

#include <string>

typedef void *modulehandle;

// Loads the module at path; null when it cannot, with the reason in error.
modulehandle openmodule(const char *path, std::string &error);
// The module's exported entry called name, or null.
void *findentry(modulehandle module, const char *name);
void closemodule(modulehandle module);

// Whether standard output is a terminal that understands colour codes.
bool outputisterminal();

#endif
