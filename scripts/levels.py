#!/usr/bin/env python3
"""Levels of sine tones in a PCM WAV file (8-bit or 16-bit), read over a
stretch near its end: for each frequency the tone's peak amplitude in dB of
full scale (a full-scale sine is 0 dB), from a Hann-windowed transform of
the first channel.

    levels.py [--within SHARE] FILE SECONDS TAIL FREQUENCY...

reads the SECONDS before the last TAIL seconds and prints "FREQUENCY LEVEL
FOUND" lines. Without --within, LEVEL is the tone's at FREQUENCY exactly
(FOUND is FREQUENCY). With it, the tone may lie anywhere within FREQUENCY
x (1 +- SHARE), as a tone resampled by a drift compensation does: LEVEL is
that of the strongest frequency there, FOUND that frequency.
"""
import cmath
import math
import sys
import wave


def samples(path):
    with wave.open(path, "rb") as f:
        width, channels, rate = f.getsampwidth(), f.getnchannels(), f.getframerate()
        data = f.readframes(f.getnframes())
    if width == 1:
        values = [(b - 128) / 128 for b in data]
    elif width == 2:
        values = [int.from_bytes(data[i:i + 2], "little", signed=True) / 32768 for i in range(0, len(data), 2)]
    else:
        sys.exit(f"levels: {path}: {8 * width}-bit samples are not read here")
    return values[::channels], rate


def windowed(window):
    n = len(window)
    weights = [0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) for i in range(n)]
    return [w * x for w, x in zip(weights, window)], sum(weights)


def level(weighted, total, rate, frequency):
    step = cmath.exp(-2j * math.pi * frequency / rate)
    turn, accumulated = 1, 0
    for x in weighted:
        accumulated += x * turn
        turn *= step
    amplitude = 2 * abs(accumulated) / total
    return 20 * math.log10(amplitude) if amplitude > 0 else -math.inf


def strongest(weighted, total, rate, frequency, share):
    """The strongest frequency within frequency x (1 +- share) and its level:
    a grid of a quarter of the window's resolution, then a golden-section
    search around the best of it."""
    resolution = rate / len(weighted)
    low, high = frequency * (1 - share), frequency * (1 + share)
    steps = max(1, math.ceil((high - low) / (resolution / 4)))
    grid = [low + (high - low) * i / steps for i in range(steps + 1)]
    best = max(grid, key=lambda f: level(weighted, total, rate, f))
    a, b = max(low, best - resolution / 4), min(high, best + resolution / 4)
    golden = (math.sqrt(5) - 1) / 2
    while b - a > resolution / 1000:
        c, d = b - golden * (b - a), a + golden * (b - a)
        if level(weighted, total, rate, c) >= level(weighted, total, rate, d):
            b = d
        else:
            a = c
    found = (a + b) / 2
    return found, level(weighted, total, rate, found)


def main():
    args = sys.argv[1:]
    share = 0.0
    if args[:1] == ["--within"] and len(args) > 1:
        share, args = float(args[1]), args[2:]
    if len(args) < 4:
        sys.exit(__doc__)
    path, seconds, tail = args[0], float(args[1]), float(args[2])
    values, rate = samples(path)
    count, skip = int(seconds * rate), int(tail * rate)
    if len(values) < count + skip:
        sys.exit(f"levels: {path} holds {len(values) / rate:.2f} s, fewer than {seconds + tail:.2f}")
    weighted, total = windowed(values[len(values) - skip - count:len(values) - skip])
    for frequency in args[3:]:
        f = float(frequency)
        found, got = strongest(weighted, total, rate, f, share) if share > 0 else (f, level(weighted, total, rate, f))
        print(frequency, f"{got:.2f}", f"{found:.2f}")


if __name__ == "__main__":
    main()
