// Console input for the control variables: the bytes up to the first NUL are
// the name, the rest the value. setvar and getvar must answer without
// crashing, every message and value text must stay within 259 characters,
// and the settings within their ranges. No audio format is ever given, so
// start stops before PortAudio.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/capture.h"
#include "plugin/controlvariables.h"
#include "plugin/hostservices.h"
#include "plugin/settings.h"

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void message(int, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    check(!strcmp(format, "%s: %s") && n <= (int)strlen("micblender: ") + 259);
}

void result(const char *text)
{
    check(strlen(text) <= 259);
}

hostentry table[hostentrycount];

bool inrange(const std::atomic<float> &value, float low, float high)
{
    float v = readsetting(value);
    return v >= low && v <= high;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        table[hostmessageentry] = (hostentry)message;
        table[hostaudiomessageentry] = (hostentry)message;
        table[hostresultentry] = (hostentry)result;
        sethostservices(table);
        createlocks();
        return true;
    }();
    (void)ready;
    std::string input((const char *)data, size);
    size_t cut = input.find('\0');
    std::string name = input.substr(0, cut);
    std::string value = cut == std::string::npos ? "" : input.substr(cut + 1);
    int answer = setvar(name.c_str(), value.c_str());
    check(answer == 0 || answer == 1);
    getvar(name.c_str());
    check(inrange(settings.mixratio, 0, 2) && inrange(settings.srcgain, 0, 2) && inrange(settings.mixgain, 0, 2) &&
          inrange(settings.prefill, 0.2f, 0.8f));
    check(!capturerunning());
    return 0;
}
