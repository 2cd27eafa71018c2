/*
 * Turns messages, failures and answers into finished lines and writes them to standard output or
 * standard error. Messages and answers go through rendertext, which converts them to UTF-8 and
 * handles the colour codes; failures are formatted and written as they are. All three end in
 * printline, where one lock covers both streams.
 */
#include "host/messages.h"

#include "shared/charset.h"

#include <cstdio>
#include <mutex>
#include <vector>

static bool colouroutput = false;
static std::mutex outputlock;

void setcolouroutput(bool on)
{
    colouroutput = on;
}

// The console's colour codes: 0 green, 1 blue, 2 yellow, 3 red, 4 grey,
// 5 magenta, 6 orange, 7 white.
static const char *const colourcodes[] = {"\033[32m", "\033[34m", "\033[33m",       "\033[31m",
                                          "\033[90m", "\033[35m", "\033[38;5;208m", "\033[37m"};
static const char *const plaincolour = "\033[0m";

static void appendutf8(std::string &out, const char *text, int length)
{
    // Three bytes per input character, the most UTF-8 needs for a code point up to U+FFFF, and one
    // more.
    std::vector<uchar> utf8(length * 3 + 1);
    int written = toutf8(utf8.data(), (int)utf8.size(), (const uchar *)text, length);
    out.append((const char *)utf8.data(), written);
}

// Applies one code character: s saves the colour, r restores the saved one,
// a digit selects a colour; anything else does nothing.
static void applycode(std::string &out, std::vector<const char *> &saved, const char *&current,
                      char code)
{
    if (code == 's') {
        saved.push_back(current);
        return;
    }
    const char *next = nullptr;
    if (code == 'r') {
        // A restore with nothing saved falls back to the plain colour.
        next = saved.empty() ? plaincolour : saved.back();
        if (!saved.empty())
            saved.pop_back();
    } else if (code >= '0' && code <= '7')
        next = colourcodes[code - '0'];
    if (!next)
        return;
    current = next;
    out += next;
}

// Text between codes is converted in runs. With colours on, "\fs\f3x\fr" saves plain, switches to
// red, prints x and returns to plain.
std::string rendertext(const char *text, bool colours)
{
    std::string out;
    std::vector<const char *> saved;
    const char *current = plaincolour;
    const char *run = text;
    for (const char *c = text;; c++) {
        if (*c != charformat && *c != '\0')
            continue;
        appendutf8(out, run, (int)(c - run));
        if (*c == '\0')
            break;
        // The character after the form feed is skipped even with colours off, so it does not show
        // up as text; a form feed at the very end is dropped.
        c++;
        if (*c == '\0')
            break;
        if (colours)
            applycode(out, saved, current, *c);
        run = c + 1;
    }
    // Comparing pointers is enough, as current only ever holds plaincolour or an entry of
    // colourcodes. The reset keeps a colour from running into the next line.
    if (current != plaincolour)
        out += plaincolour;
    return out;
}

std::string leveltag(int level)
{
    switch (level) {
    case leveloutput:
        return "info";
    case levelerror:
        return "error";
    case leveldebug:
        return "debug";
    default:
        return "level " + std::to_string(level);
    }
}

static void printline(const std::string &line, FILE *to = stdout)
{
    std::lock_guard<std::mutex> hold(outputlock);
    fputs(line.c_str(), to);
    fputc('\n', to);
    fflush(to);
}

// The formatted text of format and args.
static std::string formatted(const char *format, va_list args)
{
    // The first vsnprintf only measures and uses up its argument list, so it works on a copy and
    // args stays fresh for the second.
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative length means the formatting failed; the text is then empty.
    if (length < 0)
        return "";
    std::vector<char> text(length + 1);
    vsnprintf(text.data(), text.size(), format, args);
    return text.data();
}

void printmessage(int level, const char *text)
{
    printline(leveltag(level) + ": " + rendertext(text, colouroutput));
}

void vprintmessagef(int level, const char *format, va_list args)
{
    printmessage(level, formatted(format, args).c_str());
}

void printmessagef(int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintmessagef(level, format, args);
    va_end(args);
}

void printfailure(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    printline("micblender-host: " + formatted(format, args), stderr);
    va_end(args);
}

void printanswer(const char *text)
{
    printline(rendertext(text, colouroutput));
}
