#!/bin/sh
# Map demoB's sound as a six-channel desktop device hears it: the program
# plays FRAMES frames of demoB in a window under its pad script, on its own
# copy of ROOT, its output captured and each channel measured (soundrun.sh).
# The run passes when the program exits 0, the front pair carries the
# level's music (the only two-channel sound, played on the front speakers,
# its tones peaking at -19 dBFS) and nothing reaches the low-frequency
# speaker. With SHOTS 1 (a program that reads pad
# scripts) the pistol's shots sound: a shot peaks well over the music and
# the footsteps, near -7 dBFS, on the speakers of its side. A program that
# ignores pad scripts (SHOTS 0) stands still and nothing fires: the soldier
# walking his patrol is heard, his steps over the music, but no channel
# peaks as a shot does. The shots' timing, frame by frame, is the
# in-process test's.
#
#   demobsound.sh PROGRAM ROOT FRAMES SHOTS
set -u
. "$(dirname "$0")/soundrun.sh"
shots=$4
sound_run "$1" "$2" "$3" -stream 'maps\demoB' demoB.str -padscript pads/demoB.pad

failed=0
channel=1
loudest=-inf
for name in $sound_channels; do
  levels=$(sound_levels $channel)
  rms=${levels% *}
  peak=${levels#* }
  echo "$name: RMS $rms dBFS, peak $peak dBFS"
  case $name in
    front-left|front-right)
      # The music's tones at a sixth of full scale: about -23 dBFS once it
      # plays.
      if [ "$rms" = "-inf" ] || [ -z "$rms" ] || awk "BEGIN { exit !($rms < -40) }"; then
        echo "  the music is missing from $name"
        failed=1
      fi ;;
    low-frequency)
      if [ "$rms" != "-inf" ]; then
        echo "  $name should be silent"
        failed=1
      fi ;;
  esac
  if [ "$peak" != "-inf" ] && [ -n "$peak" ] &&
     { [ "$loudest" = "-inf" ] || awk "BEGIN { exit !($peak > $loudest) }"; }; then
    loudest=$peak
  fi
  channel=$((channel + 1))
done
echo "loudest peak: $loudest dBFS"
# A step peaks at -15 dBFS at the most, beside the listener.
if [ "$shots" = 1 ] && { [ "$loudest" = "-inf" ] || awk "BEGIN { exit !($loudest < -10) }"; }; then
  echo "  no shot is heard over the music and the steps"
  failed=1
fi
if [ "$shots" = 0 ] && [ "$loudest" != "-inf" ] && awk "BEGIN { exit !($loudest > -12) }"; then
  echo "  something as loud as a shot sounds where nothing fires"
  failed=1
fi
exit $failed
