#!/bin/sh
# Stands in for the program in the smoke script's own tests: reports a level's
# load in order and an orderly shutdown after the frames asked for, with the
# line in EXTRA_LINE (when set) among them.
frames=0
while [ $# -gt 0 ]; do
  [ "$1" = -frames ] && [ $# -gt 1 ] && frames=$2
  shift
done
echo 'SinglePlayerLevel::SinglePlayerLevel loading map maps\demoA'
echo 'SinglePlayerLevel::LoadFromCheckpoint - no checkpoints'
[ -n "${EXTRA_LINE:-}" ] && printf '%s\n' "$EXTRA_LINE"
echo 'SinglePlayerLevel load complete'
echo 'SinglePlayerLevel::HandleEvents 2 shared streams loaded'
echo "main: shut down after $frames frames"
