#!/bin/sh
# The front end's sound as a six-channel desktop device hears it: the program
# runs FRAMES frames of its front end in a window on its own copy of ROOT,
# its output captured and each channel measured (soundrun.sh). The run passes when the program exits 0 and the
# front pair carries the music, which is the only sound a front end left
# alone plays there (the menu's sounds are the centre's); nothing in the
# front end is placed behind or at the low-frequency speaker, so those
# three channels stay digital silence. From its start the music plays
# without a gap: the capture hears each frame the device put out.
#
#   frontendsound.sh PROGRAM ROOT FRAMES
set -u
. "$(dirname "$0")/soundrun.sh"
sound_run "$1" "$2" "$3" -mainloop FrontendMainLoop

# Each channel's RMS level in dBFS ("-inf" for digital silence).
failed=0
channel=1
for name in $sound_channels; do
  level=$(sound_levels $channel | cut -d' ' -f1)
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

# The music loops for the whole run; the host output's periods keep pace
# with the mix, so nothing between its notes is silent for 0.1 ms.
set -- $(sound_gaps)
echo "front pair: music from $1 s, $2 silent gaps of 0.1 ms or more after it (longest $3 ms)"
if [ "$2" != 0 ]; then
  echo "  the music breaks up"
  failed=1
fi
exit $failed
