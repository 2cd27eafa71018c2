#include "host/system.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

modulehandle openmodule(const char *path, std::string &error)
{
    HMODULE module = LoadLibraryA(path);
    if (!module)
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return (modulehandle)module;
}

void *findentry(modulehandle module, const char *name)
{
    return (void *)GetProcAddress((HMODULE)module, name);
}

void closemodule(modulehandle module)
{
    FreeLibrary((HMODULE)module);
}

bool outputisterminal()
{
    // Colour codes need a console that takes virtual-terminal sequences.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!_isatty(_fileno(stdout)) || !GetConsoleMode(out, &mode))
        return false;
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
