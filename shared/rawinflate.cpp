// Starting and rewinding the raw inflater.
#include "shared/rawinflate.h"

#include "shared/zlibversion.h"

// Sets up zlib for headerless deflate data and steps its input window back to the data's start.
bool startrawinflate(z_stream &z)
{
    return inflateInit2_(&z, -MAX_WBITS, ZLIBINTERFACEVERSION, (int)sizeof(z_stream)) == Z_OK;
}

bool rewindinput(z_stream &z, const unsigned char *buffer)
{
    if (!z.next_in || z.total_in > (uLong)(z.next_in - buffer))
        return false;
    // Only the window moves; total_in and the inflate state stay as they were.
    z.next_in -= z.total_in;
    z.avail_in += (uInt)z.total_in;
    return true;
}
