// The open and release of a wrapper's source.
#include "shared/wrapperstream.h"

#include <cstring>

#include "shared/fileopen.h"

// The ownership flag set when a source is obtained later decides whether release destroys it.
stream *wrappersource(const char *path, const char *mode, stream *given, bool &owns)
{
    owns = given == nullptr;
    return owns ? openanyfile(path, mode) : given;
}

char modeletter(const char *mode, const char *letters)
{
    const char *c = strpbrk(mode, letters);
    return c ? *c : '\0';
}

void releasesource(stream *&source, bool &ownssource)
{
    if (!ownssource)
        return;
    delete source;
    source = nullptr;
    // A destructor's close after an explicit close then returns early, deleting nothing twice.
    ownssource = false;
}
