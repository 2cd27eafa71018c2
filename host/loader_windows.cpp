/*
 * Loads a DLL, looks up its entries and frees it through the Win32 loader, passing the HMODULE
 * around as an untyped handle.
 */
#include "host/loader.h"

#include <windows.h>

// The system's text for an error code, without its line end, and the code.
static std::string systemmessage(DWORD code)
{
    char text[512] = "";
    // Inserts are ignored because no arguments are passed for placeholders in the system's text.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof(text), nullptr);
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        text[--length] = '\0';
    std::string number = "(error " + std::to_string(code) + ")";
    return length > 0 ? text + std::string(" ") + number : number;
}

modulehandle openmodule(const char *path, std::string &error)
{
    HMODULE module = LoadLibraryA(path);
    // The error code is read at once, before another system call can replace it.
    if (!module)
        error = systemmessage(GetLastError());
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
