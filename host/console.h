// The host's console: one line is one command.
//   start, stop, devices   perform the module's command (a number after it,
//                          as a game's console sends, is ignored)
//   name                   shows the variable's value (getvar), a percent
//                          setting in percent and as the module's fraction
//   name value             sets it (setvar) and shows the new value
//   status                 shows the capture, every setting and the output
//   listvars               prints the names of the variables
//   output [--format F] [--rate HZ] [--channels N] [--chunk FRAMES]
//                          closes the sound output and opens it again, in the
//                          format the options change (the module is told)
//   help                   lists the commands
//   quit                   ends the session
// Commands and variables are matched without regard to case. Lines come in
// UTF-8 and reach the module in the 8-bit character set.
#ifndef MICBLENDER_HOST_CONSOLE_H
#define MICBLENDER_HOST_CONSOLE_H

#include "plugin/micblender.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One line taken apart, before anything is done with it.
struct consoleline
{
    enum kindtype
    {
        empty, // blank: nothing to do
        bad,   // not a command; problem says why
        quit,
        listvars,
        status,
        help,
        output,  // value: the options of the new format, if any
        variable // a command or setting called name, with value when not empty
    } kind = empty;
    std::string name;    // the first word
    std::string value;   // the rest, without the blanks around it
    std::string problem; // for bad lines
};

// Takes a line of the 8-bit character set apart.
consoleline parseline(const std::string &line);

// The UTF-8 line with each control character shown as ^X ("^[[A" for the
// Up arrow's bytes), or the empty text when it has none but blanks. Such a
// line is refused whole: it holds keys that only a terminal edits with.
std::string showcontrols(const std::string &line);

struct console
{
    const plugindescriptor *module;
    std::vector<std::string> variables; // from listvars
    bool quit = false;
    // Runs the output command with its options, true when the output is
    // open again; without it the command is refused.
    std::function<bool(const std::string &options)> restartoutput;
    // The output as status shows it; without it status leaves it out.
    std::function<std::string()> describeoutput;
    // Whether the sound system ended the output (no mix is called then).
    std::function<bool()> outputlost;

    explicit console(const plugindescriptor *module);

    // [main-thread] Runs one UTF-8 line: true when it did what it asks
    // (a blank line too), false when it did not, an error message saying why.
    bool run(const std::string &line);
    // Every name a line can begin with: the console's words and the
    // module's variables.
    std::vector<std::string> names() const;

private:
    std::string findvariable(const std::string &word) const;
    bool runvariable(const consoleline &typed);
    bool knowndevice(const std::string &value);
    void hintpercent(const std::string &value);
    void showstatus();
    std::string readout(const std::string &name);
    std::string readvariable(const std::string &name);
    std::string devicelabel(const std::string &id);
};

// The longest console line taken, in bytes without its line end.
enum
{
    consolelinelimit = 65536
};

// Console input cut into lines. A line longer than the limit is never held:
// its bytes are skipped as they come.
class consolereader
{
public:
    typedef long (*readfunction)(char *buffer, size_t size); // as readconsole
    enum resulttype
    {
        line,    // the next line, without its line end
        toolong, // a line over the limit went by
        ended,   // the input ended
        stopped  // a stop signal came
    };

    explicit consolereader(readfunction read) : read(read) {}
    resulttype next(std::string &text);

private:
    readfunction read;
    char buffer[4096];
    size_t start = 0, end = 0;
    bool finished = false;
};

#endif
