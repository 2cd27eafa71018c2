#include "host/system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

bool outputisterminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

std::string executabledirectory()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return "";
    std::string directory(path, (size_t)length);
    return directory.substr(0, directory.find_last_of('/') + 1);
}

// Set by the handler on whichever thread takes the signal, read by all: a
// lock-free atomic, which a handler may use.
static std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop signal's note must be lock-free");
static sigset_t waitingmask; // the mask while a thread waits
// Made readable by the first stop signal and never emptied: every wait polls
// it, so whichever thread the signal reaches, all waits end, and none
// begun after it starts.
static int wakeends[2] = {-1, -1};

static void notestop(int signal)
{
    int saved = errno;
    int none = 0;
    received.compare_exchange_strong(none, signal);
    if (write(wakeends[1], "", 1) < 0) {
        // full already: it is readable
    }
    errno = saved;
}

static const int stopsignals[] = {SIGINT, SIGTERM, SIGHUP};

// Where the console's lines go: standard output and error, or, where they
// are a pipe or a terminal, a non-blocking description of their own of the
// same pipe or terminal (the descriptions the host inherited keep their
// flags, which it shares with the shell). A reader that stops taking them
// then stalls a wait that a stop signal ends, never a write.
static int consolefds[3] = {0, 1, 2};

// A copy, not fd itself, also for a file: standard error is later turned
// into the pipe of the complaint filter, which passes on through it.
static int consolecopy(int fd)
{
    struct stat status;
    int copy = -1;
    if (fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)))
        copy = open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                    O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (copy < 0)
        copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return copy >= 0 ? copy : fd;
}

void catchstopsignals()
{
    // A console whose reader went away (a closed pipe) fails its writes
    // instead of ending the host: the sound and the recording go on.
    signal(SIGPIPE, SIG_IGN);
    // A standard descriptor the host was started without (">&-") is
    // /dev/null, so that no file or pipe opened later takes its number.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0)
            break;
    if (pipe2(wakeends, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeends[0] = wakeends[1] = -1; // polling -1 waits for nothing
    for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        consolefds[fd] = consolecopy(fd);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : stopsignals) {
        struct sigaction old;
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue;
        // No SA_RESTART: a wait ends when one arrives.
        struct sigaction action = {};
        action.sa_handler = notestop;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
        sigaddset(&blocked, s);
    }
    // Blocked everywhere but in the waits of this file: every thread started
    // from here on inherits the blocked set, and no call of the module or
    // the sound libraries is interrupted.
    pthread_sigmask(SIG_BLOCK, &blocked, &waitingmask);
    for (int s : stopsignals)
        sigdelset(&waitingmask, s);
}

int stopsignal()
{
    return received;
}

static double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Waits for fd to be ready for events, at most timeout (null: no limit),
// the stop signals let in meanwhile: 1 when it is (or has an error the next
// call shows), 0 when the time went by, -1 once a stop signal came.
static int waitfor(int fd, short events, const timespec *timeout)
{
    pollfd ready[2] = {{fd, events, 0}, {wakeends[0], POLLIN, 0}};
    int count = fd < 0 ? 1 : 2;
    pollfd *polled = fd < 0 ? ready + 1 : ready;
    for (;;) {
        if (received)
            return -1;
        int got = ppoll(polled, (nfds_t)count, timeout, &waitingmask);
        if (received || ready[1].revents)
            return -1;
        if (got >= 0)
            return got > 0 ? 1 : 0;
        if (errno != EINTR)
            return 1;
    }
}

bool waitforstop(double seconds)
{
    double end = now() + seconds;
    for (double left = seconds; left > 0; left = end - now()) {
        timespec wait = {(time_t)left, (long)((left - (time_t)left) * 1e9)};
        if (waitfor(-1, 0, &wait) < 0)
            return true;
    }
    return received != 0;
}

long readconsole(char *buffer, size_t size)
{
    for (;;) {
        if (waitfor(STDIN_FILENO, POLLIN, nullptr) < 0)
            return -1;
        ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return (long)got;
        if (errno != EINTR && errno != EAGAIN)
            return 0;
    }
}

int waitforconsole(int milliseconds)
{
    timespec wait = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000};
    return waitfor(STDIN_FILENO, POLLIN, &wait);
}

