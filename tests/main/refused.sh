#!/bin/sh
# refused.sh PROGRAM EXPECTED [WORD...]: the program, launched headless with
# the WORDs in an empty directory, refuses them before anything starts: it
# exits 2 within 20 s, prints the line "main: EXPECTED" and no start-up line.
set -u
program=$1
expected=$2
shift 2
dir=$(mktemp -d "${TMPDIR:-/tmp}/halden-refused.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && exec timeout -k 5 20 "$program" -headless "$@") >"$dir/out" 2>&1
status=$?
fail() {
  echo "refused: FAILED: $1"
  tail -n 20 "$dir/out"
  exit 1
}
[ "$status" -eq 2 ] || fail "exit status $status, not 2"
grep -qxF -- "main: $expected" "$dir/out" || fail "no line 'main: $expected'"
grep -q "start-up" "$dir/out" && fail "something started"
echo "refused: passed"
