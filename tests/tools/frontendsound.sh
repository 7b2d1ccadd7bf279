#!/bin/sh
# The front end's sound as a six-channel desktop device hears it: the program
# runs FRAMES frames of its front end in a window (on the X server that
# xvfb-run gives) on its own copy of ROOT, SDL's disk driver writing the
# device's 16-bit, 48 kHz, six-channel output (SDL's order: front left, front
# right, centre, low frequency, back left, back right) to a file, and sox
# measures each channel. The run passes when the program exits 0 and the
# front pair carries the music, which is the only sound a front end left
# alone plays there (the menu's sounds are the centre's); nothing in the
# front end is placed behind or at the low-frequency speaker, so those
# three channels stay digital silence.
#
#   frontendsound.sh PROGRAM ROOT FRAMES
set -u
program=$1
root=$2
frames=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/halden-sound.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
cp -r "$root" "$work/root" || exit 1
cd "$work/root" || exit 1
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" SDL_AUDIO_CHANNELS=6 \
  timeout 200 xvfb-run -a -s "-screen 0 640x480x24" "$program" -window -scale 1 -frames "$frames" \
  -mainloop FrontendMainLoop >"$work/log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "the program exited $status"
  tail -20 "$work/log"
  exit 1
fi

# Each channel's RMS level in dBFS ("-inf" for digital silence).
names="front-left front-right centre low-frequency back-left back-right"
failed=0
channel=1
for name in $names; do
  level=$(sox -t raw -r 48000 -e signed -b 16 -c 6 "$work/out.raw" -n remix $channel stats 2>&1 |
          awk '/^RMS lev dB/ { print $4 }')
  echo "$name: RMS $level dBFS"
  case $name in
    front-left|front-right)
      # The music's tone at a sixth of full scale, on the mixer's music
      # channel: about -23 dBFS over the run once it plays.
      if [ "$level" = "-inf" ] || [ -z "$level" ] || awk "BEGIN { exit !($level < -40) }"; then
        echo "  the music is missing from $name"
        failed=1
      fi ;;
    centre) ;;
    *)
      if [ "$level" != "-inf" ]; then
        echo "  $name should be silent"
        failed=1
      fi ;;
  esac
  channel=$((channel + 1))
done
exit $failed
