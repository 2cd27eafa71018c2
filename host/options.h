// The host's command line.
#ifndef MICBLENDER_HOST_OPTIONS_H
#define MICBLENDER_HOST_OPTIONS_H

#include "plugin/micblender.h"

#include <string>
#include <vector>

// The sample rates the host plays, in Hz: --rate's range, and the rates of
// the --wav files it takes.
enum
{
    lowestrate = 1000,
    highestrate = 384000
};

struct hostoptions
{
    std::string module; // empty: the one beside the host, else the installed one
    audioformat format{2, 44100, hostformats16, 1024};
    double tone = 0;                   // Hz, 0 for silence
    double volume = 50;                // tone's peak in percent of full scale
    std::string wav;                   // own sound from this file instead of the tone
    std::string record;                // WAV of the output, when given
    double time = -1;                  // seconds to run; negative: read the console until quit
    std::vector<std::string> commands; // console lines to run first
    bool help = false;                 // only the usage text is wanted
    bool version = false;              // only the version is wanted
    bool listdevices = false;          // only the module's device listing
    bool verbose = false;              // the sound libraries' own messages too
};

// Reads argv into options as a Unix program does: options anywhere, "--"
// ending them, every other argument a command (an unknown "-x" is refused,
// not taken for one). False with the reason in error, which names the
// option, its value and what it accepts.
bool parseoptions(int argc, char **argv, hostoptions &options, std::string &error);

// The options of the console's output command ("--format s8 --rate 22050"):
// only --format, --rate, --channels and --chunk, each changing its field of
// format; false with the reason in error, format then unchanged.
bool parseformatoptions(const std::string &words, audioformat &format, std::string &error);

extern const char *const hostusage;

#endif
