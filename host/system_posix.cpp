#include "host/system.h"

#include <dlfcn.h>
#include <unistd.h>

modulehandle openmodule(const char *path, std::string &error)
{
    // Local binding: the module's names stay its own, as under LoadLibrary.
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        error = dlerror();
    return module;
}

void *findentry(modulehandle module, const char *name)
{
    return dlsym(module, name);
}

void closemodule(modulehandle module)
{
    dlclose(module);
}

bool outputisterminal()
{
    return isatty(STDOUT_FILENO) == 1;
}
