#include "host/lineeditor.h"

#include "host/messages.h"
#include "host/system.h"

#include <histedit.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <sys/stat.h>
#include <unistd.h>

// The user's state directory for this program, made when missing:
// $XDG_STATE_HOME/micblender, else ~/.local/state/micblender; empty when
// there is none.
static std::string statedirectory()
{
    std::string base;
    if (const char *state = getenv("XDG_STATE_HOME"); state && *state == '/')
        base = state;
    else if (const char *home = getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/state";
    else
        return "";
    std::string directory = base + "/micblender";
    for (size_t at = 1; at != std::string::npos; at = directory.find('/', at + 1))
        mkdir(directory.substr(0, directory.find('/', at + 1)).c_str(), 0700);
    struct stat status;
    return stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? directory : "";
}

static bool startswith(const std::string &name, const std::string &prefix)
{
    if (name.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (tolower((unsigned char)name[i]) != tolower((unsigned char)prefix[i]))
            return false;
    return true;
}

class libeditor : public lineeditor
{
public:
    std::vector<std::string> names;
    std::string historypath;
    EditLine *editor = nullptr;
    History *history = nullptr;
    FILE *output = nullptr; // the terminal, through the console's writer

    ~libeditor() override
    {
        if (editor)
            el_end(editor);
        if (history)
            ::history_end(history);
        if (output)
            fclose(output);
    }

    consolereader::resulttype next(std::string &text) override;
    unsigned char complete();
};

static const char *prompt(EditLine *)
{
    return "micblender> ";
}

// The terminal's next character through the host's console read, so that a
// stop signal ends the wait; its bytes decoded as the locale says. While it
// waits, the other threads' messages are written above the line being
// typed, which is drawn again below them.
static int readcharacter(EditLine *editor, wchar_t *character)
{
    mbstate_t state{};
    for (;;) {
        int ready = waitforconsole(20);
        if (ready < 0)
            return -1;
        if (ready == 0) {
            if (printqueued("\r\033[K")) // the prompt's line cleared first
                el_set(editor, EL_REFRESH);
            continue;
        }
        char byte;
        long got = readconsole(&byte, 1);
        if (got <= 0)
            return got < 0 ? -1 : 0;
        size_t taken = mbrtowc(character, &byte, 1, &state);
        if (taken == (size_t)-2)
            continue; // more bytes of the character follow
        if (taken == (size_t)-1) {
            state = mbstate_t{}; // a byte of no character: skipped
            continue;
        }
        return 1;
    }
}

static unsigned char completename(EditLine *editor, int)
{
    void *self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return ((libeditor *)self)->complete();
}

// Tab on the first word: its only completion, or the part all completions
// share; when neither adds anything, the completions are listed.
unsigned char libeditor::complete()
{
    const LineInfo *line = el_line(editor);
    std::string before(line->buffer, line->cursor);
    size_t start = before.find_first_not_of(" \t");
    std::string word = start == std::string::npos ? "" : before.substr(start);
    if (word.find_first_of(" \t") != std::string::npos)
        return CC_ERROR;
    std::vector<std::string> found;
    for (const std::string &name : names)
        if (startswith(name, word))
            found.push_back(name);
    if (found.empty())
        return CC_ERROR;
    std::string shared = found[0];
    for (const std::string &name : found)
        while (!startswith(name, shared))
            shared.pop_back();
    if (found.size() == 1)
        shared += " ";
    if (shared.size() > word.size()) {
        el_insertstr(editor, shared.c_str() + word.size());
        return CC_REFRESH;
    }
    std::string listing = "\n";
    for (const std::string &name : found)
        listing += name + "  ";
    listing += "\n";
    fputs(listing.c_str(), output);
    return CC_REDISPLAY;
}

consolereader::resulttype libeditor::next(std::string &text)
{
    int count = 0;
    holdqueue(true);
    const char *got = el_gets(editor, &count);
    holdqueue(false);
    if (!got || count <= 0) {
        // the editor leaves the cursor after the prompt
        fputc('\n', output);
        return stopsignal() ? consolereader::stopped : consolereader::ended;
    }
    text.assign(got, strcspn(got, "\r\n"));
    if (text.find_first_not_of(" \t") != std::string::npos) {
        HistEvent event;
        ::history(history, &event, H_ENTER, text.c_str());
        if (!historypath.empty())
            ::history(history, &event, H_SAVE, historypath.c_str());
    }
    return consolereader::line;
}

// The editor's writes: the prompt, the echo and the redrawing go where the
// messages go, so that a terminal stopped with Ctrl-S holds them only until
// a stop signal.
static ssize_t writeterminal(void *, const char *text, size_t length)
{
    writeconsole(STDOUT_FILENO, text, length);
    return (ssize_t)length; // what a stop dropped is gone, not to be retried
}

std::unique_ptr<lineeditor> lineeditor::open(const std::vector<std::string> &names)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return nullptr;
    // the terminal's character set, for the editor's idea of a character
    setlocale(LC_CTYPE, "");
    auto self = std::make_unique<libeditor>();
    self->names = names;
    // unbuffered: its bytes and the messages' stay in the order written
    self->output = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, writeterminal, nullptr, nullptr});
    if (!self->output || setvbuf(self->output, nullptr, _IONBF, 0) != 0)
        return nullptr;
    // the terminal's own descriptors for its settings and size
    self->editor = el_init_fd("micblender-host", stdin, self->output, stderr, STDIN_FILENO,
                              STDOUT_FILENO, STDERR_FILENO);
    self->history = history_init();
    if (!self->editor || !self->history)
        return nullptr;
    HistEvent event;
    ::history(self->history, &event, H_SETSIZE, 1000);
    ::history(self->history, &event, H_SETUNIQUE, 1);
    std::string directory = statedirectory();
    if (!directory.empty()) {
        self->historypath = directory + "/history";
        ::history(self->history, &event, H_LOAD, self->historypath.c_str());
    }
    EditLine *editor = self->editor;
    el_set(editor, EL_CLIENTDATA, (void *)self.get());
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_PROMPT, prompt);
    el_set(editor, EL_HIST, ::history, self->history);
    el_set(editor, EL_GETCFN, readcharacter);
    // the wide form keeps the names as given; the narrow one copies them
    // and never frees the copies
    el_wset(editor, EL_ADDFN, L"micblender-complete", L"complete a command or variable name",
            completename);
    el_set(editor, EL_BIND, "^I", "micblender-complete", nullptr);
    el_source(editor, nullptr); // the user's own ~/.editrc
    return self;
}
