// The module pinned in memory: by the loader's own count on Linux
// (RTLD_NODELETE), by GetModuleHandleEx's pin on Windows.
#include "plugin/device/modulepin.h"

#ifdef _WIN32
#include <windows.h>

void pinmodule()
{
    HMODULE module;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCSTR)(void *)pinmodule, &module);
}
#else
#include <dlfcn.h>

void pinmodule()
{
    Dl_info info;
    if (dladdr((void *)pinmodule, &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif
