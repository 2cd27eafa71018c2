// The host's console: one line is one command.
//   name          reads the variable (getvar); its value is printed
//   name value    sets it (setvar)
//   listvars      prints the names of the variables
//   output [--format F] [--rate HZ] [--channels N] [--chunk FRAMES]
//                 closes the sound output and opens it again, in the format
//                 the options change (the module is told the new format)
//   quit          ends the session
// Lines come in UTF-8 and reach the module in the 8-bit character set.
#ifndef MICBLENDER_HOST_CONSOLE_H
#define MICBLENDER_HOST_CONSOLE_H

#include "plugin/micblender.h"

#include <functional>
#include <string>
#include <vector>

// One line taken apart, before anything is done with it.
struct consoleline
{
    enum kindtype
    {
        empty,    // blank: nothing to do
        bad,      // not a command; problem says why
        quit,
        listvars,
        output,   // value: the options of the new format, if any
        variable  // read the variable name, or set it when value is not empty
    } kind = empty;
    std::string name;    // the first word
    std::string value;   // the rest, without the blanks around it
    std::string problem; // for bad lines
};

// Takes a line of the 8-bit character set apart.
consoleline parseline(const std::string &line);

struct console
{
    const plugindescriptor *module;
    std::vector<std::string> variables; // from listvars
    bool quit = false;
    // Runs the output command with its options; without it the command is
    // refused.
    std::function<void(const std::string &options)> restartoutput;

    explicit console(const plugindescriptor *module);

    // [main-thread] Runs one UTF-8 line; errors in it are printed as messages.
    void run(const std::string &line);
};

#endif
