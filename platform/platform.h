// The few operating-system services the library needs, in its own words.
// platform/posix.cpp and platform/windows.cpp implement them; no other file
// includes an operating-system header for these jobs.
#ifndef MICBLENDER_PLATFORM_H
#define MICBLENDER_PLATFORM_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The runtime's bounded formatter: writes at most size bytes into buf and
// answers the length of the complete text, or a negative value when it
// reports none (the Windows runtime does so when the text does not fit).
// Whether buf is terminated after a cut is the runtime's business.
int platformvformat(char *buf, size_t size, const char *fmt, va_list args);

// Reports a failed check (expression, source file, line) and ends the process.
[[noreturn]] void platformassert(const char *expr, const char *file, int line);

// Ends the process at once; used when memory is exhausted.
[[noreturn]] void platformabort();

// Calendar time in seconds, 64-bit.
int64_t platformtime();

// Logical processors the system reports (may be 0 or less on odd systems).
int platformprocessorcount();

#endif
