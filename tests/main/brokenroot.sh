#!/bin/sh
# brokenroot.sh CASE PROGRAM ROOT EXPECTED [WORD...]: the program runs
# headless with the WORDs (and a frame limit it must not reach) in a copy of
# ROOT damaged as CASE says, and must say once a line that starts with
# "main: EXPECTED", exit 3 and shut down in order before the limit.
set -u
case=$1
program=$2
root=$3
expected=$4
shift 4
limit_frames=3000
dir=$(mktemp -d "${TMPDIR:-/tmp}/halden-broken.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cp -R "$root" "$dir/root" || exit 1
cd "$dir/root" || exit 1
stream=maps/demoA/demoA.str
# Bytes that look random and are the same every run.
garbage() { seq 1 20000 | gzip -nc | head -c "$1"; }
# A file cut 100 bytes short of its end.
cut() { head -c $(($(wc -c < "$1") - 100)) "$1" > "$dir/t" && mv "$dir/t" "$1"; }
case $case in
  StreamTruncated) head -c 3000 $stream > "$dir/t" && mv "$dir/t" $stream ;;
  StreamMissing) rm $stream ;;
  StreamEmpty) : > $stream ;;
  FolderMissing) rm -rf maps/demoA ;;
  ArchiveEmpty) : > HALDEN.ZPK ;;
  ArchiveTruncated) head -c 5000 HALDEN.ZPK > "$dir/t" && mv "$dir/t" HALDEN.ZPK ;;
  ArchiveGarbage) yes 'not an archive' | head -c 100000 > HALDEN.ZPK ;;
  FrontEndTruncated) cut frontend/frontend.str ;;
  FrontEndEmpty) : > frontend/frontend.str ;;
  FrontEndRandom) garbage 40000 > frontend/frontend.str ;;
  FrontEndMissing) rm frontend/frontend.str ;;
  FolderTruncated) cut frontend/GlobalFolder.str ;;
  FolderEmpty) : > frontend/GlobalFolder.str ;;
  FolderRandom) garbage 40000 > frontend/GlobalFolder.str ;;
  FrontEndFolderMissing) rm frontend/GlobalFolder.str ;;
  FlowEmpty) : > flow/flow.flo ;;
  FlowRandom) garbage 3000 > flow/flow.flo ;;
  FlowMissing) rm flow/flow.flo ;;
  *) echo "brokenroot: unknown case $case"; exit 1 ;;
esac
timeout -k 5 120 "$program" -headless "$@" -frames $limit_frames >"$dir/out" 2>&1
status=$?
fail() {
  echo "brokenroot: $case FAILED: $1"
  tail -n 20 "$dir/out"
  exit 1
}
[ "$status" -eq 3 ] || fail "exit status $status, not 3"
said=$(WANT="main: $expected" awk 'index($0, ENVIRON["WANT"]) == 1 { print; exit }' "$dir/out")
[ -n "$said" ] || fail "no line that starts 'main: $expected'"
[ "$(grep -cF "main: $expected" "$dir/out")" -eq 1 ] || fail "said more than once: $expected"
grep -q "^main: shut down after" "$dir/out" || fail "no orderly shutdown"
grep -q "^main: shut down after $limit_frames frames" "$dir/out" && fail "ran to the frame limit"
echo "brokenroot: $case passed: $said"
