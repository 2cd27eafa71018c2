/* The records' layout as the C compiler sees plugin/micblender.h. */
#ifndef MICBLENDER_TEST_DESCRIPTORLAYOUT_H
#define MICBLENDER_TEST_DESCRIPTORLAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct recordlayout
{
    size_t formatsize, hookssize, descriptorsize;
    size_t nameoffset, audiooffset, listvarsoffset;
    int apiversion;
    int formats[3]; /* hostformats16, hostformats8, hostformatu8 */
};

void clayout(struct recordlayout *layout);

#ifdef __cplusplus
}
#endif

#endif
