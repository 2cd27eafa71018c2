/*
 * Parses arguments by one table of rules: each pairs an option's name with its kind of value, what
 * it accepts and the address of the field to fill. parseoptions walks the arguments, finds the
 * rule and splits off or fetches the value; store then converts and checks it by kind. The first
 * mistake ends the walk with a text for the user, and fields filled before it keep their new
 * values. The console's output command takes the same walk on a scratch copy, so both accept the
 * same formats and word their errors alike.
 */
#include "host/options.h"

#include "plugin/audio/sampleformats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

const char *const hostusage =
    "usage: micblender-host [options] [command...]\n"
    "  --module PATH     the module to load (default: micblender's module beside\n"
    "                    this program, else, on Linux, the installed one)\n"
    "  --format FORMAT   output samples: s16 (default), s8 or u8\n"
    "  --rate HZ         output sample rate, 1000 to 384000 (default 44100)\n"
    "  --channels N      output channels: 1, 2 (default), 4 or 6\n"
    "  --chunk FRAMES    frames per audio pass asked of SDL, 16 to 32768 (default 1024)\n"
    "  --tone HZ         own sound: a sine tone, 0 to 100000 (default 0: silence)\n"
    "  --volume PERCENT  the tone's peak in percent of full scale (default 50)\n"
    "  --wav FILE        own sound: a sound file (WAV; FLAC, Ogg Vorbis and AIFF too\n"
    "                    where built with libsndfile), played in a loop\n"
    "  --record FILE     write what goes to the output, after the module's mix, as WAV\n"
    "  --time SECONDS    run the commands, play SECONDS, then unload and exit;\n"
    "                    without it the console reads standard input until quit\n"
    "                    or its end\n"
    "  --list-devices    print the module's input devices and exit\n"
    "  --verbose         keep the sound libraries' own messages on standard error\n"
    "  --version         print the version and exit\n"
    "  --help            print this and exit\n"
    "Options take their value as --option VALUE or --option=VALUE; -- ends the\n"
    "options. Each command is a console line; \"help\" on the console lists them\n"
    "(\"output\" opens the sound output again, after it was lost or in another\n"
    "format). The exit status is 0 when every command given here succeeded, 1\n"
    "when one failed or the host could not play, 2 for a mistake in the options.\n";

// A number in [low, high]; false when text is not one.
static bool readnumber(const char *text, double low, double high, double &value)
{
    char *end = nullptr;
    double v = strtod(text, &end);
    // Empty text fails the first test, as strtod consumes nothing, and trailing characters fail
    // the second, as in "50%". strtod also reads "nan", "inf" and overflowing numbers such as
    // 1e999; nan would slip through both range comparisons, so isfinite has to catch it.
    if (end == text || *end != '\0' || !std::isfinite(v) || v < low || v > high)
        return false;
    value = v;
    return true;
}

// A whole number in [low, high].
static bool readinteger(const char *text, double low, double high, int32_t &value)
{
    double v = 0;
    // Goes by the value, not the spelling: "1e3" is taken as 1000, "44100.5" is refused. The cast
    // below needs low and high to lie within int32_t.
    if (!readnumber(text, low, high, v) || v != floor(v))
        return false;
    value = (int32_t)v;
    return true;
}

// One of the texts of names, stored as the matching code.
static bool readchoice(const char *text, const char *const *names, const int32_t *codes,
                       int32_t &value)
{
    // The null at the end of names stops the loop; codes has no end mark, so it needs one entry
    // for each name, in the same order.
    for (int i = 0; names[i]; i++)
        if (!strcmp(text, names[i])) {
            value = codes[i];
            return true;
        }
    return false;
}

// The channel counts SDL 1.2's output opens.
static const char *const channelnames[] = {"1", "2", "4", "6", nullptr};
static const int32_t channelcodes[] = {1, 2, 4, 6};

enum optionkind
{
    flag,    // no value
    text,    // any text
    number,  // a number in [low, high]
    integer, // a whole number in [low, high]
    choice,  // one of names
    format   // the name of a sample format
};

// at is untyped: store casts it by kind, and the compiler cannot notice a mismatch. low and high
// count only for number and integer, names and codes only for choice.
struct optionrule
{
    const char *name;
    optionkind kind;
    void *at; // where the value goes: a bool, std::string, double or int32_t by kind
    double low, high;
    const char *const *names;
    const int32_t *codes;
    const char *accepted; // what an error names as accepted
};

