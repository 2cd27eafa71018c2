#include "host/console.h"

#include "host/messages.h"
#include "shared/charset.h"

#include <algorithm>
#include <sstream>

static const char *const spaces = " \t\r\n";

static bool isname(const std::string &word)
{
    if (word.empty())
        return false;
    for (unsigned char c : word)
        if (!isalnum(c) && c != '_')
            return false;
    return true;
}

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
    if (!isname(line.name))
    {
        line.kind = consoleline::bad;
        line.problem = text.substr(start);
    }
    else if ((line.name == "quit" || line.name == "listvars") && !line.value.empty())
    {
        line.kind = consoleline::bad;
        line.problem = line.name + " takes no value";
    }
    else if (line.name == "quit")
        line.kind = consoleline::quit;
    else if (line.name == "listvars")
        line.kind = consoleline::listvars;
    else if (line.name == "output")
        line.kind = consoleline::output;
    else
        line.kind = consoleline::variable;
    return line;
}

console::console(const plugindescriptor *module) : module(module)
{
    std::istringstream names(module->listvars());
    for (std::string name; names >> name;)
        variables.push_back(name);
}

void console::run(const std::string &utf8line)
{
    convertedstring converted;
    consoleline line = parseline(converted.convert(utf8line.c_str()));
    switch (line.kind)
    {
    case consoleline::empty:
        break;
    case consoleline::bad:
        printmessagef(levelerror, "micblender-host: bad command: %s", line.problem.c_str());
        break;
    case consoleline::quit:
        quit = true;
        break;
    case consoleline::listvars:
        printanswer(module->listvars());
        break;
    case consoleline::output:
        if (restartoutput)
            restartoutput(line.value);
        else
            printmessagef(levelerror, "micblender-host: this console has no sound output to restart");
        break;
    case consoleline::variable:
        if (std::find(variables.begin(), variables.end(), line.name) == variables.end())
            printmessagef(levelerror, "micblender-host: unknown variable: %s", line.name.c_str());
        else if (line.value.empty())
            module->getvar(line.name.c_str());
        else
            module->setvar(line.name.c_str(), line.value.c_str());
        break;
    }
}
