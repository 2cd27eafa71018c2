#include "host/console.h"

#include "host/messages.h"
#include "host/services.h"
#include "shared/charset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

// The carriage return counts as a blank, so a line that ended in CR LF does not carry the CR into
// its name or value.
static const char *const spaces = " \t\r\n";

static std::string lowercase(std::string word)
{
    for (char &c : word)
        c = (char)tolower((unsigned char)c);
    return word;
}

static bool isname(const std::string &word)
{
    if (word.empty())
        return false;
    // The unsigned type matters: isalnum is undefined for negative values, which bytes above 127
    // would be where char is signed.
    for (unsigned char c : word)
        if (!isalnum(c) && c != '_')
            return false;
    return true;
}

// The console's own words; all but output take no value.
static const struct
{
    const char *name;
    consoleline::kindtype kind;
} consolewords[] = {
    {"quit", consoleline::quit},     {"listvars", consoleline::listvars},
    {"status", consoleline::status}, {"help", consoleline::help},
    {"output", consoleline::output},
};

consoleline parseline(const std::string &text)
{
    consoleline line;
    size_t start = text.find_first_not_of(spaces);
    if (start == std::string::npos)
        return line;
    size_t end = std::min(text.find_first_of(spaces, start), text.size());
    line.name = text.substr(start, end - start);
    size_t valuestart = text.find_first_not_of(spaces, end);
    if (valuestart != std::string::npos)
        line.value = text.substr(valuestart, text.find_last_not_of(spaces) + 1 - valuestart);
    if (!isname(line.name)) {
        line.kind = consoleline::bad;
        line.problem = text.substr(start);
        return line;
    }
    line.kind = consoleline::variable;
    for (const auto &word : consolewords)
        if (lowercase(line.name) == word.name)
            line.kind = word.kind;
    if (line.kind != consoleline::variable && line.kind != consoleline::output &&
        !line.value.empty()) {
        line.kind = consoleline::bad;
        line.problem = line.name + " takes no value";
    }
    return line;
}

// One line of help for each command, in the order a user needs them.
static const char *const helplines[] = {
    "start                 start capture from the selected device",
    "stop                  stop capture",
    "devices               list the input devices",
    "device [ID]           show the selected device, or select one by its id in the list",
    "mixratio [PERCENT]    show or set the captured sound's weight, 0 to 200 (the host's gets 200 "
    "minus it)",
    "srcgain [PERCENT]     show or set the gain of the host's own sound, 0 to 200",
    "mixgain [PERCENT]     show or set the gain of the captured sound, 0 to 200",
    "prefill [PERCENT]     show or set how full the capture buffer must be before blending, 20 to "
    "80",
    "debug [0|1]           show or switch the diagnostic messages",
    "status                show the capture, every setting and the output",
    "listvars              list the module's variables",
    "output [OPTIONS]      open the sound output again; --format, --rate, --channels, --chunk "
    "change it",
    "help                  list the commands",
    "quit                  unload the module and end",
};

// The names are split at white space and read once; a name the module lists only later would be
// refused by run.
console::console(const plugindescriptor *module) : module(module)
{
    std::istringstream names(module->listvars());
    for (std::string name; names >> name;)
        variables.push_back(name);
}

std::string showcontrols(const std::string &line)
{
    std::string shown;
    bool found = false;
    for (unsigned char c : line) {
        bool control = (c < 0x20 && !strchr(spaces, c)) || c == 0x7f;
        found |= control;
        if (control)
            shown += std::string("^") + (char)(c ^ 0x40);
        else
            shown += (char)c;
    }
    return found ? shown : "";
}

