#!/bin/sh
# The stop table: a person stops the program at any moment of a level's load.
#
#   stoptable.sh NAME STOP PROGRAM ROOT CLOSER [WORD...]
#
# The program runs ten times at once with the WORDs, each run in its own copy
# of ROOT, and each run is stopped by STOP at a moment of demoB's load of its
# own: as soon as its output first shows that moment's line. STOP is INT or
# TERM (the signal) or CLOSE (its window's close, sent by the CLOSER program,
# which waits for the window to appear). Every run must end in order within
# 10 s of its stop (wall time): exit 0, its shutdown line, and no ASSERT,
# VERIFY or FATAL line anywhere. STOPTABLE_REACH (seconds, default 120)
# bounds the wait for a moment.
set -u

name=$1
stop=$2
program=$3
root=$4
closer=$5
shift 5
bound=10
reach=${STOPTABLE_REACH:-120}
case $program in /*) ;; *) program=$(pwd)/$program ;; esac
case $closer in /*) ;; *) closer=$(pwd)/$closer ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/halden-stoptable.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# LABEL|LINE, in the order the load prints them; the first row's empty line
# is the program's first output (its start-up under way).
MOMENTS='start-up|
start-up complete|main: start-up complete
map announced|SinglePlayerLevel::SinglePlayerLevel loading map
demoB.str opened|Opening stream maps\demoB\demoB.str
demoB.str dispatched|Dispatching stream maps\demoB\demoB.str
player made|CreateEntity Player
soldier made|CreateEntity CombatNPC
shared streams loaded|2 shared streams loaded
music asked for|Calling ASYNCFILE_load
load complete|SinglePlayerLevel load complete'

# row N LABEL LINE WORD...: one run; its verdict goes to $work/N.verdict.
row() {
  n=$1
  label=$2
  line=$3
  shift 3
  dir=$work/$n
  mkdir "$dir" && cp -R "$root" "$dir/root" || { echo "FAILED: no copy of the root" > "$dir.verdict"; return; }
  (cd "$dir/root" && exec "$program" "$@") > "$dir/out" 2>&1 &
  pid=$!
  verdict() { echo "$1" > "$dir.verdict"; }

  # The moment: the line in the output (or any output for the empty line).
  waited=0
  while :; do
    if [ -z "$line" ]; then [ -s "$dir/out" ] && break; else grep -qF "$line" "$dir/out" && break; fi
    if ! kill -0 $pid 2>/dev/null; then
      wait $pid
      verdict "FAILED: ended (status $?) before the moment"
      return
    fi
    waited=$((waited + 1))
    if [ $waited -ge $((reach * 100)) ]; then
      kill -KILL $pid 2>/dev/null
      verdict "FAILED: the moment did not come within $reach s"
      return
    fi
    sleep 0.01
  done

  case $stop in
    INT | TERM) kill -s "$stop" $pid ;;
    CLOSE)
      if ! "$closer" $pid $bound 2>> "$dir/out"; then
        kill -KILL $pid 2>/dev/null
        verdict "FAILED: no window to close"
        return
      fi
      ;;
  esac
  tenths=0
  while kill -0 $pid 2>/dev/null; do
    if [ $tenths -ge $((bound * 10)) ]; then
      kill -KILL $pid 2>/dev/null
      wait $pid
      verdict "FAILED: still running $bound s after the stop"
      return
    fi
    tenths=$((tenths + 1))
    sleep 0.1
  done
  wait $pid
  status=$?
  if [ $status -ne 0 ]; then
    verdict "FAILED: exit status $status"
  elif ! grep -q '^main: shut down after' "$dir/out"; then
    verdict "FAILED: no orderly shutdown"
  elif grep -qE 'ASSERT|VERIFY|FATAL' "$dir/out"; then
    verdict "FAILED: $(grep -m 1 -E 'ASSERT|VERIFY|FATAL' "$dir/out")"
  else
    verdict "passed: ended $((tenths / 10)).$((tenths % 10)) s after the stop"
  fi
}

n=0
printf '%s\n' "$MOMENTS" > "$work/moments"
while IFS='|' read -r label line; do
  n=$((n + 1))
  row $n "$label" "$line" "$@" &
done < "$work/moments"
wait

failed=0
n=0
while IFS='|' read -r label line; do
  n=$((n + 1))
  said=$(cat "$work/$n.verdict" 2>/dev/null || echo "FAILED: no verdict")
  echo "stoptable: $name $stop at '$label': $said"
  case $said in
    passed*) ;;
    *)
      failed=1
      tail -n 15 "$work/$n/out"
      ;;
  esac
done < "$work/moments"
[ $failed -eq 0 ] || exit 1
echo "stoptable: $name passed"
