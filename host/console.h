// The host's console: one line is one command.
//   name          reads the variable (getvar); its value is printed
//   name value    sets it (setvar)
//   listvars      prints the names of the variables
//   quit          ends the session
// Lines come in UTF-8 and reach the module in the 8-bit character set.
#ifndef MICBLENDER_HOST_CONSOLE_H
#define MICBLENDER_HOST_CONSOLE_H

#include "plugin/micblender.h"

#include <string>
#include <vector>

struct console
{
    const plugindescriptor *module;
    std::vector<std::string> variables; // from listvars
    bool quit = false;

    explicit console(const plugindescriptor *module);

    // [main-thread] Runs one line; errors in it are printed as messages.
    void run(const std::string &line);
};

#endif
