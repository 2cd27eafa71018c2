// Mounting zip archives: the end record, the central directory, the rules
// that give members their mounted names, and the member tables.
#include "shared/zip.h"

#include <cstdlib>

#include "platform/platform.h"
#include "shared/littleendian.h"
#include "shared/paths.h"

enum
{
    endsignature = 0x06054b50,
    zip64locatorsignature = 0x07064b50,
    zip64endsignature = 0x06064b50,
    centralsignature = 0x02014b50,
    endrecordsize = 22,
    zip64locatorsize = 20,
    zip64endsize = 56,
    centralheadersize = 46,
    // the end record with the longest comment it can carry
    endsearchwindow = 65535 + endrecordsize,
    endsearchchunk = 1024,
    zip64extraid = 0x0001,
    methodstored = 0,
    methoddeflated = 8
};

// Classic fields that hold these say the zip64 records have the value.
const uint32_t marked32 = 0xffffffffu;
const unsigned marked16 = 0xffff;

static void releasearchive(mountedzip *archive);
static void releasemounted();

// Newest last. Made on first use and never destroyed: archives still
// mounted when the program ends are released by an exit handler
// (releasemounted), and a program may still unmount from its own static
// destructors, before or after it.
static growablearray<mountedzip *> &archivelist()
{
    static growablearray<mountedzip *> *list = nullptr;
    if (!list) {
        list = new growablearray<mountedzip *>;
        atexit(releasemounted);
    }
    return *list;
}

// At exit: every archive without open member streams is released, its file
// closed, so that a program that never unmounts leaves nothing behind.
static void releasemounted()
{
    growablearray<mountedzip *> &archives = archivelist();
    int kept = 0;
    for (int i = 0; i < archives.length; i++) {
        if (archives[i]->openstreams == 0)
            releasearchive(archives[i]);
        else
            archives[kept++] = archives[i];
    }
    archives.length = kept;
    if (kept == 0)
        archives.release();
}

const growablearray<mountedzip *> &mountedarchives()
{
    return archivelist();
}

// Normalised, with ".zip" when the last four characters hold no dot.
static void formarchivename(pathbuffer &archivename, const char *name)
{
    copytext(archivename, name);
    normalizepath(archivename);
    size_t len = strlen(archivename);
    if (len <= 3 || !memchr(archivename + len - 4, '.', 4))
        appendtext(archivename, ".zip");
}

// --- The member table.

// Each character is sign-extended before the xor, so bytes above 127 hash
// differently than as unsigned values would. listmembers walks the buckets
// in order, so this rule fixes the order of every listing: keep it.
static uint32_t hashname(const char *name)
{
    uint32_t hash = 5381;
    for (const char *c = name; *c; c++)
        hash = (hash * 33) ^ (uint32_t)(int32_t)(signed char)*c;
    return hash;
}

// The name hash's low bits, which pick a bucket, vary little between names
// that differ in a digit or two; the index mixes every bit into them.
static uint32_t indexslot(const membertable &table, uint32_t hash)
{
    hash ^= hash >> 16;
    hash *= 0x45d9f3bu;
    hash ^= hash >> 16;
    return hash & table.indexmask;
}

// The index's heads: at least one per member, a power of two.
static void startindex(membertable &table, int members)
{
    uint32_t heads = 1;
    while (heads < (uint32_t)members)
        heads <<= 1;
    table.index = new membernode *[heads]();
    table.indexmask = heads - 1;
}

static membernode *takenode(membertable &table)
{
    if (!table.freenodes) {
        memberblock *block = new memberblock();
        for (membernode &node : block->nodes) {
            node.member.dataoffset = unplaced;
            node.next = table.freenodes;
            table.freenodes = &node;
        }
        block->next = table.blocks;
        table.blocks = block;
    }
    membernode *node = table.freenodes;
    table.freenodes = node->next;
    table.count++;
    return node;
}

// The node takes mountedname, a string of its own.
static void addmember(membertable &table, const zipmember &record, char *mountedname, uint32_t hash)
{
    membernode *node = takenode(table);
    node->member = record;
    node->member.membername = mountedname;
    node->key = node->member.membername;
    node->hash = hash;
    membernode *&head = table.buckets[hash & (memberbuckets - 1)];
    node->next = head;
    head = node;
    membernode *&indexed = table.index[indexslot(table, hash)];
    node->nextindexed = indexed;
    indexed = node;
}

