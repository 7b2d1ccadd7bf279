#!/usr/bin/env python3
"""The benchmark table and its check, over a comparisons file.

  benchtable.py table BIN COMPARISONS RESULTS [FILTER]
      runs every benchmark program in BIN (or those FILTER names) with five
      repetitions and prints the comparisons as one table: case, our median,
      the peer's, their ratio, the aim and whether it is met; the table also
      goes to RESULTS/../bench.csv, each program's JSON and output to RESULTS.
      Exits non-zero when a program fails or reports an error, not when an
      aim is missed.
  benchtable.py check BIN COMPARISONS
      runs nothing: fails when COMPARISONS names a program that BIN does not
      hold, or a benchmark that its program does not list, so that no row of
      the table can only ever show "missing".
"""
import csv, json, os, re, subprocess, sys, time

if len(sys.argv) < 4 or sys.argv[1] not in ("table", "check"):
    sys.exit(__doc__)
MODE, BIN, COMPARISONS = sys.argv[1:4]
if MODE == "table":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    RESULTS = sys.argv[4]
    FILTER = sys.argv[5] if len(sys.argv) > 5 else ""
    CSV = os.path.join(os.path.dirname(RESULTS.rstrip("/")), "bench.csv")
REPETITIONS = 5

def fail(message):
    print("bench: " + message, file=sys.stderr)
    sys.exit(2)

def squeeze(name):
    # Names are written in the comparisons without their spaces.
    return "".join(name.split())

# program case ours peer aim [measure]
comparisons = []
with open(COMPARISONS) as f:
    for number, line in enumerate(f, 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        where = "%s:%d: " % (COMPARISONS, number)
        if len(fields) not in (5, 6):
            fail(where + "wants 'program case ours peer aim [measure]'")
        program, case, ours, peer, aim = fields[:5]
        measure = fields[5] if len(fields) == 6 else "real"
        if measure not in ("real", "cpu") and not measure.startswith("counter:"):
            fail(where + "measure '%s' is not real, cpu or counter:NAME" % measure)
        kind = None
        if aim == "-":
            kind = "none"
        elif re.fullmatch(r"\d+(\.\d+)?x", aim):
            kind = "ratio"
            if peer == "-":
                fail(where + "a ratio aim needs a peer")
        elif re.fullmatch(r"\d+(\.\d+)?(ns|us|ms|s)", aim):
            kind = "time"
            if measure.startswith("counter:"):
                fail(where + "a time aim needs a time measure")
        elif re.fullmatch(r"\d+(\.\d+)?", aim):
            kind = "number"
            if not measure.startswith("counter:"):
                fail(where + "a plain number aim needs a counter measure")
        else:
            fail(where + "aim '%s' is not N.Nx, a time like 50us, a number or -" % aim)
        comparisons.append(dict(program=program, case=case, ours=ours, peer=peer,
                                aim=aim, kind=kind, measure=measure))

programs = sorted(p for p in os.listdir(BIN)
                  if p.startswith("bench_") and os.access(os.path.join(BIN, p), os.X_OK))
for c in comparisons:
    if c["program"] not in programs:
        fail("%s names %s, which %s does not hold" % (COMPARISONS, c["program"], BIN))

def listed(program):
    """The benchmarks a program runs, as it names them."""
    out = subprocess.run([os.path.join(BIN, program), "--benchmark_list_tests"],
                         capture_output=True, text=True)
    if out.returncode != 0:
        fail("%s --benchmark_list_tests exited with %d" % (program, out.returncode))
    return [n for n in out.stdout.split("\n") if n]

if MODE == "check":
    names = {}
    missing = []
    for c in comparisons:
        if c["program"] not in names:
            names[c["program"]] = {squeeze(n) for n in listed(c["program"])}
        for name in (c["ours"], c["peer"]):
            if name != "-" and squeeze(name) not in names[c["program"]]:
                missing.append("%s: %s %s: no benchmark %s" % (COMPARISONS, c["program"], c["case"], name))
    seen = set()
    for c in comparisons:
        key = (c["program"], c["case"])
        if key in seen:
            missing.append("%s: %s %s stands twice" % (COMPARISONS, c["program"], c["case"]))
        seen.add(key)
    for line in missing:
        print("bench: " + line, file=sys.stderr)
    if missing:
        sys.exit(1)
    print("bench: %s: %d comparisons over %d programs, every benchmark listed"
          % (COMPARISONS, len(comparisons), len(names)))
    sys.exit(0)

# What to run: every program, or those the filter names (whole), or the
# benchmarks of the cases it names.
if FILTER:
    chosen = [c for c in comparisons if FILTER in c["program"] or FILTER in c["case"]]
    whole = {p for p in programs if FILTER in p}
    wanted = {}
    for c in chosen:
        if c["program"] not in whole:
            wanted.setdefault(c["program"], set()).update(n for n in (c["ours"], c["peer"]) if n != "-")
    runs = [(p, None) for p in sorted(whole)] + [(p, wanted[p]) for p in sorted(wanted)]
    comparisons = chosen
    if not runs:
        fail("no program or case holds '%s'" % FILTER)
else:
    runs = [(p, None) for p in programs]

def regex_escape(name):
    return re.sub(r"([.^$|()\[\]{}*+?\\])", r"\\\1", name)

os.makedirs(RESULTS, exist_ok=True)
medians = {}   # (program, squeezed name) -> the median entry
failed = []
started = time.time()
for index, (program, names) in enumerate(runs, 1):
    path = os.path.join(BIN, program)
    command = [path, "--benchmark_repetitions=%d" % REPETITIONS,
               "--benchmark_report_aggregates_only=true",
               "--benchmark_out=%s/%s.json" % (RESULTS, program), "--benchmark_out_format=json"]
    if names is not None:
        exact = [n for n in listed(program) if squeeze(n) in {squeeze(w) for w in names}]
        command.append("--benchmark_filter=^(%s)$" % "|".join(regex_escape(n) for n in exact))
    print("bench: [%d/%d] %s (%.0f s so far)" % (index, len(runs), program, time.time() - started),
          file=sys.stderr, flush=True)
    with open("%s/%s.log" % (RESULTS, program), "w") as log:
        code = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT).returncode
    if code != 0:
        failed.append("%s exited with %d (see %s/%s.log)" % (program, code, RESULTS, program))
        continue
    with open("%s/%s.json" % (RESULTS, program)) as f:
        for entry in json.load(f)["benchmarks"]:
            if entry.get("error_occurred"):
                failed.append("%s: %s: %s" % (program, entry["name"], entry.get("error_message", "")))
                medians.setdefault((program, squeeze(entry.get("run_name", entry["name"]))), entry)
            elif entry.get("aggregate_name") == "median":
                medians[(program, squeeze(entry["run_name"]))] = entry

SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

def value(program, name, measure):
    """The median of the measure (nanoseconds for times), or a reason there is none."""
    entry = medians.get((program, squeeze(name)))
    if entry is None:
        return None, "missing"
    if entry.get("error_occurred"):
        return None, "error"
    if measure.startswith("counter:"):
        counter = measure[len("counter:"):]
        if counter not in entry:
            return None, "no " + counter
        return float(entry[counter]), None
    return float(entry["real_time" if measure == "real" else "cpu_time"]) * SCALE[entry["time_unit"]], None

def shown(number, measure):
    if measure.startswith("counter:"):
        return "%.4g" % number
    for unit in ("s", "ms", "us"):
        if number >= SCALE[unit]:
            return "%.3g %s" % (number / SCALE[unit], unit)
    return "%.3g ns" % number

rows = []
met_count = missed_count = 0
for c in comparisons:
    ours, why_ours = value(c["program"], c["ours"], c["measure"])
    peer, why_peer = (None, None) if c["peer"] == "-" else value(c["program"], c["peer"], c["measure"])
    ratio = ours / peer if ours is not None and peer else None
    met = "-"
    if c["kind"] == "ratio" and ratio is not None:
        met = "yes" if ratio <= float(c["aim"][:-1]) else "no"
    elif c["kind"] == "time" and ours is not None:
        limit = re.fullmatch(r"([\d.]+)(\w+)", c["aim"])
        met = "yes" if ours <= float(limit.group(1)) * SCALE[limit.group(2)] else "no"
    elif c["kind"] == "number" and ours is not None:
        met = "yes" if ours <= float(c["aim"]) else "no"
    elif c["kind"] != "none":
        met = "?"
    met_count += met == "yes"
    missed_count += met == "no"
    rows.append(dict(c, ours_value=ours, peer_value=peer, ratio=ratio, met=met,
                     ours_text=shown(ours, c["measure"]) if ours is not None else why_ours,
                     peer_text="-" if c["peer"] == "-" else (shown(peer, c["measure"]) if peer is not None else why_peer),
                     ratio_text="%.2fx" % ratio if ratio is not None else "-"))

header = ["program", "case", "ours", "peer", "ratio", "aim", "met", "measure"]
table = [header] + [[r["program"], r["case"], r["ours_text"], r["peer_text"], r["ratio_text"],
                     r["aim"], r["met"], r["measure"]] for r in rows]
widths = [max(len(line[i]) for line in table) for i in range(len(header))]
for line in table:
    print("  ".join(text.ljust(width) for text, width in zip(line, widths)).rstrip())

with open(CSV, "w", newline="") as f:
    out = csv.writer(f)
    out.writerow(["program", "case", "ours", "peer", "measure", "unit", "ours_median", "peer_median",
                  "ratio", "aim", "met"])
    for r in rows:
        out.writerow([r["program"], r["case"], r["ours"], r["peer"], r["measure"],
                      "count" if r["measure"].startswith("counter:") else "ns",
                      "" if r["ours_value"] is None else "%.6g" % r["ours_value"],
                      "" if r["peer_value"] is None else "%.6g" % r["peer_value"],
                      "" if r["ratio"] is None else "%.4f" % r["ratio"], r["aim"], r["met"]])

print("bench: %d aims met, %d missed; medians of %d repetitions in %.0f s; table in %s"
      % (met_count, missed_count, REPETITIONS, time.time() - started, CSV))
for line in failed:
    print("bench: FAILED " + line, file=sys.stderr)
sys.exit(1 if failed else 0)
