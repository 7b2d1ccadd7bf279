#!/bin/sh
# A smoke run: the program runs FRAMES frames on its own copy of a sample data
# root (the working directory is the data root) and passes only when it exits
# 0 and reports the level's load in order, with no report of a missing model,
# world, resource handler or entity handler, a failed upload or a refused
# stream, and with no alarm at all: no line carries ASSERT, ERROR or WARNING
# (in any case, as a word) or tells of a class that is "not registered" or an
# id that is "not linked". A run that outlives the time-out is killed. On a
# failure the tail of the output is printed.
#
# It also prints figures (never checked): the run's peak RSS, the CPU time
# (user + system) per frame and the frames per second of wall time, both from
# the difference to a one-frame run, and the run's whole wall time.
#
#   smoke.sh NAME PROGRAM ROOT FRAMES [WORD...]
# SMOKE_TIMEOUT (seconds, default 120) bounds each run; SMOKE_MAP (default
# maps\demoA) is the map whose load the run must report. SMOKE_LINES names a
# file of lines that must come in its order, the level's lines where it has
# a line "@level" (else after its own); a line "once: TEXT" must be there
# exactly once. SMOKE_LEVEL=0 expects no level's load (a front end left at
# its menu). With SMOKE_SPLIT=N (a frame
# between the front end and the level) a third run of N frames parts the
# figures into the front end's and the level's.
set -u