static membernode *lookup(const membertable &table, const char *name, uint32_t hash)
{
    for (membernode *node = table.index[indexslot(table, hash)]; node; node = node->nextindexed)
        if (node->hash == hash && strcmp(node->key, name) == 0)
            return node;
    return nullptr;
}

zipmember *findmember(mountedzip *archive, const char *name)
{
    membernode *node = lookup(archive->members, name, hashname(name));
    return node ? &node->member : nullptr;
}

// --- Reading the archive's structures.

struct endrecord
{
    int64_t position; // in the file, of the record the directory lies before
    uint64_t entries, size, offset;
    bool zip64;       // read through a zip64 end record
};

// Fills record from the 22 buffered bytes at p; false for a part of a
// multi-disk archive: the last part names itself and the directory's disk
// alike, so both must be the first.
static bool takeendrecord(const unsigned char *p, int64_t position, endrecord &record)
{
    if (readuint16(p + 4) != 0 || readuint16(p + 6) != 0 || readuint16(p + 8) != readuint16(p + 10))
        return false;
    record.position = position;
    record.entries = readuint16(p + 10);
    record.size = readuint32(p + 12);
    record.offset = readuint32(p + 16);
    record.zip64 = false;
    return true;
}

// Searches the window backwards in chunks; each chunk keeps up to 21 bytes
// of the one above it so that a record across the boundary is seen whole.
// The first signature found with room after it for the record and the
// comment it announces decides; one in a comment without that room is
// passed over.
static bool findendrecord(FILE *file, endrecord &record)
{
    int64_t filesize = platformfilelength(file);
    if (filesize < 0)
        return false;
    int64_t window = filesize < endsearchwindow ? filesize : (int64_t)endsearchwindow;
    unsigned char buf[endsearchchunk];
    int64_t unread = window;
    int held = 0;
    while (unread > 0) {
        int carry = held < endrecordsize - 1 ? held : endrecordsize - 1;
        int chunk = (int)(unread < endsearchchunk - carry ? unread : endsearchchunk - carry);
        memmove(buf + chunk, buf, carry);
        if (chunk + carry < endrecordsize)
            return false;
        int64_t start = filesize - window + unread - chunk;
        if (!platformsetposition(file, start) || fread(buf, 1, chunk, file) != (size_t)chunk)
            return false;
        unread -= chunk;
        held = chunk + carry;
        for (int at = held - 4; at >= 0; at--) {
            if (readuint32(buf + at) != endsignature || held - at < endrecordsize ||
                filesize - (start + at) - endrecordsize < readuint16(buf + at + 20))
                continue;
            return takeendrecord(buf + at, start + at, record);
        }
    }
    return false;
}

static bool readat(FILE *file, int64_t position, unsigned char *buf, size_t size)
{
    return platformsetposition(file, position) && fread(buf, 1, size, file) == size;
}

// Where the classic record marks its count, size or offset as too large for
// it, the zip64 end record holds them, found through the locator just
// before the classic record. Without a locator the classic fields stand.
// False when the locator points nowhere, when either record names another
// disk, or when the records disagree.
static bool readzip64end(FILE *file, endrecord &record)
{
    if (record.entries != marked16 && record.size != marked32 && record.offset != marked32)
        return true;
    int64_t at = record.position - zip64locatorsize;
    unsigned char locator[zip64locatorsize];
    if (at < 0 || !readat(file, at, locator, sizeof locator))
        return at < 0;
    if (readuint32(locator) != zip64locatorsignature)
        return true;
    uint64_t endat = readuint64(locator + 8);
    if (readuint32(locator + 4) != 0 || readuint32(locator + 16) > 1 || at < zip64endsize ||
        endat > (uint64_t)(at - zip64endsize))
        return false;
    unsigned char end[zip64endsize];
    if (!readat(file, (int64_t)endat, end, sizeof end) || readuint32(end) != zip64endsignature ||
        readuint32(end + 16) != 0 || readuint32(end + 20) != 0 ||
        readuint64(end + 24) != readuint64(end + 32))
        return false;
    uint64_t entries = readuint64(end + 32), size = readuint64(end + 40), offset = readuint64(end + 48);
    if ((record.entries != marked16 && record.entries != entries) ||
        (record.size != marked32 && record.size != size) ||
        (record.offset != marked32 && record.offset != offset))
        return false;
    record.position = (int64_t)endat;
    record.entries = entries;
    record.size = size;
    record.offset = offset;
    record.zip64 = true;
    return true;
}

