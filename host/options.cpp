#include "host/options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

const char *const hostusage =
    "usage: micblender-host [options] [command...]\n"
    "  --module PATH     the module to load (default: the one built with this host)\n"
    "  --format FORMAT   output samples: s16 (default), s8 or u8\n"
    "  --rate HZ         output sample rate (default 44100)\n"
    "  --channels N      output channels (default 2)\n"
    "  --chunk FRAMES    frames per audio pass asked of SDL (default 1024)\n"
    "  --tone HZ         own sound: a sine tone (default 440; 0 is silence)\n"
    "  --volume PERCENT  the tone's peak in percent of full scale (default 50)\n"
    "  --wav FILE        own sound: FILE, played in a loop\n"
    "  --record FILE     write what goes to the output, after the module's mix, as WAV\n"
    "  --time SECONDS    run the commands, play SECONDS, then unload and exit;\n"
    "                    without it the console reads standard input until quit\n"
    "                    or its end\n"
    "Each command is a console line: \"name\" reads a variable, \"name value\" sets\n"
    "it, \"listvars\" lists the variables, \"output [--format F] [--rate HZ]\n"
    "[--channels N] [--chunk FRAMES]\" opens the sound output again (after it was\n"
    "lost, or in another format), \"quit\" ends.\n";

// A number in [low, high]; false when text is not one.
static bool readnumber(const char *text, double low, double high, double &value)
{
    char *end = nullptr;
    double v = strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || v < low || v > high)
        return false;
    value = v;
    return true;
}

// A whole number in [low, high].
static bool readinteger(const char *text, int32_t low, int32_t high, int32_t &value)
{
    double v = 0;
    if (!readnumber(text, low, high, v) || v != floor(v))
        return false;
    value = (int32_t)v;
    return true;
}

static bool readformat(const char *text, int32_t &format)
{
    static const struct
    {
        const char *name;
        int32_t code;
    } formats[] = {{"s16", hostformats16}, {"s8", hostformats8}, {"u8", hostformatu8}};
    for (const auto &f : formats)
        if (!strcmp(text, f.name))
        {
            format = f.code;
            return true;
        }
    return false;
}

bool parseoptions(int argc, char **argv, hostoptions &options, std::string &error)
{
    for (int i = 1; i < argc; i++)
    {
        std::string option = argv[i];
        if (option == "--help" || option == "-h")
        {
            options.help = true;
            return true;
        }
        if (option.compare(0, 2, "--") != 0)
        {
            options.commands.push_back(option);
            continue;
        }
        if (i + 1 >= argc)
        {
            error = option + " needs a value";
            return false;
        }
        const char *value = argv[++i];
        bool good = true;
        if (option == "--module")
            options.module = value;
        else if (option == "--format")
            good = readformat(value, options.format.format);
        else if (option == "--rate")
            good = readinteger(value, 1000, 384000, options.format.rate);
        else if (option == "--channels")
            good = readinteger(value, 1, 8, options.format.channels);
        else if (option == "--chunk")
            good = readinteger(value, 16, 32768, options.format.samples);
        else if (option == "--tone")
            good = readnumber(value, 0, 100000, options.tone);
        else if (option == "--volume")
            good = readnumber(value, 0, 100, options.volume);
        else if (option == "--wav")
            options.wav = value;
        else if (option == "--record")
            options.record = value;
        else if (option == "--time")
            good = readnumber(value, 0, 1e6, options.time);
        else
        {
            error = "unknown option " + option;
            return false;
        }
        if (!good)
        {
            error = "bad value for " + option + ": " + value;
            return false;
        }
    }
    return true;
}

bool parseformatoptions(const std::string &words, audioformat &format, std::string &error)
{
    static const char *const formatoptions[] = {"--format", "--rate", "--channels", "--chunk"};
    std::vector<std::string> args = {"output"};
    std::istringstream in(words);
    for (std::string word; in >> word;)
        args.push_back(word);
    for (size_t i = 1; i < args.size(); i += 2)
        if (std::find(std::begin(formatoptions), std::end(formatoptions), args[i]) == std::end(formatoptions))
        {
            error = "output takes --format, --rate, --channels and --chunk, not " + args[i];
            return false;
        }
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    hostoptions options;
    options.format = format;
    if (!parseoptions((int)argv.size(), argv.data(), options, error))
        return false;
    format = options.format;
    return true;
}
