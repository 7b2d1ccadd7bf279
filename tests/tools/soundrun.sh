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

# sound_gaps: "START GAPS LONGEST" for the front pair of the capture: the
# second its first sound starts at, how many runs of 0.1 ms or more (5
# frames) in which both channels are digital silence lie between its sounds
# from then on, and the longest of them in milliseconds. A run the output
# leaves when its host device pulls faster than the mix comes is such a gap;
# a tone's own crossing of zero is one or two frames.
sound_gaps() {
  od -An -v -t d2 -w12 "$work/out.raw" | awk -v min=5 -v rate=48000 '
    { silent = ($1 == 0 && $2 == 0) }
    !silent { if (started && run >= min) { gaps++; if (run > longest) longest = run }
              if (!started) { started = 1; start = NR - 1 }
              run = 0; next }
    started { run++ }
    END { printf "%.3f %d %.2f\n", start / rate, gaps, longest * 1000 / rate }'
}