// Whether the directory the record describes can be there: some entries,
// before the record; in a zip64 archive no more entries than its bytes hold
// headers (and the member table can count).
static bool plausibledirectory(const endrecord &record)
{
    // A forged size must not decide what is allocated.
    if (record.entries == 0 || record.offset > (uint64_t)record.position ||
        record.size > (uint64_t)record.position - record.offset)
        return false;
    return !record.zip64 ||
           (record.entries <= record.size / centralheadersize && record.entries <= (uint64_t)INT32_MAX);
}

// The temporary member records in directory order; owns their names.
struct collectedmembers : growablearray<zipmember>
{
    ~collectedmembers()
    {
        for (int i = 0; i < length; i++)
            delete[] data[i].membername;
    }
};

// A central header's fields, with the values of its zip64 extra field for
// those the classic fields mark.
struct centralentry
{
    unsigned flags;
    unsigned method;
    uint64_t packed, unpacked, headeroffset;
};

// The zip64 field among the extra fields of len bytes, and its length in
// fieldlen: 0 when it runs past them, so that nothing is taken from it. None
// without one.
static const unsigned char *findzip64extra(const unsigned char *extra, size_t len, size_t &fieldlen)
{
    for (size_t at = 0; len - at >= 4;) {
        size_t size = readuint16(extra + at + 2);
        bool whole = size <= len - at - 4;
        if (readuint16(extra + at) == zip64extraid) {
            fieldlen = whole ? size : 0;
            return extra + at + 4;
        }
        if (!whole)
            return nullptr;
        at += 4 + size;
    }
    return nullptr;
}

// Replaces a marked value by the zip64 field's next one; false when the
// field has no more or the value is beyond any archive.
static bool takewide(uint64_t &value, const unsigned char *&field, size_t &left)
{
    if (value != marked32)
        return true;
    if (left < 8 || readuint64(field) >= (uint64_t)zipreach)
        return false;
    value = readuint64(field);
    field += 8;
    left -= 8;
    return true;
}

// Reads the header's fields; the zip64 field holds, in this order, the
// uncompressed size, the compressed size, the local header offset and the
// disk, each only when its classic field is marked. False when the records
// disagree: a zip64 field too short for the marks, another disk (named or
// marked without a zip64 field to say which), or marks
// without a zip64 field in an archive with zip64 end records (one without
// them takes its classic fields as they are).
static bool takeentry(const unsigned char *header, const unsigned char *extra, size_t extralen,
                      bool zip64, centralentry &entry)
{
    entry.flags = readuint16(header + 8);
    entry.method = readuint16(header + 10);
    entry.packed = readuint32(header + 20);
    entry.unpacked = readuint32(header + 24);
    entry.headeroffset = readuint32(header + 42);
    unsigned disk = readuint16(header + 34);
    bool diskmarked = disk == marked16;
    if (disk != 0 && !diskmarked)
        return false;
    if (entry.unpacked != marked32 && entry.packed != marked32 && entry.headeroffset != marked32 &&
        !diskmarked)
        return true;
    size_t left = 0;
    const unsigned char *field = findzip64extra(extra, extralen, left);
    if (!field)
        return !zip64 && !diskmarked;
    return takewide(entry.unpacked, field, left) && takewide(entry.packed, field, left) &&
           takewide(entry.headeroffset, field, left) &&
           (!diskmarked || (left >= 4 && readuint32(field) == 0));
}

enum { flagencrypted = 0x0001 };

// Encrypted data would read as their ciphertext: such a member is left out.
static bool usablemember(const centralentry &entry, unsigned namelen)
{
    return namelen > 0 && entry.unpacked > 0 && !(entry.flags & flagencrypted) &&
           (entry.method == methodstored || (entry.method == methoddeflated && entry.packed > 0));
}

enum walkend
{
    walkdone,    // every entry taken
    walkbroken,  // the headers broke off before the entries' count
    walkrefused  // the records disagree
};

