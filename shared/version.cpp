// The version call. The module links this object whole, so the version
// text lies in it too, where `strings` finds it.
#include "shared/version.h"

const char *micblenderversion()
{
    return MICBLENDER_VERSION_STRING;
}
