// Zip archives mounted over the file name space. Mounting reads the central
// directory once, keeps the archive file open and enters every usable member
// (stored or deflated, not empty) under its mounted name: the member's path,
// normalised, a leading text stripped and a mount directory put in front.
// Where two members come to the same name the first in the directory wins.
// Archives mounted later take precedence over earlier ones.
//
// Mounting rules, when mountarchive is given neither a mount directory nor a
// strip text: the members' normalised names are looked at in the
// directory's order, and the first that shows the archive's layout decides
// for all of them (names compared as they are, case included):
// - a name containing `packages\`: what comes before it is stripped
//   wherever a name begins with it, and nothing is put in front
//   (`mymod/packages/base/a.ogz` and `mymod/readme.txt` mount as
//   `packages\base\a.ogz` and `readme.txt`);
// - a name containing ".ogz" (a map) at the top, or in a folder that every
//   member's name begins with: that folder is stripped and every name
//   goes under `packages\base\`. A zip of `level.ogz` and `notes.txt` mounts
//   `packages\base\level.ogz` and `packages\base\notes.txt`; one of
//   `game-1.0/level.ogz` and `game-1.0/notes.txt` mounts the same two. A map
//   in a folder that does not wrap every member decides nothing.
// When no name decides, the names stay as they are: a zip of
// `game-1.0/readme.txt` and `game-1.0/data/sounds.txt` mounts
// `game-1.0\readme.txt` and `game-1.0\data\sounds.txt`.
// A given mount directory is normalised and ends with `\`; one of a single
// character, or a separator alone, is none. A given strip text is used as
// given (write it with `\`) and taken only off the names that begin with it.
//
// Ownership: the archives, their member tables and names belong to the
// library until unmounted; listmembers appends new strings the caller
// releases.
// Threads: one thread at a time, member streams included.
// Rules that surprise: a member is found by its mounted name, matched
// exactly, with `\` between the parts: normalise a name written with `/`
// first (normalizepath), as mountarchive does with the names it enters. An
// archive with member streams open cannot be unmounted.
#ifndef MICBLENDER_ZIP_H
#define MICBLENDER_ZIP_H

#include <cstdint>
#include <cstdio>

#include "common.h"

struct zipmemberstream;

// Where a mounted member's data lies, and its lengths. Offsets and lengths
// are 64-bit: zip64 records carry them past 4 GiB.
struct zipmember
{
    char *membername;        // the mounted name (owned by the table)
    int64_t headeroffset;    // of the local file header
    int64_t dataoffset;      // unplaced until the first open computes it
    int64_t unpackedlength;  // the member's length
    int64_t packedlength;    // 0 for a stored member
    uint32_t crc;            // CRC-32 of the data, from the directory
};

enum { memberbuckets = 512, memberblocknodes = 64 };
// The dataoffset of a member whose local header is not read yet.
const int64_t unplaced = -1;
// Above any offset or length an archive may give: far past any file, and
// far enough below int64_t's limit that their sums cannot overflow.
const int64_t zipreach = (int64_t)1 << 60;

// The local file header before a member's data: its signature, and the name
// and extra field lengths at 26 and 28 that place the data after it.
enum { localsignature = 0x04034b50, localheadersize = 30 };

// A member in its table's chain.
struct membernode
{
    const char *key;         // points to member.membername
    zipmember member;        // the member itself
    membernode *next;        // in its bucket, or on the free list
    uint32_t hash;           // of key
    membernode *nextindexed; // in its index chain
};

// Nodes allocated together, kept on a list until the table is released.
struct memberblock
{
    membernode nodes[memberblocknodes]; // handed out one at a time
    memberblock *next;       // the block allocated before this one
};

// Chained hash table keyed by mounted name; it never grows, and listings
// walk its buckets in order. Lookups go through the index instead, the same
// nodes chained again in as many heads as the archive has members (rounded
// up to a power of two), so that a chain stays short however large the
// archive. Nodes come 64 at a time and are released only with the table.
struct membertable
{
    membernode **buckets;    // memberbuckets heads
    membernode *freenodes;   // nodes not in use, chained through next
    memberblock *blocks;     // the newest block, the others behind it
    int count;               // members in the table
    membernode **index;      // indexmask + 1 heads
    uint32_t indexmask;      // a power of two less one
};

// A mounted archive.
struct mountedzip
{
    char *archivename;       // normalised, with an extension
    FILE *handle;            // shared by every member stream of the archive
    membertable members;     // by mounted name
    int openstreams;         // member streams open on it; unmounting waits for 0
    zipmemberstream *cursorholder; // the stream that last positioned handle
};

// Refused whole: an archive whose end record or any entry names another
// disk than the first (a part of a split archive). Left out: encrypted
// members. The end record is the last signature from the end that leaves
// room for the record and its comment, so a comment holding the
// signature's bytes is searched past.
// Mounts the archive found by locatefile; mountdir (none or a directory put
// before every name) and strip (none or a leading text taken off the names,
// used as given) are decided from the names when both are none (the rules
// above). True also when the archive was mounted already, which changes
// nothing.
bool mountarchive(const char *name, const char *mountdir, const char *strip);
// False when the archive is not mounted or member streams are open on it.
bool unmountarchive(const char *name);
// The archive of that stored name (normalised, with extension), or none.
mountedzip *findarchive(const char *name);
// The member of that mounted name, matched exactly, or none.
zipmember *findmember(mountedzip *archive, const char *name);
// Appends the names of the members lying directly in dir (normalised, no
// trailing separator; a name matches when a `\` follows dir in it) with the extension ext, cut
// off (all names without ext). Answers the number of archives that
// appended a name.
int listmembers(const char *dir, const char *ext, stringlist &list);

// The mounted archives, oldest first.
const growablearray<mountedzip *> &mountedarchives();

#endif
