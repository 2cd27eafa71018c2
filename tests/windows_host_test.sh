#!/usr/bin/env bash
# micblender-host.exe and the DLL end to end under Wine: the host loads the
# module with LoadLibraryA, plays a 440 Hz tone at half scale through SDL's
# file writer, and the module captures through PortAudio's MME from an ALSA
# file microphone of one constant byte (reached through Wine's ALSA driver,
# as tests/fixtures/virtualdevices.h does it) and blends it in. The last
# stretch of the recording must hold both at the blend's levels: the
# microphone's constant 0x4040 halved, the tone's amplitude halved. A module
# that does not load is reported with Windows' own words for the reason.
set -eu
host=$1
wine=$(dirname "$0")/../scripts/windows/wine.sh
work=$(mktemp -d "$(dirname "$host")/windowshost.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
failure=$(bash "$wine" "$host" --module 'Z:\nonexistent\micblender.64bit.dll' --list-devices 2>&1 >/dev/null) || status=$?
echo "$failure"
case "$failure" in
  *"cannot load Z:\nonexistent\micblender.64bit.dll: "[A-Za-z]*"(error "[0-9]*")"*) ;;
  *) echo "the load failure is not in words"; exit 1 ;;
esac
[ "$status" = 1 ] || { echo "the load failure exits with $status"; exit 1; }

head -c 65536 /dev/zero | tr '\0' '\100' >"$work/microphone.raw"
cat >"$work/asound.conf" <<CONF
pcm.micblenderfile0 { type file slave.pcm { type null } file "/dev/null" infile "$work/microphone.raw" format "raw" }
pcm.microphone { type plug slave { pcm micblenderfile0 format S32_LE } }
CONF
bash "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null
bash "$wine" reg add 'HKCU\Software\Wine\Drivers\winealsa.drv' /v ALSAInputDevices /t REG_MULTI_SZ /d microphone /f >/dev/null

output=$(MICBLENDER_WINE_ALSA_CONFIG="$work/asound.conf" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
  SDL_DISKAUDIODELAY=23 bash "$wine" "$host" --format s16 --rate 44100 --channels 2 --chunk 1024 \
  --tone 440 --volume 50 --record "Z:$work/output.wav" --time 3 "start 1" 2>/dev/null)
echo "$output"
case "$output" in *"error:"*) echo "the host reported an error"; exit 1 ;; esac

python3 - "$work/output.wav" <<'CHECK'
import struct, sys
data = open(sys.argv[1], 'rb').read()[44:]
samples = struct.unpack('<%dh' % (len(data) // 2), data)
rate = 44100 * 2
window = samples[-int(1.75 * rate):-int(0.25 * rate)]
if len(samples) < 2 * rate or not window:
    sys.exit('recording too short: %d samples' % len(samples))
constant = sum(window) / len(window)
amplitude = (max(window) - min(window)) / 2
print('microphone level %.0f (expected 8224), tone amplitude %.0f (expected 8192)' % (constant, amplitude))
if abs(constant - 8224) > 8224 * 0.02 or abs(amplitude - 8192) > 8192 * 0.05:
    sys.exit('the blend is off')
CHECK