bool writeconsole(int stream, const char *text, size_t length)
{
    int fd = consolefds[stream == STDERR_FILENO ? STDERR_FILENO : STDOUT_FILENO];
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written > 0) {
            text += written;
            length -= (size_t)written;
        } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (waitfor(fd, POLLOUT, nullptr) < 0) {
            return false;
        }
    }
    return true;
}

int endbysignal(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    return 128 + signal;
}

// ALSA's error handler type; a handler that says nothing.
typedef void (*alsaerrorhandler)(const char *file, int line, const char *function, int error,
                                 const char *format, ...);
static void alsasilence(const char *, int, const char *, int, const char *, ...)
{
}
static void jacksilence(const char *)
{
}

// Calls the setter called name in the already loaded library soname with
// handler; nothing when the module did not bring the library in.
template <typename setter, typename handler>
static void sethandler(const char *soname, const char *name, handler silence)
{
    void *library = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    if (setter set = (setter)dlsym(library, name))
        set(silence);
    dlclose(library);
}

// PortAudio prints the calls that fail inside its ALSA layer on standard
// error ("Expression '...' failed in 'src/hostapi/alsa/pa_linux_alsa.c'")
// and has no switch for it. Standard error then goes through a pipe whose
// reader passes on everything else as it comes.
static const char complaintprefix[] = "Expression '";
static int keptstderr = -1;
static std::thread *complaintreader = nullptr;
static std::atomic<bool> endingcomplaints{false};

// Whether text may yet turn out to be such a line.
static bool maybecomplaint(const std::string &text)
{
    size_t length = std::min(text.size(), sizeof(complaintprefix) - 1);
    return text.compare(0, length, complaintprefix, length) == 0;
}

static void passon(const char *text, size_t length)
{
    writeconsole(STDERR_FILENO, text, length);
}

// Everything but whole complaint lines, at once; a text that may still
// become one waits for its line's end.
static void filtercomplaints(std::string &pending)
{
    while (!pending.empty()) {
        size_t end = pending.find('\n');
        size_t length = end == std::string::npos ? pending.size() : end + 1;
        if (maybecomplaint(pending)) {
            if (end == std::string::npos)
                return;
        } else {
            passon(pending.data(), length);
        }
        pending.erase(0, length);
    }
}

// Reads until the pipe ends, or until exit once it is empty: a child
// process (a sanitizer's symbolizer) may hold its other end open.
static void readcomplaints(int from)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        struct pollfd ready = {from, POLLIN, 0};
        int waiting = poll(&ready, 1, 100);
        if (waiting < 0 && errno == EINTR)
            continue;
        if (waiting == 0 && endingcomplaints)
            break;
        if (waiting == 0)
            continue;
        ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, (size_t)got);
        filtercomplaints(pending);
    }
    passon(pending.data(), pending.size());
    close(from);
}

// At exit standard error is the terminal's again, and what the pipe still
// holds is passed on.
static void endcomplaintfilter()
{
    fflush(stderr);
    dup2(keptstderr, STDERR_FILENO);
    endingcomplaints = true;
    complaintreader->join();
}

static void filterportaudiocomplaints()
{
    int ends[2];
    keptstderr = dup(STDERR_FILENO);
    if (keptstderr < 0 || pipe2(ends, O_CLOEXEC) != 0)
        return;
    fflush(stderr);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    complaintreader = new std::thread(readcomplaints, ends[0]);
    atexit(endcomplaintfilter);
}

void quietsoundlibraries()
{
    filterportaudiocomplaints();
    // A JACK client otherwise tries to start a server of its own, and talks.
    setenv("JACK_NO_START_SERVER", "1", 0);
    sethandler<int (*)(alsaerrorhandler)>("libasound.so.2", "snd_lib_error_set_handler",
                                          alsasilence);
    sethandler<void (*)(void (*)(const char *))>("libjack.so.0", "jack_set_error_function",
                                                 jacksilence);
    sethandler<void (*)(void (*)(const char *))>("libjack.so.0", "jack_set_info_function",
                                                 jacksilence);
}

bool truncatefile(FILE *file, uint64_t length)
{
    return fflush(file) == 0 && ftruncate(fileno(file), (off_t)length) == 0;
}
