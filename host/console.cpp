#include "host/console.h"

#include "host/messages.h"
#include "shared/charset.h"

#include <algorithm>
#include <sstream>

static const char *const spaces = " \t\r\n";

console::console(const plugindescriptor *module) : module(module)
{
    std::istringstream names(module->listvars());
    for (std::string name; names >> name;)
        variables.push_back(name);
}

static bool isname(const std::string &word)
{
    if (word.empty())
        return false;
    for (unsigned char c : word)
        if (!isalnum(c) && c != '_')
            return false;
    return true;
}

void console::run(const std::string &utf8line)
{
    convertedstring converted;
    std::string line = converted.convert(utf8line.c_str());
    size_t start = line.find_first_not_of(spaces);
    if (start == std::string::npos)
        return;
    size_t end = line.find_first_of(spaces, start);
    std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string value;
    size_t valuestart = end == std::string::npos ? end : line.find_first_not_of(spaces, end);
    if (valuestart != std::string::npos)
        value = line.substr(valuestart, line.find_last_not_of(spaces) + 1 - valuestart);

    if (!isname(name))
    {
        printmessagef(levelerror, "micblender-host: bad command: %s", line.c_str() + start);
        return;
    }
    if (name == "quit" || name == "listvars")
    {
        if (!value.empty())
            printmessagef(levelerror, "micblender-host: bad command: %s takes no value", name.c_str());
        else if (name == "quit")
            quit = true;
        else
            printanswer(module->listvars());
        return;
    }
    if (std::find(variables.begin(), variables.end(), name) == variables.end())
    {
        printmessagef(levelerror, "micblender-host: unknown variable: %s", name.c_str());
        return;
    }
    if (value.empty())
        module->getvar(name.c_str());
    else
        module->setvar(name.c_str(), value.c_str());
}
