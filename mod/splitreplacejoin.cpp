// strtool operations on whole texts: splitting at delimiter characters or at
// a separator text, replacing occurrences and joining with a separator.
#include "mod/strtool.h"

#include "shared/common.h"

namespace {

// strtok with a one-character delimiter set (0 for the empty set) and the
// position kept by the caller, so that no state outlives the call.
char *nexttoken(char *&cursor, char delimiter)
{
    if (delimiter)
        while (*cursor == delimiter)
            cursor++;
    if (!*cursor)
        return nullptr;
    char *token = cursor;
    char *end = delimiter ? strchr(cursor, delimiter) : nullptr;
    if (end) {
        *end = '\0';
        cursor = end + 1;
    } else {
        cursor += strlen(cursor);
    }
    return token;
}

} // namespace

int strtool::splitchars(const char *delimiters, strtool *&out)
{
    if (!delimiters || !delimiters[0] || !length())
        return 0;
    unshare(0);
    // Short texts are cut up in a local copy.
    char local[512];
    uint64_t len = length();
    char *copy = len < sizeof(local) ? local : new char[len + 1];
    memcpy(copy, buf, len);
    copy[len] = '\0';

    growablearray<char *> tokens;
    char *cursor = copy;
    for (size_t k = 0;; k++) {
        char *token = nexttoken(cursor, delimiters[k]);
        if (!token)
            break;
        tokens.add(token);
        if (!delimiters[k])
            break;
    }
    out = new strtool[tokens.length];
    for (int k = 0; k < tokens.length; k++)
        out[k] = tokens[k];
    if (copy != local)
        delete[] copy;
    return tokens.length;
}

int strtool::split(const char *separator, strtool *&out)
{
    if (!separator || !separator[0] || !length())
        return 0;
    unshare(0);
    const char *text = cstr();
    size_t seplen = strlen(separator);
    int matches = 0;
    for (const char *p = strstr(text, separator); p; p = strstr(p + seplen, separator))
        matches++;
    out = new strtool[matches + 1];
    if (!matches) {
        out[0] = *this;
        return 1;
    }
    const char *start = text;
    int k = 0;
    for (const char *p = strstr(text, separator); p; p = strstr(p + seplen, separator)) {
        out[k++].append(start, p - start);
        start = p + seplen;
    }
    out[k].append(start, writepos - start);
    return matches + 1;
}

strtool &strtool::replace(const char *find, const char *replacement, int count)
{
    if (!autostorage) {
        // The passes exchange buffers with a heap string; over a caller's
        // array they run on an automatic copy whose result is cut to fit.
        strtool result;
        result = *this;
        result.replace(find, replacement, count);
        *this = result;
        return *this;
    }
    unshare(0);
    strtool work;
    if (bufsize > 0)
        work.reallocate(bufsize);
    size_t findlen = strlen(find);
    for (int pass = 0; pass < count; pass++) {
        const char *text = cstr();
        const char *match = strstr(text, find);
        if (!match)
            break;
        uint64_t p = match - text;
        work.clear();
        work.append(text, p);
        work.append(replacement);
        work.append(text + p + findlen, length() - p - findlen);
        exchange(work);
        work.unshare(0);
        work.clear();
    }
    return *this;
}

void strtool::join(const strtool *const *parts, int count, const char *separator)
{
    unshare(0);
    size_t seplen = separator ? strlen(separator) : 0;
    if (autostorage && !remaining && count > 0) {
        uint64_t total = seplen * (count - 1);
        for (int i = 0; i < count; i++)
            total += parts[i]->length();
        makeroom(nullptr, total);
    }
    for (int i = 0; i < count; i++) {
        append(parts[i]->buf, parts[i]->length());
        if (i + 1 < count && seplen)
            append(separator, seplen);
    }
}
