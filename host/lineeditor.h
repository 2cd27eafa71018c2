// Console lines typed by a person at a terminal, edited with libedit: a
// prompt, the arrows and the usual editing keys, history kept between runs
// in the user's state directory, and Tab completing command and variable
// names. lineeditor_libedit.cpp implements it; lineeditor_none.cpp, in the
// Windows build, has none, and the console reads plain lines there.
#ifndef MICBLENDER_HOST_LINEEDITOR_H
#define MICBLENDER_HOST_LINEEDITOR_H

#include "host/console.h"

#include <memory>
#include <string>
#include <vector>

class lineeditor
{
public:
    // [main-thread] An editor on the terminal, completing names; null when
    // standard input or output is not a terminal, or there is no editor.
    static std::unique_ptr<lineeditor> open(const std::vector<std::string> &names);
    virtual ~lineeditor() = default;
    // [main-thread] The next line (line), the end of input (ended: Ctrl-D
    // on an empty line) or a stop signal (stopped).
    virtual consolereader::resulttype next(std::string &text) = 0;
};

#endif