name=$1
program=$2
root=$3
frames=$4
shift 4
limit=${SMOKE_TIMEOUT:-120}
# The runs start in their roots.
case $program in /*) ;; *) program=$(pwd)/$program ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/halden-smoke.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# The lines of a level's load, in this order (checked after the reports below,
# which tell more of what went wrong). A level without checkpoints completes
# its load at once; with SMOKE_CHECKPOINT=1 the level starts at its default
# checkpoint, whose stream set comes in before the load completes.
map=${SMOKE_MAP:-maps\\demoA}
checkpoint=${SMOKE_CHECKPOINT:-0}
if [ "$checkpoint" = 1 ]; then
  EXPECTED="SinglePlayerLevel::SinglePlayerLevel loading map $map"'
SinglePlayerLevel::HandleEvents 2 shared streams loaded
SinglePlayerLevel::HandleEvents StreamSet load complete
SinglePlayerLevel load complete'
else
  EXPECTED="SinglePlayerLevel::SinglePlayerLevel loading map $map"'
SinglePlayerLevel::LoadFromCheckpoint - no checkpoints
SinglePlayerLevel load complete
SinglePlayerLevel::HandleEvents 2 shared streams loaded'
fi

# Reports that mean the data did not come to life.
FORBIDDEN='Entity missing model resource
Cannot add a clump as there is no world
Unable to locate resource handler
couldn'"'"'t find handler
UpLoad Failed
ERROR Loading Stream
 failed (section 
Physics resource 
is refused
will not read; running without it
bad pad script line
Expected an animation to already be loaded
LoadComplete not handled for path
Lumo::UixLoader
Unable to find texture
ERROR: Lumo Command
UIVideoInterface: error
Can'"'"'t play stream
AMusicManager::Event
could not find audio asset
MusicManager::Prime Failed
SequaInterface
Unsupported Sequa event
Invalid mode for handling input'

# Any line of these is an alarm (extended expressions, case ignored).
ALARMS='(^|[^[:alnum:]_])(assert|error|warning)([^[:alnum:]_]|$)|not registered|not linked'

fail() {
  echo "smoke: $name FAILED: $1"
  echo "---- last lines of the output ----"
  tail -n 40 "$work/run.out"
  exit 1
}

# run LABEL FRAMES [WORD...]: one run in its own copy of the root; leaves
# LABEL.out, LABEL.time and the exit status in $status.
run() {
  label=$1
  count=$2
  shift 2
  cp -R "$root" "$work/$label.root" || { echo "smoke: $name: cannot copy $root"; exit 1; }
  (cd "$work/$label.root" &&
    exec timeout -k 10 "$limit" /usr/bin/time -f "%U %S %M %e" -o "$work/$label.time" \
      "$program" "$@" -frames "$count") >"$work/$label.out" 2>&1
  status=$?
}

run run "$frames" "$@"
case $status in
  0) ;;
  124|137) fail "killed after $limit seconds" ;;
  *)
    if grep -q "terminated by signal" "$work/run.time" 2>/dev/null; then
      fail "$(grep "terminated by signal" "$work/run.time")"
    fi
    fail "exit status $status" ;;
esac

echo "$FORBIDDEN" > "$work/forbidden"
# The first report in the run's order: what led to it says more than the
# run's last lines.
at=$(grep -nF -m 1 -f "$work/forbidden" -- "$work/run.out" | cut -d: -f1)
if [ -n "$at" ]; then
  echo "---- the lines before the report (output line $at) ----"
  head -n "$at" "$work/run.out" | tail -n 60
  fail "reported: $(sed -n "${at}p" "$work/run.out")"
fi

# A level without checkpoints leaves its player where its packet placed it
# and says so at information level; the words are the game's own, and true
# there. Where the level has a checkpoint the player is placed at it, and the
# same words are an alarm.
TRUE_NOTES='^Warning no Checkpoint to initialize player!  Using default position/angles\.$'
[ "$checkpoint" = 1 ] && TRUE_NOTES='^$'
alarm=$(grep -vE -- "$TRUE_NOTES" "$work/run.out" | grep -m 1 -iE -- "$ALARMS") && fail "alarm: $alarm"

position=0
lines=${SMOKE_LINES:-}
if [ -n "$lines" ]; then
  [ -r "$lines" ] || { echo "smoke: $name: cannot read $lines"; exit 1; }
  if [ "${SMOKE_LEVEL:-1}" = 0 ]; then
    grep -vx '@level' "$lines" > "$work/lines"
    lines=$work/lines
  elif ! grep -qx '@level' "$lines"; then
    { cat "$lines"; echo "@level"; } > "$work/lines"
    lines=$work/lines
  fi
  while IFS= read -r line; do
    if [ "$line" = "@level" ]; then echo "$EXPECTED"; else printf '%s\n' "$line"; fi
  done < "$lines" > "$work/expected"
else
  echo "$EXPECTED" > "$work/expected"
fi
while IFS= read -r line; do
  case $line in
    "once: "*)
      line=${line#once: }
      count=$(WANT="$line" awk '$0 == ENVIRON["WANT"] { n++ } END { print n + 0 }' "$work/run.out")
      [ "$count" -eq 1 ] || fail "not once but $count times: $line" ;;
  esac
  found=$(WANT="$line" awk -v from="$position" 'NR > from && $0 == ENVIRON["WANT"] { print NR; exit }' "$work/run.out")
  [ -n "$found" ] || fail "missing or out of order: $line"
  position=$found
done < "$work/expected"
grep -q "main: shut down after $frames frames" "$work/run.out" || fail "no orderly shutdown after $frames frames"

# The figures: what one frame costs beyond start-up and shutdown.
# figures LABEL FROM-LABEL FROM-FRAMES TO-LABEL TO-FRAMES: one line of them
# for the frames between two runs.
figures() {
  tail -n 1 "$work/$2.time" > "$work/$2.figures"
  tail -n 1 "$work/$4.time" > "$work/$4.figures"
  read -r user1 system1 rss1 wall1 < "$work/$2.figures"
  read -r user system rss wall < "$work/$4.figures"
  awk -v u="$user" -v s="$system" -v u1="$user1" -v s1="$system1" -v rss="$rss" -v n="$5" -v n1="$3" \
      -v name="$1" -v w="$wall" -v w1="$wall1" \
    'BEGIN { fps = w > w1 ? (n - n1) / (w - w1) : 0
             printf "smoke: %s passed: peak RSS %.1f MiB, CPU %.3f ms per frame, %.1f frames per second of wall time (%d frames in %.2f s)\n",
             name, rss / 1024, ((u + s) - (u1 + s1)) * 1000 / (n - n1), fps, n, w }'
}
run one 1 "$@"
split=${SMOKE_SPLIT:-0}
if [ "$status" -eq 0 ] && [ "$split" -gt 1 ] && [ "$frames" -gt "$split" ]; then
  run front "$split" "$@"
  if [ "$status" -eq 0 ]; then
    figures "$name (front end)" one 1 front "$split"
    figures "$name (level)" front "$split" run "$frames"
  else
    echo "smoke: $name passed (no figures: the front end's run failed)"
  fi
elif [ "$status" -eq 0 ] && [ "$frames" -gt 1 ]; then
  figures "$name" one 1 run "$frames"
else
  echo "smoke: $name passed (no figures: the one-frame run failed)"
fi