bool console::run(const std::string &utf8line)
{
    std::string controls = showcontrols(utf8line);
    if (!controls.empty()) {
        printmessagef(levelerror,
                      "micblender-host: bad command: %s: keys such as the arrows edit lines only "
                      "on a terminal",
                      controls.c_str());
        return false;
    }
    convertedstring converted;
    consoleline line = parseline(converted.convert(utf8line.c_str()));
    switch (line.kind) {
    case consoleline::empty:
        return true;
    case consoleline::bad:
        printmessagef(levelerror, "micblender-host: bad command: %s", line.problem.c_str());
        return false;
    case consoleline::quit:
        quit = true;
        return true;
    case consoleline::listvars:
        printanswer(module->listvars());
        return true;
    case consoleline::status:
        showstatus();
        return true;
    case consoleline::help:
        for (const char *help : helplines)
            printanswer(help);
        return true;
    case consoleline::output:
        if (restartoutput)
            return restartoutput(line.value);
        printmessagef(levelerror, "micblender-host: this console has no sound output to restart");
        return false;
    case consoleline::variable:
        return runvariable(line);
    }
    return false;
}

std::vector<std::string> console::names() const
{
    std::vector<std::string> all = variables;
    for (const auto &word : consolewords)
        all.push_back(word.name);
    return all;
}

// The module's variable a console word names, matched without regard to
// case (the module's own names are all lowercase); empty when none.
std::string console::findvariable(const std::string &word) const
{
    for (const std::string &name : variables)
        if (lowercase(name) == lowercase(word))
            return name;
    return "";
}

// The module's command variables: setting one performs it, and its value is
// ignored.
static bool iscommand(const std::string &name)
{
    return name == "start" || name == "stop" || name == "devices";
}

// The settings the module takes in whole percent and hands back as
// fractions.
static bool ispercent(const std::string &name)
{
    return name == "mixratio" || name == "srcgain" || name == "mixgain" || name == "prefill";
}

