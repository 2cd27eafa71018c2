// The host's console text on any bytes: a console line taken apart, and a
// text from the module (device names come from the system) rendered for the
// console with and without colour. A part is always a name without blanks,
// a value has no blanks around it, and the plain rendering holds neither a
// formatting code nor a terminal escape.
#include "host/console.h"
#include "host/messages.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool hasblank(const std::string &text)
{
    return text.find_first_of(" \t\r\n") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes((const char *)data, size);
    consoleline line = parseline(bytes);
    if (line.kind == consoleline::empty)
        check(bytes.find_first_not_of(" \t\r\n") == std::string::npos);
    if (line.kind != consoleline::empty && line.kind != consoleline::bad)
        check(!line.name.empty() && !hasblank(line.name));
    if (!line.value.empty())
        check(!hasblank(line.value.substr(0, 1)) && !hasblank(line.value.substr(line.value.size() - 1)));
    if (line.kind == consoleline::quit || line.kind == consoleline::listvars)
        check(line.value.empty());

    std::string text = bytes.substr(0, bytes.find('\0'));
    std::string plain = rendertext(text.c_str(), false);
    check(plain.find('\f') == std::string::npos && plain.find('\033') == std::string::npos);
    std::string coloured = rendertext(text.c_str(), true);
    check(coloured.size() >= plain.size());
    return 0;
}
