#include "host/loader.h"

#include <dlfcn.h>

modulehandle openmodule(const char *path, std::string &error)
{
    // Local binding: the module's names stay its own, as under LoadLibrary.
    // The sound libraries the module brings in keep static state for the
    // life of the process, which unmapping them with the module would leave
    // dangling; so the module stays mapped after it is closed.
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        const char *reason = dlerror();
        error = reason ? reason : "the system's loader gives no reason";
    }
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