static bool isnumber(const std::string &text)
{
    char *end = nullptr;
    strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// Why the value does not fit the variable, or the empty text: a command
// takes nothing but the number a game's console sends with it ("start
// 1"), a setting one word.
static std::string misfit(const std::string &name, const std::string &value)
{
    if (iscommand(name) && !value.empty() && !isnumber(value))
        return name + " takes no words after it: " + value;
    if (value.find_first_of(spaces) != std::string::npos)
        return name + " takes one value, not " + value;
    return "";
}

bool console::runvariable(const consoleline &typed)
{
    std::string name = findvariable(typed.name);
    if (name.empty()) {
        printmessagef(levelerror, "micblender-host: unknown command: %s (help lists the commands)",
                      typed.name.c_str());
        return false;
    }
    std::string problem = misfit(name, typed.value);
    if (!problem.empty()) {
        printmessagef(levelerror, "micblender-host: bad command: %s", problem.c_str());
        return false;
    }
    if (!iscommand(name) && typed.value.empty()) {
        printanswer((name + ": " + readout(name)).c_str());
        return true;
    }
    if (name == "device" && !knowndevice(typed.value))
        return false;
    if (!module->setvar(name.c_str(), typed.value.c_str()))
        return false; // the module has said why
    if (name == "start") {
        clearcapturestatus();
        printanswer(("capture started: " + devicelabel(readvariable("device"))).c_str());
    } else if (name == "stop")
        printanswer("capture stopped");
    else if (name != "devices")
        printanswer((name + " set to " + readout(name)).c_str());
    if (ispercent(name))
        hintpercent(typed.value);
    return true;
}

// Whether the listing has a device of the id a device command names; the
// module calls every id it cannot use "not an input device", also one that
// no device has, so that case is said here. Other values (a word, -1, an id
// while capture runs) are the module's to refuse.
bool console::knowndevice(const std::string &value)
{
    int id = 0;
    char rest = 0;
    if (sscanf(value.c_str(), "%d%c", &id, &rest) != 1 || id == -1 || readvariable("start") == "1")
        return true;
    if (devicelabel(std::to_string(id)) != std::to_string(id))
        return true;
    printmessagef(levelerror, "micblender-host: no device has the id %d (devices lists them)", id);
    return false;
}

// A value typed as a fraction was meant as one, most likely: the module
// reads whole percent.
void console::hintpercent(const std::string &value)
{
    char *end = nullptr;
    double typed = strtod(value.c_str(), &end);
    if (value.find('.') == std::string::npos || typed < 0 || typed >= 2)
        return;
    printmessagef(leveloutput, "micblender-host: values are in percent: %s means %d%%",
                  value.c_str(), (int)floor(typed));
}

// The value as the player types it: "150% (1.500000)" for a percent setting,
// the device as the listing shows it, else the module's value text.
std::string console::readout(const std::string &name)
{
    std::string value = readvariable(name);
    if (name == "device")
        return devicelabel(value);
    if (!ispercent(name) || !isnumber(value))
        return value;
    return std::to_string(lround(atof(value.c_str()) * 100)) + "% (" + value + ")";
}

// The capture in words, each setting once with its value, and the output.
void console::showstatus()
{
    std::string capture = "stopped";
    if (readvariable("start") == "1") {
        capturenews now = capturestatus();
        if (now == capturenews::recovering)
            capture = "recovering: the device is gone; trying again every second";
        else
            capture = (now == capturenews::paused ? "paused on " : "running on ") + devicelabel(readvariable("device")) +
                      (now == capturenews::paused ? " (no sound from the device)" : "");
    }
    if (capture != "stopped" && outputlost && outputlost())
        capture += ", not heard: the sound output is lost";
    printanswer(("capture: " + capture).c_str());
    for (const std::string &name : variables)
        if (!iscommand(name))
            printanswer((name + ": " + readout(name)).c_str());
    if (describeoutput)
        printanswer(("output: " + describeoutput()).c_str());
}

// The value text getvar hands back for name.
std::string console::readvariable(const std::string &name)
{
    // gather gets the address of this local, so it must be set back to null before the function
    // returns.
    gatheredanswers answers;
    gather(&answers);
    module->getvar(name.c_str());
    gather(nullptr);
    // The last result counts if the module gives several; none at all reads as an empty value.
    return answers.results.empty() ? "" : answers.results.back();
}

// The text without the listing's marks for the default and the used device.
static std::string withoutmarks(std::string text)
{
    // Each mark is cut only from the end, "used" first, so a name followed by the default mark and
    // then the used mark loses both.
    for (const char *mark : {" \fs\f0(used)\fr", " \fs\f3(default)\fr"}) {
        size_t length = strlen(mark);
        if (text.size() >= length && text.compare(text.size() - length, length, mark) == 0)
            text.erase(text.size() - length);
    }
    return text;
}

// The device with that id as the module's listing shows it ("2: default"),
// "none" for -1, or the id alone when the listing has no such line.
std::string console::devicelabel(const std::string &id)
{
    if (id == "-1")
        return "none";
    gatheredanswers answers;
    gather(&answers);
    module->setvar("devices", "");
    gather(nullptr);
    std::string prefix = id + ": ";
    for (const std::string &line : answers.lines) {
        // each line is "micblender: <id>: <name><marks>"
        size_t text = line.find(": ");
        if (text != std::string::npos && line.compare(text + 2, prefix.size(), prefix) == 0)
            return withoutmarks(line.substr(text + 2));
    }
    return id;
}

// Bytes left in the buffer after a newline stay between start and end for the next call, so one
// read can serve several lines and one line can span several reads.
consolereader::resulttype consolereader::next(std::string &text)
{
    text.clear();
    bool over = false;
    for (;;) {
        if (start == end) {
            // Once the end was seen, read is not called again; later calls go straight to the
            // end-of-input case.
            long got = finished ? 0 : read(buffer, sizeof(buffer));
            if (got < 0)
                return stopped;
            if (got == 0) {
                finished = true;
                // Input that ends without a newline still yields its last line, or toolong; the
                // call after that returns ended.
                if (over)
                    return toolong;
                return text.empty() ? ended : line;
            }
            start = 0;
            end = (size_t)got;
        }
        char *from = buffer + start;
        char *newline = (char *)memchr(from, '\n', end - start);
        size_t part = newline ? (size_t)(newline - from) : end - start;
        // Exactly 65536 bytes still pass. One more drops what was gathered, and over then keeps
        // the rest from being stored until the newline goes by.
        if (!over && text.size() + part > consolelinelimit) {
            over = true;
            text.clear();
        }
        if (!over)
            text.append(from, part);
        // The newline itself is consumed but not stored.
        start += part + (newline ? 1 : 0);
        if (newline)
            return over ? toolong : line;
    }
}
