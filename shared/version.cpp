// The version call. The module and the host link this object whole, so the
// version text lies in every file built, where `strings` finds it.
#include "shared/version.h"

const char *micblenderversion()
{
    return MICBLENDER_VERSION_STRING;
}
