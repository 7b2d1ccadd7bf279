# Sourced by the sound runs' scripts: the program run in a window (on the X
# server that xvfb-run gives) on its own copy of a data root, SDL's disk
# driver writing the device's 16-bit, 48 kHz, six-channel output (SDL's
# order: front left, front right, centre, low frequency, back left, back
# right) to a file, and each channel's levels as sox measures them.

# sound_run PROGRAM ROOT FRAMES WORD...: runs PROGRAM for FRAMES frames with
# the words after them, in a copy of ROOT; the capture is "$work/out.raw".
# A program that exits other than 0 ends the script with 1.
sound_run() {
  program=$1
  root=$2
  frames=$3
  shift 3
  work=$(mktemp -d "${TMPDIR:-/tmp}/halden-sound.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
  cp -r "$root" "$work/root" || exit 1
  (cd "$work/root" &&
   SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw" SDL_AUDIO_CHANNELS=6 \
     timeout 250 xvfb-run -a -s "-screen 0 640x480x24" "$program" -window -scale 1 -frames "$frames" "$@" \
     >"$work/log" 2>&1)
  status=$?
  if [ $status -ne 0 ]; then
    echo "the program exited $status"
    tail -20 "$work/log"
    exit 1
  fi
}

sound_channels="front-left front-right centre low-frequency back-left back-right"

# sound_levels CHANNEL: "RMS PEAK" of channel CHANNEL (1 to 6) of the
# capture in dBFS, "-inf" for digital silence.
sound_levels() {
  sox -t raw -r 48000 -e signed -b 16 -c 6 "$work/out.raw" -n remix "$1" stats 2>&1 |
    awk '/^RMS lev dB/ { rms = $4 } /^Pk lev dB/ { peak = $4 } END { print rms, peak }'
}