// Walks the directory until its entries, its bytes or its signatures end.
// In a zip64 archive the entries fill the directory exactly.
static walkend collectmembers(const unsigned char *dir, const endrecord &record, collectedmembers &found)
{
    uint64_t size = record.size, at = 0;
    for (uint64_t i = 0; i < record.entries; i++) {
        if (at > size || size - at < centralheadersize)
            return walkbroken;
        const unsigned char *header = dir + at;
        if (readuint32(header) != centralsignature)
            return walkbroken;
        uint64_t room = size - at - centralheadersize;
        unsigned namelen = readuint16(header + 28), extralen = readuint16(header + 30);
        uint64_t extraroom = room < namelen ? 0 : room - namelen;
        centralentry entry;
        if (!takeentry(header, header + centralheadersize + namelen,
                       extraroom < extralen ? (size_t)extraroom : extralen, record.zip64, entry))
            return walkrefused;
        if (usablemember(entry, namelen)) {
            if (namelen > room)
                return walkbroken;
            pathbuffer name;
            copytext(name, (const char *)header + centralheadersize, namelen);
            normalizepath(name);
            zipmember member;
            member.membername = newstring(name);
            member.headeroffset = (int64_t)entry.headeroffset;
            member.dataoffset = unplaced;
            member.unpackedlength = (int64_t)entry.unpacked;
            member.packedlength = entry.method == methoddeflated ? (int64_t)entry.packed : 0;
            member.crc = readuint32(header + 16);
            found.add(member);
        }
        at += centralheadersize + namelen + extralen + readuint16(header + 32);
    }
    return record.zip64 && at != size ? walkrefused : walkdone;
}

// Finds the end records and collects the usable members; false when the
// archive is refused. A classic directory that breaks off keeps the members
// before the break; a zip64 one is refused, never mounted in part.
static bool readdirectory(FILE *file, collectedmembers &found)
{
    endrecord record;
    if (!findendrecord(file, record) || !readzip64end(file, record) || !plausibledirectory(record))
        return false;
    unsigned char *dir = new unsigned char[(size_t)record.size];
    bool read = readat(file, (int64_t)record.offset, dir, (size_t)record.size);
    walkend walked = read ? collectmembers(dir, record, found) : walkrefused;
    delete[] dir;
    return found.length > 0 && (walked == walkdone || (walked == walkbroken && !record.zip64));
}

// --- Mounted names.

static void setmountdir(pathbuffer &dir, const char *given)
{
    copytext(dir, given);
    if (endwithseparator(dir) <= 1)
        dir[0] = '\0';
}

// How many leading characters every member name shares: a folder wraps
// every member when it is no longer than that.
static size_t sharedprefix(const collectedmembers &found)
{
    const char *first = found[0].membername;
    size_t shared = strlen(first);
    for (int i = 1; i < found.length && shared > 0; i++) {
        const char *name = found[i].membername;
        size_t n = 0;
        while (n < shared && name[n] == first[n])
            n++;
        shared = n;
    }
    return shared;
}

// Without a given mount directory and strip prefix the first name that shows
// the archive's layout decides: a "packages\" part, or an ".ogz" map at the
// top or in a folder wrapping everything (both served under packages\base\).
static void decidemounting(const collectedmembers &found, pathbuffer &mountdir, pathbuffer &strip)
{
    size_t shared = sharedprefix(found);
    for (int i = 0; i < found.length; i++) {
        const char *name = found[i].membername;
        if (const char *packages = strstr(name, "packages\\")) {
            copytext(strip, name, packages - name);
            return;
        }
        const char *map = strstr(name, ".ogz");
        if (!map)
            continue;
        size_t folder = map - name;
        while (folder > 0 && name[folder - 1] != '\\')
            folder--;
        if (folder > shared)
            continue;
        copytext(strip, name, folder);
        setmountdir(mountdir, "packages/base/");
        return;
    }
}

