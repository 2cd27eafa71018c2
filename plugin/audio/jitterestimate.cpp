// The jitter estimate's windows.
#include "plugin/audio/jitterestimate.h"

#include <climits>

const double windowseconds = 0.5;

static void note(jitterestimate &j, int32_t frames)
{
    if (frames > j.current)
        j.current = frames;
    if (frames > j.peak)
        j.peak = frames;
}

void jitterreset(jitterestimate &j, int32_t rate)
{
    j = jitterestimate();
    j.window = rate > 0 ? (int32_t)(windowseconds * rate) : 1;
}

void jitterblock(jitterestimate &j, int32_t frames)
{
    note(j, frames);
    j.sincecallback = 0;
}

// Ends the window under way: it replaces the oldest, and the peak is taken
// again over what is left.
static void endwindow(jitterestimate &j)
{
    j.past[j.next] = j.current;
    j.next = (j.next + 1) % jitterwindows;
    j.current = 0;
    j.elapsed = 0;
    j.peak = 0;
    for (int32_t p : j.past)
        j.peak = p > j.peak ? p : j.peak;
}

void jitterpass(jitterestimate &j, int32_t frames)
{
    j.sincecallback = j.sincecallback < INT_MAX - frames ? j.sincecallback + frames : INT_MAX;
    note(j, j.sincecallback);
    j.elapsed = frames < j.window - j.elapsed ? j.elapsed + frames : j.window;
    if (j.elapsed >= j.window)
        endwindow(j);
}
