// Path text over arbitrary bytes: normalizepath never lengthens a text,
// keeps its alternatives and leaves no `/` where it normalised;
// normalizedcopy, parentpath, endwithseparator, expandhome and composepath
// never give more than 259 characters nor touch memory outside their
// buffers. The input holds up to four fields split at byte 1: directory,
// file, prefix, command.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shared/paths.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

static size_t count(const std::string &text, char c)
{
    size_t n = 0;
    for (char x : text)
        n += x == c;
    return n;
}

// After the first alternative that starts with `<` and has no `>`, the text
// is left as it was; before it, nothing after a command prefix holds `/`.
static void checknormalized(const std::string &in, const std::string &out)
{
    check(out.size() <= in.size());
    check(count(out, '&') == count(in, '&'));
    size_t start = 0;
    for (;;) {
        size_t end = out.find('&', start);
        std::string alternative = out.substr(start, end == std::string::npos ? end : end - start);
        size_t from = 0;
        if (!alternative.empty() && alternative[0] == '<') {
            size_t close = alternative.rfind('>');
            if (close == std::string::npos)
                return;
            from = close + 1;
        }
        check(alternative.find('/', from) == std::string::npos);
        if (end == std::string::npos)
            return;
        start = end + 1;
    }
}

static bool startswith(const char *text, const std::string &start)
{
    return strncmp(text, start.c_str(), start.size()) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = (setenv("MICBLENDER_DOCUMENTS", "C:\\Users\\me\\Documents", 1), true);
    (void)once;
    std::string input((const char *)data, size);
    input = input.substr(0, input.find('\0'));

    // In place on an exact heap block.
    char *text = (char *)malloc(input.size() + 1);
    memcpy(text, input.c_str(), input.size() + 1);
    check(normalizepath(text) == text);
    std::string normalized = text;
    free(text);
    checknormalized(input, normalized);

    std::string cut = input.substr(0, 259);
    const char *copy = normalizedcopy(input.c_str());
    std::vector<char> again(cut.begin(), cut.end());
    again.push_back('\0');
    check(strcmp(copy, normalizepath(again.data())) == 0);

    const char *parent = parentpath(input.c_str());
    check(strlen(parent) <= 259 && startswith(input.c_str(), parent));

    pathbuffer dir;
    copytext(dir, input.c_str());
    int len = endwithseparator(dir);
    size_t dirlen = strlen(dir);
    check(dirlen <= 259 && (int)dirlen >= len && len >= 0);
    check(dirlen == 0 || dir[dirlen - 1] == '\\');

    pathbuffer home;
    copytext(home, input.c_str());
    int limit = size > 0 ? data[0] * 2 : 0;
    check(expandhome(home, limit, input.c_str()));
    check(strlen(home) <= 259);

    std::vector<std::string> fields;
    for (size_t from = 0;;) {
        size_t at = input.find('\x01', from);
        fields.push_back(input.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos || fields.size() == 4)
            break;
        from = at + 1;
    }
    fields.resize(4);
    auto field = [&](size_t i) { return fields[i].empty() ? nullptr : fields[i].c_str(); };
    const char *composed = composepath(field(0), fields[1].c_str(), field(2), field(3));
    check(strlen(composed) <= 259);
    check(startswith(composed, fields[2].substr(0, 259)));
    return 0;
}
