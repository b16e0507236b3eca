"""What bench/run and bench/compare measure with: the program's process
tree, its CPU time and memory, and the time of later copies. A module that
both scripts import (their folder is on the path when they run)."""
import os
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The hand-over socket's name: the demo service's loopback address gives
# this identifier (README, "The service address").
SOCKET_NAME = "local.tovrelunka.demo.sock"


def stat_fields(path):
    """A /proc stat file's (name, fields after the name), or None when the
    process or thread is gone. Field 0 is the state."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    return text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()


def proc_stat(pid):
    """(state, ppid, session) of a process, or None when it is gone."""
    stat = stat_fields("/proc/%d/stat" % pid)
    if stat is None:
        return None
    fields = stat[1]
    return fields[0], int(fields[1]), int(fields[3])


def process_tree(root):
    """The live processes of the tree under `root`: its descendants and
    everything in its session (helpers that detach from their parent stay in
    the session)."""
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = proc_stat(int(name))
            if s and s[0] != "Z":
                stats[int(name)] = s
    tree = {pid for pid, s in stats.items() if s[2] == root}
    if root in stats:
        tree.add(root)
    grew = True
    while grew:
        grew = False
        for pid, s in stats.items():
            if pid not in tree and s[1] in tree:
                tree.add(pid)
                grew = True
    return tree


def memory_kib(pids):
    """The tree's PSS and USS (private pages only) in KiB. PSS shares a
    library's pages among every process that maps it, so other programs
    using the same libraries lower it; USS does not depend on them."""
    pss = uss = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        uss += int(line.split()[1])
        except OSError:
            pass  # gone in the meantime
    return pss, uss


def cpu_ms(pids):
    """CPU time (user + system) of `pids` and of their ended, reaped
    children, in ms."""
    ticks = 0
    for pid in pids:
        stat = stat_fields("/proc/%d/stat" % pid)
        if stat is not None:
            ticks += sum(int(x) for x in stat[1][11:15])  # utime stime cutime cstime
    return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")


def thread_cpu_ms(pids):
    """CPU time (user + system) of each thread of `pids` in ms, keyed by the
    process's kind (its --type switch, or its name) and the thread's name,
    summed over threads of one key; for finding where start-up time goes
    (BENCH_THREADS=1). Ended processes count under "reaped children"."""
    totals = {}
    ms = 1000.0 / os.sysconf("SC_CLK_TCK")

    def add(key, ticks):
        totals[key] = totals.get(key, 0) + ticks * ms

    for pid in pids:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                # A forked engine process may have rewritten its command
                # line into one string.
                argv = f.read().decode(errors="replace").replace("\0", " ").split()
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        if not argv:  # ended meanwhile
            continue
        kind = next((a[7:] for a in argv if a.startswith("--type=")), os.path.basename(argv[0]))
        stat = stat_fields("/proc/%d/stat" % pid)
        reaped = sum(int(x) for x in stat[1][13:15]) if stat is not None else 0  # cutime cstime
        if reaped:
            add(kind + "/reaped children", reaped)
        for tid in tids:
            stat = stat_fields("/proc/%d/task/%s/stat" % (pid, tid))
            if stat is not None:
                add(kind + "/" + stat[0], sum(int(x) for x in stat[1][11:13]))
    return totals


def later_copy_ms(tools, socket, program, runs, env):
    """Median exec-to-exit, in ms, of `runs` launches of `program` (a list:
    the path and its arguments) as a later copy of the copy serving
    `socket`, and of as many plain connects to that socket, alternating
    (bench-tools/exec_timer): (later copy, connect)."""
    timer = subprocess.run([os.path.join(tools, "exec_timer"), str(runs),
                            os.path.join(tools, "connect_floor"), socket, "---", *program],
                           env=env, stdout=subprocess.PIPE, text=True)
    if timer.returncode != 0:
        raise RuntimeError("the later-copy timer failed (status %d)" % timer.returncode)
    medians = [float(line.split()[2]) / 1000 for line in timer.stdout.splitlines() if "median" in line]
    return medians[1], medians[0]


def tree_pss_kib(pids):
    """The PSS of `pids` together with every resident page split among the
    processes of `pids` that map it, not among every process on the machine:
    each page counts once, whoever else maps it. In KiB; None when the page
    frame numbers cannot be read."""
    import numpy
    frames = []
    page = os.sysconf("SC_PAGE_SIZE")
    for pid in pids:
        ranges = []
        try:
            with open("/proc/%d/smaps" % pid) as f:
                start = end = None
                for line in f:
                    if line[0] in "0123456789abcdef" and "-" in line.split(" ", 1)[0]:
                        a, b = line.split(" ", 1)[0].split("-")
                        start, end = int(a, 16), int(b, 16)
                    elif line.startswith("Rss:") and int(line.split()[1]) > 0:
                        ranges.append((start, end))
            own = []
            with open("/proc/%d/pagemap" % pid, "rb") as f:
                for start, end in ranges:
                    f.seek(start // page * 8)
                    entries = numpy.frombuffer(f.read((end - start) // page * 8), dtype=numpy.uint64)
                    present = entries[(entries >> numpy.uint64(63)) & numpy.uint64(1) == 1]
                    own.append(present & numpy.uint64((1 << 55) - 1))
        except OSError:
            continue  # gone in the meantime
        if own:
            frames.append(numpy.unique(numpy.concatenate(own)))
    if not frames:
        return None
    every = numpy.concatenate(frames)
    if not every.any():
        return None  # frame numbers hidden (no CAP_SYS_ADMIN)
    return len(numpy.unique(every)) * page / 1024


def wait_tree_gone(popen, pids, timeout=30.0):
    """Time at which the root has ended and none of `pids` lives (zombies
    count as gone), or None on timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        popen.poll()
        alive = [p for p in pids if p != popen.pid and (proc_stat(p) or ("Z",))[0] != "Z"]
        if popen.returncode is not None and not alive:
            return time.time()
        time.sleep(0.005)
    return None
