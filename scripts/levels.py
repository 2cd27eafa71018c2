#!/usr/bin/env python3
"""Levels of sine tones in a PCM WAV file (8-bit or 16-bit), read over a
stretch near its end: for each frequency the tone's peak amplitude in dB of
full scale (a full-scale sine is 0 dB), from a Hann-windowed single-frequency
transform of the first channel.

    levels.py FILE SECONDS TAIL FREQUENCY...

reads the SECONDS before the last TAIL seconds and prints "FREQUENCY LEVEL"
lines.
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


def level(window, rate, frequency):
    n = len(window)
    weights = [0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) for i in range(n)]
    step = cmath.exp(-2j * math.pi * frequency / rate)
    turn, total = 1, 0
    for w, x in zip(weights, window):
        total += w * x * turn
        turn *= step
    amplitude = 2 * abs(total) / sum(weights)
    return 20 * math.log10(amplitude) if amplitude > 0 else -math.inf


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    path, seconds, tail = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    values, rate = samples(path)
    count, skip = int(seconds * rate), int(tail * rate)
    if len(values) < count + skip:
        sys.exit(f"levels: {path} holds {len(values) / rate:.2f} s, fewer than {seconds + tail:.2f}")
    window = values[len(values) - skip - count:len(values) - skip]
    for frequency in sys.argv[4:]:
        print(frequency, f"{level(window, rate, float(frequency)):.2f}")


if __name__ == "__main__":
    main()
