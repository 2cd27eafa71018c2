// The control variables: settings in whole percent, the device by id, and
// the commands start, stop and devices.
#include "plugin/face/controlvariables.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/device/capture.h"
#include "plugin/device/devices.h"
#include "plugin/face/hostservices.h"
#include "plugin/face/settings.h"
#include "shared/common.h"

namespace {

struct numericvariable
{
    const char *name;
    std::atomic<float> &value;
    float low, high;
};

numericvariable numericvariables[] = {
    {"mixratio", settings.mixratio, 0.0f, 2.0f},
    {"srcgain", settings.srcgain, 0.0f, 2.0f},
    {"mixgain", settings.mixgain, 0.0f, 2.0f},
    {"prefill", settings.prefill, 0.2f, 0.8f},
};

const numericvariable *findnumeric(const char *name)
{
    for (const numericvariable &variable : numericvariables)
        if (!strcmp(name, variable.name))
            return &variable;
    return nullptr;
}

// A whole percentage, the fraction dropped toward minus infinity, clamped;
// not a number takes the upper bound.
int setnumeric(const numericvariable &variable, const char *value)
{
    float x;
    if (sscanf(value, "%f", &x) != 1) {
        sendmessage(levelerror, "invalid value");
        return 0;
    }
    float v = (float)floor(x) / 100.0f;
    if (!(v < variable.high))
        v = variable.high;
    else if (v < variable.low)
        v = variable.low;
    variable.value.store(v, std::memory_order_relaxed);
    return 1;
}

// The integer at the start of a value text, read as sscanf's "%d" and atoi
// read it (blanks, a sign, decimal digits), but a number past int's range
// is told apart instead of left to their undefined behaviour; number is set
// only inside the range.
enum class integertext
{
    none,
    inrange,
    outofrange,
};

integertext readinteger(const char *value, int &number)
{
    char *end;
    errno = 0;
    long long n = strtoll(value, &end, 10);
    if (end == value)
        return integertext::none;
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return integertext::outofrange;
    number = (int)n;
    return integertext::inrange;
}

int choosedevice(const char *value)
{
    if (captureopen()) {
        sendmessage(levelerror, "cannot change device while running");
        return 0;
    }
    int id = -1; // a number past int's range is no registry id
    if (readinteger(value, id) == integertext::none) {
        sendmessage(levelerror, "invalid device id");
        return 0;
    }
    if (id == -1 || !selectdevice(id)) {
        sendmessage(levelerror, "device is not an input device");
        return 0;
    }
    return 1;
}

// The host may hand null for an empty text.
const char *text(const char *s)
{
    return s ? s : "";
}

} // namespace

int32_t setvar(const char *name, const char *value)
{
    name = text(name);
    value = text(value);
    if (!*name) {
        sendmessage(levelerror, "missing parameter");
        return 0;
    }
    if (!strcmp(name, "start"))
        return startcapture();
    if (!strcmp(name, "stop"))
        return stopcapture(true);
    if (!strcmp(name, "devices"))
        return listdevices();
    if (!strcmp(name, "device"))
        return choosedevice(value);
    if (const numericvariable *variable = findnumeric(name))
        return setnumeric(*variable, value);
    if (!strcmp(name, "debug")) {
        int number = 0; // letters read as 0
        bool on = readinteger(value, number) == integertext::outofrange || number != 0;
        settings.debug.store(on, std::memory_order_relaxed);
        return 1;
    }
    sendmessage(levelerror, "unknown parameter %s", name);
    return 0;
}

void getvar(const char *name)
{
    name = text(name);
    char value[textbuffersize] = "";
    if (!strcmp(name, "start"))
        formattext(value, "%d", captureopen() ? 1 : 0);
    else if (!strcmp(name, "stop"))
        formattext(value, "%d", captureopen() ? 0 : 1);
    else if (!strcmp(name, "device"))
        formattext(value, "%d", selecteddeviceid());
    else if (const numericvariable *variable = findnumeric(name))
        formattext(value, "%f", (double)readsetting(variable->value));
    else if (!strcmp(name, "debug"))
        formattext(value, "%d", debugging() ? 1 : 0);
    sendresult(value);
}

const char *listvars()
{
    return "device devices mixratio start stop mixgain srcgain prefill debug";
}
