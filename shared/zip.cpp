// Mounting zip archives: the end record, the central directory, the rules
// that give members their mounted names, and the member tables.
#include "shared/zip.h"

#include "platform/platform.h"
#include "shared/littleendian.h"
#include "shared/paths.h"

enum
{
    endsignature = 0x06054b50,
    centralsignature = 0x02014b50,
    endrecordsize = 22,
    centralheadersize = 46,
    // the end record with the longest comment it can carry
    endsearchwindow = 65535 + endrecordsize,
    endsearchchunk = 1024,
    methodstored = 0,
    methoddeflated = 8
};

// Newest last. Only the storage goes at unload; records and files stay.
static growablearray<mountedzip *> archives;

const growablearray<mountedzip *> &mountedarchives()
{
    return archives;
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

static membernode *takenode(membertable &table)
{
    if (!table.freenodes) {
        memberblock *block = new memberblock();
        for (membernode &node : block->nodes) {
            node.member.dataoffset = ~0u;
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

static void addmember(membertable &table, const zipmember &record, const char *mountedname)
{
    membernode *node = takenode(table);
    node->member = record;
    node->member.membername = newstring(mountedname);
    node->key = node->member.membername;
    membernode *&head = table.buckets[hashname(node->key) & (memberbuckets - 1)];
    node->next = head;
    head = node;
}

zipmember *findmember(mountedzip *archive, const char *name)
{
    membernode *node = archive->members.buckets[hashname(name) & (memberbuckets - 1)];
    for (; node; node = node->next)
        if (strcmp(node->key, name) == 0)
            return &node->member;
    return nullptr;
}

// --- Reading the archive's structures.

struct endrecord
{
    int64_t position; // in the file
    uint32_t entries, size, offset;
};

// Fills record from the 22 buffered bytes at p; false for a multi-disk one.
static bool takeendrecord(const unsigned char *p, int64_t position, endrecord &record)
{
    if (readuint16(p + 4) != readuint16(p + 6) || readuint16(p + 8) != readuint16(p + 10))
        return false;
    record.position = position;
    record.entries = readuint16(p + 10);
    record.size = readuint32(p + 12);
    record.offset = readuint32(p + 16);
    return true;
}

// Searches the window backwards in chunks; each chunk keeps up to 21 bytes
// of the one above it so that a record across the boundary is seen whole.
// The first signature found decides.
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
            if (readuint32(buf + at) != endsignature)
                continue;
            if (held - at < endrecordsize)
                return false;
            return takeendrecord(buf + at, start + at, record);
        }
    }
    return false;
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

static bool usablemember(unsigned method, uint32_t packed, uint32_t unpacked, unsigned namelen)
{
    return namelen > 0 && unpacked > 0 &&
           (method == methodstored || (method == methoddeflated && packed > 0));
}

// Walks the directory until its entries, its bytes or its signatures end.
static void collectmembers(const unsigned char *dir, uint32_t size, uint32_t entries,
                           collectedmembers &found)
{
    size_t at = 0;
    for (uint32_t i = 0; i < entries; i++) {
        if (at > size || size - at < centralheadersize)
            return;
        const unsigned char *header = dir + at;
        if (readuint32(header) != centralsignature)
            return;
        unsigned method = readuint16(header + 10);
        uint32_t packed = readuint32(header + 20);
        uint32_t unpacked = readuint32(header + 24);
        unsigned namelen = readuint16(header + 28);
        if (usablemember(method, packed, unpacked, namelen)) {
            if (namelen > size - at - centralheadersize)
                return;
            pathbuffer name;
            copytext(name, (const char *)header + centralheadersize, namelen);
            normalizepath(name);
            zipmember record;
            record.membername = newstring(name);
            record.headeroffset = readuint32(header + 42);
            record.dataoffset = ~0u;
            record.unpackedlength = unpacked;
            record.packedlength = method == methoddeflated ? packed : 0;
            found.add(record);
        }
        at += centralheadersize + namelen + readuint16(header + 30) + readuint16(header + 32);
    }
}

// Finds the end record and collects the usable members; false when the
// archive is refused.
static bool readdirectory(FILE *file, collectedmembers &found)
{
    endrecord record;
    if (!findendrecord(file, record) || record.entries == 0)
        return false;
    // A forged size must not decide what is allocated: the directory lies
    // before its end record.
    if ((int64_t)record.offset + record.size > record.position)
        return false;
    unsigned char *dir = new unsigned char[record.size];
    bool read = platformsetposition(file, record.offset) &&
                fread(dir, 1, record.size, file) == record.size;
    if (read)
        collectmembers(dir, record.size, record.entries, found);
    delete[] dir;
    return read && found.length > 0;
}

// --- Mounted names.

static void setmountdir(pathbuffer &dir, const char *given)
{
    copytext(dir, given);
    if (endwithseparator(dir) <= 1)
        dir[0] = '\0';
}

// Whether every member lies under the leading folder of len characters:
// then the archive is one folder wrapped around a map and the folder goes.
static bool wrapsevery(const collectedmembers &found, const char *folder, size_t len)
{
    for (int i = 0; i < found.length; i++)
        if (strncmp(found[i].membername, folder, len) != 0)
            return false;
    return true;
}

// Without a given mount directory and strip prefix the first name that shows
// the archive's layout decides: a "packages\" part, or an ".ogz" map at the
// top or in a folder wrapping everything (both served under packages\base\).
static void decidemounting(const collectedmembers &found, pathbuffer &mountdir, pathbuffer &strip)
{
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
        if (folder > 0 && !wrapsevery(found, name, folder))
            continue;
        copytext(strip, name, folder);
        setmountdir(mountdir, "packages/base/");
        return;
    }
}

static void mountmembers(mountedzip *archive, const collectedmembers &found,
                         const char *mountdir, const char *strip)
{
    size_t striplen = strlen(strip);
    for (int i = 0; i < found.length; i++) {
        const char *source = found[i].membername;
        if (striplen > 0 && strncmp(source, strip, striplen) == 0)
            source += striplen;
        pathbuffer mounted;
        formattext(mounted, "%s%s", mountdir, source);
        if (!findmember(archive, mounted)) // the first member of a name wins
            addmember(archive->members, found[i], mounted);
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

    pathbuffer dir = "", autostrip = "";
    if (mountdir)
        setmountdir(dir, mountdir);
    if (!mountdir && !strip) {
        decidemounting(members, dir, autostrip);
        strip = autostrip;
    }
    mountmembers(archive, members, dir, strip ? strip : "");
    archives.add(archive);
    return true;
}

static void releasearchive(mountedzip *archive)
{
    delete[] archive->archivename;
    fclose(archive->handle);
    delete[] archive->members.buckets;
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

int listmembers(const char *dir, const char *ext, stringlist &list)
{
    size_t dirlen = strlen(dir);
    int contributed = 0;
    for (int i = archives.length; i-- > 0;) {
        bool added = false;
        membernode **buckets = archives[i]->members.buckets;
        for (int b = 0; b < memberbuckets; b++)
            for (membernode *node = buckets[b]; node; node = node->next)
                if (strncmp(node->key, dir, dirlen) == 0)
                    added |= listmember(node->key + dirlen, ext, list);
        contributed += added;
    }
    return contributed;
}
