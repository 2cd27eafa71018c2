// The zlib interface version the library is written against, handed to
// inflateInit2_ and deflateInit2_ with sizeof(z_stream) as zlib's own macros
// would. zlib accepts any version text whose first character matches its own.
// Only the library's own sources use it; there is nothing to call.
#ifndef MICBLENDER_ZLIBVERSION_H
#define MICBLENDER_ZLIBVERSION_H

// The version text (see above).
#define ZLIBINTERFACEVERSION "1.2.5"

#endif