// A member mounted under its own name hands that string to the table.
static void mountmembers(mountedzip *archive, collectedmembers &found, const char *mountdir,
                         const char *strip)
{
    size_t striplen = strlen(strip);
    for (int i = 0; i < found.length; i++) {
        char *name = found[i].membername;
        const char *source = name;
        if (striplen > 0 && strncmp(source, strip, striplen) == 0)
            source += striplen;
        bool asitis = source == name && !*mountdir;
        pathbuffer mounted;
        if (!asitis)
            formattext(mounted, "%s%s", mountdir, source);
        const char *mountedname = asitis ? name : mounted;
        uint32_t hash = hashname(mountedname);
        if (lookup(archive->members, mountedname, hash)) // the first member of a name wins
            continue;
        addmember(archive->members, found[i], asitis ? name : newstring(mounted), hash);
        if (asitis)
            found[i].membername = nullptr;
    }
}

// --- Mounting and unmounting.

bool mountarchive(const char *name, const char *mountdir, const char *strip)
{
    pathbuffer archivename;
    formarchivename(archivename, name);
    if (findarchive(archivename))
        return true;
    const char *found = locatefile(archivename, "rb");
    FILE *file = found ? platformopenfile(found, "rb") : nullptr;
    if (!file)
        return false;
    collectedmembers members;
    if (!readdirectory(file, members)) {
        fclose(file);
        return false;
    }

    mountedzip *archive = new mountedzip();
    archive->archivename = newstring(archivename);
    archive->handle = file;
    archive->members.buckets = new membernode *[memberbuckets]();
    startindex(archive->members, members.length);

    pathbuffer dir = "", autostrip = "";
    if (mountdir)
        setmountdir(dir, mountdir);
    if (!mountdir && !strip) {
        decidemounting(members, dir, autostrip);
        strip = autostrip;
    }
    mountmembers(archive, members, dir, strip ? strip : "");
    archivelist().add(archive);
    return true;
}

static void releasearchive(mountedzip *archive)
{
    delete[] archive->archivename;
    fclose(archive->handle);
    delete[] archive->members.buckets;
    delete[] archive->members.index;
    for (memberblock *block = archive->members.blocks; block;) {
        memberblock *next = block->next;
        for (membernode &node : block->nodes)
            delete[] node.member.membername;
        delete block;
        block = next;
    }
    delete archive;
}

bool unmountarchive(const char *name)
{
    pathbuffer archivename;
    formarchivename(archivename, name);
    growablearray<mountedzip *> &archives = archivelist();
    for (int i = 0; i < archives.length; i++) {
        mountedzip *archive = archives[i];
        if (strcmp(archive->archivename, archivename) != 0)
            continue;
        if (archive->openstreams != 0)
            return false;
        memmove(&archives[i], &archives[i + 1], (archives.length - i - 1) * sizeof(mountedzip *));
        archives.length--;
        releasearchive(archive);
        return true;
    }
    return false;
}

mountedzip *findarchive(const char *name)
{
    const growablearray<mountedzip *> &archives = archivelist();
    for (int i = 0; i < archives.length; i++)
        if (strcmp(archives[i]->archivename, name) == 0)
            return archives[i];
    return nullptr;
}

// --- Listing.

// Appends the rest of name (after dir) when it lies directly in dir and has
// the extension; answers whether it did.
static bool listmember(const char *rest, const char *ext, stringlist &list)
{
    if (*rest == '\\')
        rest++;
    if (strchr(rest, '\\'))
        return false;
    int n = stemlength(rest, ext);
    if (n < 0)
        return false;
    list.add(newstring(rest, n));
    return true;
}

// Whether name lies in dir or below it: dir and then a separator (dir
// empty, or ending in one, is the top or already ends where a name may).
static bool inside(const char *name, const char *dir, size_t dirlen)
{
    return strncmp(name, dir, dirlen) == 0 &&
           (dirlen == 0 || dir[dirlen - 1] == '\\' || name[dirlen] == '\\');
}

int listmembers(const char *dir, const char *ext, stringlist &list)
{
    size_t dirlen = strlen(dir);
    int contributed = 0;
    const growablearray<mountedzip *> &archives = archivelist();
    for (int i = archives.length; i-- > 0;) {
        bool added = false;
        membernode **buckets = archives[i]->members.buckets;
        for (int b = 0; b < memberbuckets; b++)
            for (membernode *node = buckets[b]; node; node = node->next)
                if (inside(node->key, dir, dirlen))
                    added |= listmember(node->key + dirlen, ext, list);
        contributed += added;
    }
    return contributed;
}
