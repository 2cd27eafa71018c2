// Loading a plug-in module: the one loader of the host and of the tests that
// load the built module as a host does. loader_posix.cpp (dlopen) and
// loader_windows.cpp (LoadLibraryA) implement it. It lives beside the host,
// not in the platform layer: loading modules is a host's job, and the
// library the module carries must not depend on the system's loader.
#ifndef MICBLENDER_HOST_LOADER_H
#define MICBLENDER_HOST_LOADER_H

#include <string>

typedef void *modulehandle;

// Loads the module at path; null when it cannot, with the system's reason in
// words in error.
modulehandle openmodule(const char *path, std::string &error);
// The module's exported entry called name, or null.
void *findentry(modulehandle module, const char *name);
void closemodule(modulehandle module);

#endif
