// The host's console text on any bytes: the input cut into lines, a console
// line taken apart, and a text from the module (device names come from the
// system) rendered for the console with and without colour. A part is always a name without blanks,
// a value has no blanks around it, and the plain rendering holds neither a
// formatting code nor a terminal escape.
#include "host/console.h"
#include "host/messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The console's input: the fuzzed bytes, handed out in pieces of up to 7 bytes
// so that lines and the limit fall across reads.
const uint8_t *inputbytes;
size_t inputleft;

long readinput(char *buffer, size_t size)
{
    size_t part = std::min(std::min(size, inputleft), (size_t)7);
    memcpy(buffer, inputbytes, part);
    inputbytes += part;
    inputleft -= part;
    return (long)part;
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

    // Cut into lines: never one over the limit nor holding a line end, and
    // the lines and their ends account for every byte of a short input.
    inputbytes = data;
    inputleft = size;
    consolereader reader(readinput);
    size_t seen = 0;
    std::string got;
    for (consolereader::resulttype r; (r = reader.next(got)) != consolereader::ended;)
    {
        check(r == consolereader::line || r == consolereader::toolong);
        check(got.size() <= consolelinelimit && got.find('\n') == std::string::npos);
        seen += got.size() + 1;
    }
    if (size <= consolelinelimit)
        check(seen == size || seen == size + 1);

    std::string text = bytes.substr(0, bytes.find('\0'));
    std::string plain = rendertext(text.c_str(), false);
    check(plain.find('\f') == std::string::npos && plain.find('\033') == std::string::npos);
    std::string coloured = rendertext(text.c_str(), true);
    check(coloured.size() >= plain.size());
    return 0;
}