// The rules point into o, so o has to stay in place for as long as they are used.
static std::vector<optionrule> makerules(hostoptions &o)
{
    return {
        {"--help", flag, &o.help, 0, 0, nullptr, nullptr, ""},
        {"--version", flag, &o.version, 0, 0, nullptr, nullptr, ""},
        {"--list-devices", flag, &o.listdevices, 0, 0, nullptr, nullptr, ""},
        {"--verbose", flag, &o.verbose, 0, 0, nullptr, nullptr, ""},
        {"--module", text, &o.module, 0, 0, nullptr, nullptr, "a path"},
        {"--wav", text, &o.wav, 0, 0, nullptr, nullptr, "a path"},
        {"--record", text, &o.record, 0, 0, nullptr, nullptr, "a path"},
        {"--format", format, &o.format.format, 0, 0, nullptr, nullptr, "s16, s8 or u8"},
        {"--channels", choice, &o.format.channels, 0, 0, channelnames, channelcodes,
         "1, 2, 4 or 6 (the counts SDL's sound output opens)"},
        {"--rate", integer, &o.format.rate, lowestrate, highestrate, nullptr, nullptr,
         "a whole number of Hz from 1000 to 384000"},
        {"--chunk", integer, &o.format.samples, 16, 32768, nullptr, nullptr,
         "a whole number of frames from 16 to 32768"},
        {"--tone", number, &o.tone, 0, 100000, nullptr, nullptr, "a number of Hz from 0 to 100000"},
        {"--volume", number, &o.volume, 0, 100, nullptr, nullptr, "a percentage from 0 to 100"},
        {"--time", number, &o.time, 0, 1e6, nullptr, nullptr,
         "a number of seconds from 0 to 1000000"},
    };
}

// Stores value by the rule; false when the value is not one it accepts.
static bool store(const optionrule &rule, const char *value)
{
    void *at = rule.at;
    switch (rule.kind) {
    case flag:
        *(bool *)at = true;
        return true;
    case text:
        *(std::string *)at = value;
        // Empty text is refused, though already stored: "--wav=" is an error, not the same as
        // leaving the option out.
        return *value != '\0';
    case number:
        return readnumber(value, rule.low, rule.high, *(double *)at);
    case integer:
        return readinteger(value, rule.low, rule.high, *(int32_t *)at);
    case choice:
        return readchoice(value, rule.names, rule.codes, *(int32_t *)at);
    case format: {
        const sampleformat *f = findsampleformatnamed(value);
        if (f)
            *(int32_t *)at = f->code;
        return f != nullptr;
    }
    }
    return false;
}

// Names match whole, without abbreviations: "--vol" finds nothing and gives null. The result
// points into rules and lives no longer than it.
static const optionrule *findrule(const std::vector<optionrule> &rules, const std::string &name)
{
    for (const optionrule &rule : rules)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

bool parseoptions(int argc, char **argv, hostoptions &options, std::string &error)
{
    const std::vector<optionrule> rules = makerules(options);
    bool optionsended = false;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        // Only the first "--" is swallowed; a second one is taken as a command.
        if (!optionsended && argument == "--") {
            optionsended = true;
            continue;
        }
        if (!optionsended && argument == "-h")
            argument = "--help";
        // A lone "-" gets past this test and becomes a command. The "-5" of "--tone -5" does not
        // come here, as it is fetched together with its option; the range check refuses it.
        if (!optionsended && argument.size() > 1 && argument[0] == '-' && argument[1] != '-') {
            error = "unknown option " + argument + " (--help lists the options)";
            return false;
        }
        if (optionsended || argument.compare(0, 2, "--") != 0) {
            options.commands.push_back(argument);
            continue;
        }
        // Splits at the first equals sign, so "--wav=a=b.wav" gives the value "a=b.wav". Without
        // one, equals is npos and substr yields the whole argument.
        size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        const optionrule *rule = findrule(rules, name);
        if (!rule) {
            error = "unknown option " + name + " (--help lists the options)";
            return false;
        }
        std::string value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);
        // The sign itself counts, not what follows it: "--help=" is refused too.
        if (rule->kind == flag && equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        if (rule->kind != flag && equals == std::string::npos) {
            if (i + 1 >= argc) {
                error = name + " needs a value: " + rule->accepted;
                return false;
            }
            // The next argument is the value whatever it looks like: "--record --tone" names a
            // file "--tone". Advancing i keeps the loop from reading it again as an option or
            // command.
            value = argv[++i];
        }
        if (!store(*rule, value.c_str())) {
            error = "bad value for " + name + ": \"" + value + "\"; it takes " + rule->accepted;
            return false;
        }
    }
    return true;
}

bool parseformatoptions(const std::string &words, audioformat &format, std::string &error)
{
    static const char *const formatoptions[] = {"--format", "--rate", "--channels", "--chunk"};
    // Fills the place of the program's name, which parseoptions skips.
    std::vector<std::string> args = {"output"};
    std::istringstream in(words);
    for (std::string word; in >> word;)
        args.push_back(word);
    // Steps over values as parseoptions will. For "--rate 22050" the name equals the whole word,
    // so 22050 is skipped; for "--rate=22050" it does not, and nothing is skipped. A last "--rate"
    // without value runs i past the end, and parseoptions then reports what is missing.
    for (size_t i = 1; i < args.size(); i++) {
        std::string name = args[i].substr(0, args[i].find('='));
        if (std::find(std::begin(formatoptions), std::end(formatoptions), name) ==
            std::end(formatoptions)) {
            error = "output takes --format, --rate, --channels and --chunk, not " + args[i];
            return false;
        }
        if (name == args[i])
            i++; // its value
    }
    // These pointers lead into the strings of args, which must not grow or change from here on.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    hostoptions options;
    // Starting from the current format keeps the fields that words does not mention; copying back
    // only after success leaves format alone on an error.
    options.format = format;
    if (!parseoptions((int)argv.size(), argv.data(), options, error))
        return false;
    format = options.format;
    return true;
}
