// The records through which a host and the micblender module meet. Plain C
// layouts at fixed offsets for a 64-bit build: the host is built separately
// and reads them at these positions. Include this header on either side.
//
// Threads: [main-thread] is the host's main thread, [audio-thread] the host's
// audio mixing thread, [callback-thread] PortAudio's capture thread inside
// the module, [device-keeper] the module's own thread that opens and closes
// the capture stream. All three records live in the module's static storage for the
// life of the module; the host only reads them.
//
// Rules that surprise: the message entries are also called on the audio
// thread, on PortAudio's callback thread and on the module's device keeper
// (what capture does, said while the host's main thread may be inside
// setvar), so they must be thread-safe and quick. The module keeps its allocation operators to itself; the host's
// stay the host's. unload comes once, last, after the last mix has returned.
#ifndef MICBLENDER_PLUGIN_H
#define MICBLENDER_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host service table: an array of 8-byte function pointers handed to
// init. The module calls only the three entries below, from init until unload
// has returned, and ignores what they return.
typedef void (*hostentry)(void);
enum
{
    hostmessageentry = 1,      // hostmessagefunction
    hostaudiomessageentry = 2, // hostmessagefunction, for the mixer and the capture callback
    hostresultentry = 13,      // hostresultfunction
    hostentrycount = 14        // a table holds at least this many entries
};
// Called as (level, "%s: %s", "micblender", text), level one of the three
// below. May be called on the main thread, the audio thread, PortAudio's
// callback thread or the module's device keeper.
enum
{
    leveloutput = 1, // plain output, such as the device listing
    levelerror = 4,
    leveldebug = 8 // diagnostics, sent only while the control variable debug is on
};
typedef void (*hostmessagefunction)(int level, const char *format, ...);
// The value text getvar answers; valid only during the call. [main-thread]
typedef void (*hostresultfunction)(const char *text);

// Host sample format codes (SDL 1.2's).
enum
{
    hostformats8 = 0x8008,  // signed 8-bit
    hostformats16 = 0x8010, // signed 16-bit little-endian
    hostformatu8 = 0x0008   // unsigned 8-bit
};

// The host's audio output format. All zero until setformat; while any field
// is zero there is no usable format.
typedef struct audioformat
{
    int32_t channels; // channel count
    int32_t rate;     // sample rate in Hz
    int32_t format;   // host sample format code
    int32_t samples;  // frames in one host audio chunk
} audioformat;

// The module's audio entries, reached through the descriptor.
typedef struct audiohooks
{
    // [audio-thread] Blends captured sound into the host's output buffer of
    // length bytes, in the format last given to setformat. Answers 1 when no
    // stream is open or after blending (or waiting for prefill), 0 when the
    // stream is not active or the scratch buffer cannot grow.
    int (*mix)(uint8_t *buffer, int32_t length);
    // [main-thread] Copies the host's format; restarts a running capture in it.
    void (*setformat)(const audioformat *format);
    // The module's copy of the format (owned by the module).
    audioformat *format;
} audiohooks;

// What init answers: the module's name, its entries and its audio hooks,
// each at the offset its comment gives.
typedef struct plugindescriptor plugindescriptor;
struct plugindescriptor
{
    void *reserved0;        // 0: zero
    int32_t eight;          // 8: always 8
    char name[260];         // 12: "micblender", zero-filled
    int32_t version;        // 272: always 0x1000500
    int32_t build;          // 276: always 1086
    void *reserved1;        // 280: zero
    audiohooks *audio;      // 288: the audio hooks (owned by the module)
    // 296: init itself. [main-thread]
    plugindescriptor *(*init)(const hostentry *host);
    // 304: stops capture, terminates PortAudio, releases devices; answers 0
    // within a second whatever the device does (where PortAudio cannot let
    // go, its state is abandoned and the module stays loaded). Called once,
    // last, when no mix call runs any more. [main-thread]
    int32_t (*unload)(void);
    // 312: answers 1. [main-thread]
    int32_t (*alwaysone)(void);
    // 320: sets a control variable; 1 done, 0 refused (reason sent as a
    // message). [main-thread]
    int32_t (*setvar)(const char *name, const char *value);
    // 328: hands the variable's value text to the result entry. [main-thread]
    void (*getvar)(const char *name);
    // 336: the names of the control variables, blank-separated; a constant
    // text owned by the module. [main-thread]
    const char *(*listvars)(void);
    void *reserved2;        // 344: zero
};

// The module's exports. [main-thread]
// getapiversion answers pluginapiversion always; a host refuses a module that
// answers another. init answers the descriptor (owned by the module), or null
// when PortAudio cannot be initialised.
enum
{
    pluginapiversion = 20
};
typedef int32_t (*getapiversionfunction)(void);
typedef plugindescriptor *(*initfunction)(const hostentry *host);

#ifdef __cplusplus
}
#endif

// The layout checks, for C hosts as well as C++ ones.
#ifdef __cplusplus
#define MICBLENDER_STATIC_ASSERT static_assert
#else
#define MICBLENDER_STATIC_ASSERT _Static_assert
#endif
MICBLENDER_STATIC_ASSERT(sizeof(void *) == 8, "the records are laid out for 64-bit builds");
MICBLENDER_STATIC_ASSERT(sizeof(audioformat) == 16, "audio format record");
MICBLENDER_STATIC_ASSERT(offsetof(audioformat, channels) == 0 && offsetof(audioformat, rate) == 4 &&
                             offsetof(audioformat, format) == 8 &&
                             offsetof(audioformat, samples) == 12,
                         "audio format record");
MICBLENDER_STATIC_ASSERT(sizeof(audiohooks) == 24 && offsetof(audiohooks, mix) == 0 &&
                             offsetof(audiohooks, setformat) == 8 &&
                             offsetof(audiohooks, format) == 16,
                         "audio hooks record");
MICBLENDER_STATIC_ASSERT(sizeof(plugindescriptor) == 352, "plugin descriptor");
MICBLENDER_STATIC_ASSERT(
    offsetof(plugindescriptor, reserved0) == 0 && offsetof(plugindescriptor, eight) == 8 &&
        offsetof(plugindescriptor, name) == 12 && offsetof(plugindescriptor, version) == 272 &&
        offsetof(plugindescriptor, build) == 276 && offsetof(plugindescriptor, reserved1) == 280 &&
        offsetof(plugindescriptor, audio) == 288 && offsetof(plugindescriptor, init) == 296 &&
        offsetof(plugindescriptor, unload) == 304 && offsetof(plugindescriptor, alwaysone) == 312 &&
        offsetof(plugindescriptor, setvar) == 320 && offsetof(plugindescriptor, getvar) == 328 &&
        offsetof(plugindescriptor, listvars) == 336 && offsetof(plugindescriptor, reserved2) == 344,
    "plugin descriptor");
#undef MICBLENDER_STATIC_ASSERT

#endif
