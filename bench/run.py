#!/usr/bin/env python3
"""Measures the program's merge and split against qpdf's (and poppler's) command lines.

Generates the workloads, runs every tool on the same files, alternating them, and prints
a table of medians: wall time, processor time (user + system), peak resident memory and
total output bytes, with the ratio ours / peer. Each workload runs on every core count of
--cores (taskset to the first N cores; "all" for no limit); a split also runs again into
the folder that holds its earlier page files. Beside them runs the floor (pdftool-floor,
bench/floor.cpp): the bytes of an unmeasured run of ours, written again with the program's
durability and nothing else, with the ratio ours / floor. --sweep runs ours alone on 1, 2, 4
and 8 split workers and 1 to 4 merge readers.
Usage: bench/run.py BUILD_DIR [--runs N] [--only NAME,...] [--cores 1,2,4] [--sweep]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT = 300
SLOW = 15  # seconds


def sh(*args):
    subprocess.run(args, check=True)


def measure(command, out_dir, again=False):
    """(seconds, peak KiB, output bytes, processor seconds) of one run, or None if it failed
    or timed out. `again`: the command runs once unmeasured first, and then again into the
    folder that holds what it wrote, once that is on the disk."""
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    if again and subprocess.run(command, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode not in (0, 3):
        sys.stderr.write(f"failed: {' '.join(command)}\n")
        return None
    # Every tool starts from a disk that holds all that came before: the files of the earlier
    # run on it (as they are seconds after a run, whether or not the tool flushed them) and
    # the removal of the folder's older files done. A tool that syncs would otherwise pay for
    # the writing and freeing left over from the run before, another tool's included.
    os.sync()
    start = time.perf_counter()
    # A session of its own, so that a tool that runs too long is stopped with all it started
    # and writes nothing more into the output folder.
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S"] + command,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    try:
        _, stderr = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        sys.stderr.write(f"timed out: {' '.join(command[:2])} ...\n")
        return None
    seconds = time.perf_counter() - start
    if proc.returncode not in (0, 3):
        sys.stderr.write(f"failed: {' '.join(command)}\n{stderr}\n")
        return None
    peak, user, system = stderr.strip().splitlines()[-1].split()
    size = sum(os.path.getsize(os.path.join(out_dir, f)) for f in os.listdir(out_dir))
    return seconds, int(peak), size, float(user) + float(system)


def on_cores(cores, command):
    """`command` on the first `cores` cores ("all": no limit)."""
    if cores == "all":
        return command
    return ["taskset", "-c", f"0-{int(cores) - 1}"] + command


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="")
    parser.add_argument("--work", default="")
    parser.add_argument("--cores", default="1,2,4")
    parser.add_argument("--sweep", action="store_true")
    args = parser.parse_args()
    core_counts = [x for x in args.cores.split(",") if x]
    bench = os.path.join(args.build, "bench", "pdftool-bench")
    gen = os.path.join(args.build, "bench", "pdftool-benchgen")
    floor = os.path.join(args.build, "bench", "pdftool-floor")
    work = args.work or tempfile.mkdtemp(prefix="pdftool-bench-")
    os.makedirs(work, exist_ok=True)
    w = lambda name: os.path.join(work, name)

    def make(name, *recipe):
        if not os.path.exists(w(name)):
            sh(gen, *recipe, w(name))
        return w(name)

    # Inputs are made when a workload that reads them runs.
    text = lambda: make("text2000.pdf", "text", "2000")
    text2 = lambda: make("text4000.pdf", "text", "4000")
    images = lambda: make("images300.pdf", "images", "300", "300")
    shared = lambda: make("shared200.pdf", "shared", "200", "50", "200")
    fields = lambda: make("fields2000.pdf", "fields", "2000")
    small = lambda: [make(f"small{i:03d}.pdf", "text", "20") for i in range(200)]
    # A folder of short documents of different lengths: 10 to 29 pages.
    mixed = lambda: [make(f"mixed{i:03d}.pdf", "text", str(10 + i * 7 % 20)) for i in range(120)]
    # More inputs than a program may hold open at once (1,024 on Linux).
    many = lambda: [make(f"many{i:04d}.pdf", "text", "2") for i in range(2000)]
    # Office exports with their structure tree, and the same pages without it.
    tagged = lambda pages, kind="tagged": make(f"{kind}{pages}.pdf", kind, str(pages))
    report = lambda: make("report40.pdf", "images", "40", "100")
    chapters = lambda: make("chapters2000.pdf", "chapters", "2000")
    scans = lambda: make("scans50.pdf", "scans", "50")
    font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    invoices = lambda: [make(f"invoice{i:02d}.pdf", "invoice", str(i), font) for i in range(1, 51)]

    out = w("out")
    AGAIN = " again"  # a tool's name with it: run again into the folder of its earlier files
    FLOOR = "floor"
    # The floor's input: the files of an unmeasured run of ours, packed into one file, made
    # for each workload before its runs (floor_of below).
    floor_pack = w("floor.pack")
    floors = os.access(floor, os.X_OK)
    floor_split = ({FLOOR: [floor, "split", floor_pack, out],
                    FLOOR + AGAIN: [floor, "split", floor_pack, out]} if floors else {})
    floor_merge = {FLOOR: [floor, "merge", floor_pack, out]} if floors else {}
    # qpdf's command line twice: Debian's (11.3), and 12.2 built from the source the program
    # is built with (scripts/qpdf.sh), where it is.
    qpdfs = {"qpdf": "qpdf"}
    built = os.path.join(os.environ.get("PDFTOOL_QPDF", ""), "bin", "qpdf")
    if os.environ.get("PDFTOOL_QPDF") and os.access(built, os.X_OK):
        qpdfs["qpdf 12"] = built
    split = lambda src: dict(
        {"ours": [bench, "split", src, out], "ours" + AGAIN: [bench, "split", src, out]},
        **floor_split,
        **{name + again: [q, "--split-pages", src, os.path.join(out, "page-%d.pdf")]
           for name, q in qpdfs.items() for again in ("", AGAIN)},
        pdfseparate=["pdfseparate", src, os.path.join(out, "page-%d.pdf")])
    # The split's other ways: ours with the way, against qpdf's split into groups of pages where
    # qpdf has the way.
    def split_way(src, way, qpdf_groups=None):
        tools = split(src)
        for name in ("ours", "ours" + AGAIN):
            tools[name] = [bench] + way + tools[name][1:]
        for name in list(tools):
            if name.startswith("qpdf"):
                if qpdf_groups:
                    tools[name] = [tools[name][0], f"--split-pages={qpdf_groups}"] + tools[name][2:]
                else:
                    del tools[name]
        tools.pop("pdfseparate", None)
        return tools
    inputs_of = {}  # merge workload -> its inputs, for output against the sum of inputs
    merge = lambda srcs: dict(
        {"ours": [bench, "merge", out] + srcs},
        **floor_merge,
        **{name: [q, "--empty", "--pages"] + srcs + ["--", os.path.join(out, "merged.pdf")]
           for name, q in qpdfs.items()},
        pdfunite=["pdfunite"] + srcs + [os.path.join(out, "merged.pdf")])
    # Merges of many small files, the most common merge, also against mupdf.
    small_merge = lambda srcs: dict(merge(srcs), mutool=["mutool", "merge", "-o",
                                                         os.path.join(out, "merged.pdf")] + srcs)
    ours_qpdf = lambda tools: {k: v for k, v in tools.items()
                               if k.startswith(("ours", FLOOR, "qpdf"))}
    workloads = [
        ("1 split 2000 text pages", lambda: split(text())),
        ("2 split 300 pages with own images", lambda: split(images())),
        ("3 split 200 pages sharing 50 images", lambda: split(shared())),
        ("4 merge 100 files of 20 pages", lambda: small_merge(small()[:100])),
        ("5 merge workloads 1+2+3", lambda: merge([text(), images(), shared()])),
        ("6a split 4000 text pages", lambda: split(text2())),
        ("6b merge 200 files of 20 pages", lambda: small_merge(small())),
        ("7 merge 2000 files of 2 pages", lambda: small_merge(many())),
        ("8 merge one file listed three times", lambda: merge([report()] * 3)),
        ("9 merge 50 invoices sharing logo and font", lambda: small_merge(invoices())),
        ("10a split 500 tagged pages", lambda: ours_qpdf(split(tagged(500)))),
        ("10b split 500 pages, untagged", lambda: ours_qpdf(split(tagged(500, "untagged")))),
        ("10c split 1000 tagged pages", lambda: ours_qpdf(split(tagged(1000)))),
        ("10d merge 500 tagged pages twice", lambda: ours_qpdf(merge([tagged(500)] * 2))),
        ("10e merge 500 pages twice, untagged",
         lambda: ours_qpdf(merge([tagged(500, "untagged")] * 2))),
        ("10f merge 1000 tagged pages twice", lambda: ours_qpdf(merge([tagged(1000)] * 2))),
        # One form field with a widget on each of 2000 pages, against the same pages without.
        ("11a split 2000 pages, one field on every page", lambda: split(fields())),
        ("11b merge 2000 pages, one field on every page", lambda: merge([fields()])),
        ("11c merge 2000 text pages", lambda: merge([text()])),
        ("12 merge 120 files of 10 to 29 pages", lambda: small_merge(mixed())),
        ("13 split 2000 text pages, every 10 pages",
         lambda: split_way(text(), ["--every", "10"], qpdf_groups=10)),
        ("14 split a 2000-page report at its chapters' bookmarks",
         lambda: split_way(chapters(), ["--bookmarks"])),
        ("15 split 300 pages with own images into files of 10 MB",
         lambda: split_way(images(), ["--max-mb", "10"])),
        # Blank pages found by the preview helper first, as the window does.
        ("16 split 50 scanned documents at their blank separator sheets",
         lambda: split_way(scans(), ["--blank"])),
    ]
    # Made on first use, like the workloads' inputs.
    inputs_of["8 merge one file listed three times"] = lambda: [report()] * 3
    inputs_of["9 merge 50 invoices sharing logo and font"] = invoices
    only = [x for x in args.only.split(",") if x]

    def floor_of(tools):
        """Packs the files of an unmeasured run of ours for the floor's runs; without them, the
        tools without the floor."""
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        if (subprocess.run(tools["ours"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL).returncode in (0, 3) and
                subprocess.run([floor, "pack", out, floor_pack]).returncode == 0):
            return tools
        sys.stderr.write(f"no floor: {' '.join(tools['ours'][:2])} ... did not run\n")
        return {k: v for k, v in tools.items() if not k.startswith(FLOOR)}

    results = {}
    runs_of = {}
    for base_name, recipe in workloads:
        if only and not any(base_name.startswith(o) for o in only):
            continue
        base_tools = recipe()
        if args.sweep:
            flag = "--workers" if " split " in f" {base_name} " else "--readers"
            counts = [1, 2, 4, 8] if flag == "--workers" else [1, 2, 3, 4]
            base_tools = {f"ours {flag[2:]} {n}": [bench, flag, str(n)] + base_tools["ours"][1:]
                          for n in counts}
        elif FLOOR in base_tools:
            base_tools = floor_of(base_tools)
        for cores in core_counts:
            name = base_name + ("" if cores == "all" else f", {cores} core" + "s" * (cores != "1"))
            tools = {tool: on_cores(cores, command) for tool, command in base_tools.items()}
            runs = {tool: [] for tool in tools}
            skip = set()
            for r in range(args.runs):
                order = list(tools) if r % 2 == 0 else list(reversed(tools))
                for tool in order:
                    if tool in skip:
                        continue
                    m = measure(tools[tool], out, again=tool.endswith(AGAIN))
                    if m is None:
                        skip.add(tool)
                        runs[tool] = []
                    else:
                        runs[tool].append(m)
                        if m[0] > SLOW and not tool.startswith("ours"):
                            skip.add(tool)  # a peer this slow is measured once
            runs_of[name] = runs
            results[name] = {
                tool: tuple(statistics.median(x[i] for x in ms) for i in range(4))
                for tool, ms in runs.items() if ms
            }
            print(f"done: {name}", file=sys.stderr)

    allocator = subprocess.run([bench, "allocator"], capture_output=True, text=True).stdout.strip()
    print(f"ours: the program's engine, allocator {allocator}\n")
    print(f"| workload | tool | time s | ours/peer | cpu s | ours/peer | peak MiB | ours/peer "
          f"| output MB | ours/peer |")
    print(f"|---|---|---|---|---|---|---|---|---|---|")
    for name, tools in results.items():
        ours = tools.get("ours") or next(iter(tools.values()))
        for tool, (t, m, b, cpu) in tools.items():
            if tool.startswith("ours"):
                cells = ["", "", "", ""]
            elif tool.endswith(AGAIN):  # against ours run again
                again = tools.get("ours" + AGAIN, ours)
                cells = [f"{again[0] / t:.2f}", f"{again[3] / cpu:.2f}" if cpu else "",
                         f"{again[1] / m:.2f}", f"{again[2] / b:.3f}"]
            else:
                cells = [f"{ours[0] / t:.2f}", f"{ours[3] / cpu:.2f}" if cpu else "",
                         f"{ours[1] / m:.2f}", f"{ours[2] / b:.3f}"]
            if tool.startswith(FLOOR):
                cells[2] = ""  # it holds all the output bytes at once: no peer in memory
            once = " (1 run)" if len(runs_of[name][tool]) == 1 and args.runs > 1 else ""
            print(f"| {name} | {tool}{once} | {t:.3f} | {cells[0]} | {cpu:.2f} | {cells[1]} "
                  f"| {m / 1024:.1f} | {cells[2]} | {b / 1e6:.2f} | {cells[3]} |")
    # A split run again into the folder that holds its earlier page files, side by side with
    # the first: the same pages, every one replacing an earlier file.
    for name, tools in results.items():
        for tool in ["ours", FLOOR] + list(qpdfs):
            if tool in tools and tool + AGAIN in tools:
                print(f"\nsplit again into the same folder / first split, {name}, {tool}: "
                      f"{tools[tool + AGAIN][0] / tools[tool][0]:.2f} x the time, "
                      f"{tools[tool + AGAIN][3] / max(tools[tool][3], 1e-9):.2f} x the "
                      f"processor time")
    suffixes = ["" if cores == "all" else f", {cores} core" + "s" * (cores != "1")
                for cores in core_counts]
    for suffix in suffixes:
        for name, srcs in inputs_of.items():
            if name + suffix not in results:
                continue
            total = sum(os.path.getsize(f) for f in srcs())
            print(f"\n{name}{suffix}: inputs {total / 1e6:.2f} MB in all; output / inputs: " +
                  ", ".join(f"{tool} {b / total:.3f}"
                            for tool, (t, m, b, cpu) in results[name + suffix].items()))
        ours = lambda name: results.get(name + suffix, {}).get("ours", (None,))[0]
        for label, a, b in [
            ("growth, split 2000 -> 4000 pages", "6a split 4000 text pages",
             "1 split 2000 text pages"),
            ("cost of the field: 11a / 1", "11a split 2000 pages, one field on every page",
             "1 split 2000 text pages"),
            ("cost of the field: 11b / 11c", "11b merge 2000 pages, one field on every page",
             "11c merge 2000 text pages"),
            ("growth, merge 100 -> 200 files", "6b merge 200 files of 20 pages",
             "4 merge 100 files of 20 pages"),
            ("structure, split 500 pages: tagged / untagged", "10a split 500 tagged pages",
             "10b split 500 pages, untagged"),
            ("structure, merge 500 pages twice: tagged / untagged",
             "10d merge 500 tagged pages twice", "10e merge 500 pages twice, untagged"),
            ("growth, split 500 -> 1000 tagged pages", "10c split 1000 tagged pages",
             "10a split 500 tagged pages"),
            ("growth, merge 500 -> 1000 tagged pages twice", "10f merge 1000 tagged pages twice",
             "10d merge 500 tagged pages twice"),
        ]:
            if ours(a) and ours(b):
                print(f"{label}{suffix}: {ours(a) / ours(b):.2f} x the time")

if __name__ == "__main__":
    main()
