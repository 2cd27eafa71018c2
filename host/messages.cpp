#include "host/messages.h"

#include "host/system.h"
#include "shared/charset.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

static bool colouroutput = false;
static std::mutex outputlock; // held while printing, and while the queue is drained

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

// What a line is and where it goes.
enum linekind
{
    messageline, // "<tag>: <text>": on standard error at the error level, else on standard output
    answerline,  // the text alone on standard output
    failureline  // "error: micblender-host: <text>" on standard error
};

// Standard output (1) or error (2): errors on error, the rest on output.
static int streamof(linekind kind, int level)
{
    return kind == failureline || (kind == messageline && level == levelerror) ? 2 : 1;
}

// The line as the console shows it, in UTF-8.
static std::string renderline(linekind kind, int level, const char *text)
{
    switch (kind) {
    case messageline:
        return leveltag(level) + ": " + rendertext(text, colouroutput);
    case answerline:
        return rendertext(text, colouroutput);
    case failureline:
        break;
    }
    return std::string("error: micblender-host: ") + text;
}

// [under outputlock] A write that fails (a closed pipe) is not retried: the
// line is lost and the host goes on.
static void writeline(int stream, const std::string &line)
{
    std::string whole = line + "\n";
    writeconsole(stream, whole.data(), whole.size());
}

// The queue: a ring of slots whose sequence numbers say whose turn each is
// (Dmitry Vyukov's bounded queue), so that a sender claims a slot with one
// compare-and-swap and never waits for the printer or for another sender.
struct queuedline
{
    std::atomic<size_t> sequence;
    linekind kind;
    int level;
    char text[1024];
};
static queuedline queue[queuedmessagelimit];
static std::atomic<size_t> queuetail{0}; // the next slot a sender claims
static size_t queuehead = 0;             // the next slot printed [under outputlock]
static std::atomic<unsigned long long> droppedlines{0};

static std::atomic<bool> printing{false}; // the printer runs
static std::thread::id mainthread;
static std::thread printer;
static std::mutex printerlock;
static std::condition_variable printerwake;
static bool printerstop = false;      // guarded by printerlock
static std::atomic<bool> held{false}; // the main thread writes the queue

// [any thread but the main one] Formats into a free slot; false when the
// queue is full.
static bool enqueue(linekind kind, int level, const char *format, va_list args)
{
    size_t at = queuetail.load(std::memory_order_relaxed);
    queuedline *slot;
    for (;;) {
        slot = &queue[at % queuedmessagelimit];
        size_t sequence = slot->sequence.load(std::memory_order_acquire);
        if (sequence == at) {
            if (queuetail.compare_exchange_weak(at, at + 1, std::memory_order_relaxed))
                break;
        } else if ((ptrdiff_t)(sequence - at) < 0)
            return false; // the printer has not taken this slot's last line
        else
            at = queuetail.load(std::memory_order_relaxed);
    }
    slot->kind = kind;
    slot->level = level;
    vsnprintf(slot->text, sizeof(slot->text), format, args);
    slot->sequence.store(at + 1, std::memory_order_release);
    return true;
}

// [under outputlock] Whether a line or a count of dropped ones waits.
static bool queuewaits()
{
    const queuedline &slot = queue[queuehead % queuedmessagelimit];
    return slot.sequence.load(std::memory_order_acquire) == queuehead + 1 ||
           droppedlines.load(std::memory_order_relaxed) > 0;
}

// [under outputlock] Writes the lines queued when it is called, then the
// count of those dropped since the last count: senders that keep sending
// do not keep it writing.
static void drainqueue()
{
    for (size_t end = queuetail.load(std::memory_order_relaxed); queuehead != end;) {
        queuedline &slot = queue[queuehead % queuedmessagelimit];
        if (slot.sequence.load(std::memory_order_acquire) != queuehead + 1)
            break;
        int stream = streamof(slot.kind, slot.level);
        std::string line = renderline(slot.kind, slot.level, slot.text);
        slot.sequence.store(queuehead + queuedmessagelimit, std::memory_order_release);
        queuehead++;
        writeline(stream, line);
    }
    unsigned long long dropped = droppedlines.exchange(0, std::memory_order_relaxed);
    if (dropped > 0)
        writeline(2, renderline(failureline, 0,
                                (std::to_string(dropped) + (dropped == 1 ? " message" : " messages") +
                                 " dropped: the console's reader fell behind")
                                    .c_str()));
}

static void runprinter()
{
    std::unique_lock<std::mutex> hold(printerlock);
    while (!printerstop) {
        // the senders do not wake the printer: a wake-up is a system call
        printerwake.wait_for(hold, std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> output(outputlock);
        if (!held)
            drainqueue();
    }
}

void startprinter()
{
    for (size_t i = 0; i < queuedmessagelimit; i++)
        queue[i].sequence.store(queuehead + i, std::memory_order_relaxed);
    queuetail.store(queuehead, std::memory_order_relaxed);
    mainthread = std::this_thread::get_id();
    printerstop = false;
    printer = std::thread(runprinter);
    printing = true;
}

void stopprinter()
{
    if (!printing)
        return;
    {
        std::lock_guard<std::mutex> hold(printerlock);
        printerstop = true;
    }
    printerwake.notify_all();
    printer.join();
    printing = false;
    std::lock_guard<std::mutex> output(outputlock);
    drainqueue();
}

// Under the output lock: a drain the printer has begun ends before the line
// editor draws its prompt.
void holdqueue(bool on)
{
    std::lock_guard<std::mutex> output(outputlock);
    held = on;
}

bool printqueued(const char *before)
{
    std::lock_guard<std::mutex> output(outputlock);
    if (!queuewaits())
        return false;
    writeconsole(1, before, strlen(before));
    drainqueue();
    return true;
}

// Prints the line at once on the main thread, after what the queue holds so
// that the order stays, and on every thread while no printer runs; queues it
// on the others.
static void sendline(linekind kind, int level, const char *format, va_list args)
{
    if (printing && std::this_thread::get_id() != mainthread) {
        if (!enqueue(kind, level, format, args))
            droppedlines.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::string line = renderline(kind, level, formatted(format, args).c_str());
    std::lock_guard<std::mutex> output(outputlock);
    drainqueue();
    writeline(streamof(kind, level), line);
}

static void sendlinef(linekind kind, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sendline(kind, level, format, args);
    va_end(args);
}

void printmessage(int level, const char *text)
{
    sendlinef(messageline, level, "%s", text);
}

void vprintmessagef(int level, const char *format, va_list args)
{
    sendline(messageline, level, format, args);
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
    sendline(failureline, 0, format, args);
    va_end(args);
}

void printanswer(const char *text)
{
    sendlinef(answerline, 0, "%s", text);
}
