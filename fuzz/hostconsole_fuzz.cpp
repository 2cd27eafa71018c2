// The host's console on any bytes: the line run through console::run over
// the plug-in's control variables (its messages checked by the recording
// host; start finds no device and stops before PortAudio), the output
// command through the format options; the line taken apart, and a text
// from the module (device names come from the system) rendered for the
// console with and without colour. A part is always a name without blanks,
// a value has no blanks around it, quit is taken exactly for a quit line
// without control characters, and the plain rendering holds neither a
// formatting code nor a terminal escape.
#include "host/console.h"
#include "host/messages.h"
#include "host/options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/modulehost.h"
#include "plugin/face/controlvariables.h"
#include "plugin/device/devices.h"
#include "shared/charset.h"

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

// The plug-in's control variables behind a descriptor, as init fills it.
const plugindescriptor *module()
{
    static plugindescriptor descriptor = [] {
        plugindescriptor d = {};
        d.setvar = setvar;
        d.getvar = getvar;
        d.listvars = listvars;
        return d;
    }();
    return &descriptor;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The console's answers go to stdout, /dev/null here, and its errors to
    // stderr, which the fuzzer's options discard, keeping a copy for its own.
    static bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    recordinghost &host = modulehost();
    selecteddevice = -1;

    std::string bytes((const char *)data, size);
    std::string text = bytes.substr(0, bytes.find('\0'));
    console session(module());
    audioformat format = {2, 44100, hostformats16, 1024};
    session.restartoutput = [&format](const std::string &options) {
        audioformat before = format;
        std::string error;
        bool parsed = parseformatoptions(options, format, error);
        if (!parsed)
            check(!error.empty() && format.channels == before.channels && format.rate == before.rate &&
                  format.format == before.format && format.samples == before.samples);
        return parsed;
    };
    session.run(text);
    convertedstring converted;
    consoleline line = parseline(converted.convert(text.c_str()));
    check(session.quit == (line.kind == consoleline::quit && showcontrols(text).empty()));
    checkmessages(host);

    line = parseline(bytes);
    if (line.kind == consoleline::empty)
        check(bytes.find_first_not_of(" \t\r\n") == std::string::npos);
    if (line.kind != consoleline::empty && line.kind != consoleline::bad)
        check(!line.name.empty() && !hasblank(line.name));
    if (!line.value.empty())
        check(!hasblank(line.value.substr(0, 1)) && !hasblank(line.value.substr(line.value.size() - 1)));
    if (line.kind == consoleline::quit || line.kind == consoleline::listvars)
        check(line.value.empty());

    std::string plain = rendertext(text.c_str(), false);
    check(plain.find('\f') == std::string::npos && plain.find('\033') == std::string::npos);
    std::string coloured = rendertext(text.c_str(), true);
    check(coloured.size() >= plain.size());
    return 0;
}
