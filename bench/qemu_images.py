#!/usr/bin/env python3
"""Times zaruz on a qcow2 image beside the raw image it was converted from, and
beside qemu-io on the same qcow2, and prints one table of figures (never a
verdict in the exit status):

  qemu_images.py --zaruz PATH --demo DIR [--runs N]

DIR holds dos.img (a raw 2 GiB disk with VZ\\VZ.EXE on its FAT32 partition) and
dos.qcow2 (the same disk), which bench/run.sh makes. A measurement that fails
shows "-" and its cause under the table; the others go on.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLUMNS = 25, 80
MENU_ROW_7 = b"(a) - Report hard disk drive letters"
# As in zaruz_bench: done when nothing came for this long, well above the
# program's own 30 ms wait for a lone ESC.
QUIET = 0.1
LIMIT = 20.0
ESC = b"\x1b"
MIB = 1024 * 1024

# Measurements that failed, and what made figures suspect, shown under the table.
failures = []
faults = []


class Failed(Exception):
    pass


def environment(term=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    if term:
        env["TERM"] = term
    return env


def last_line(text):
    lines = [line for line in text.decode(errors="replace").splitlines() if line.strip()]
    return lines[-1] if lines else "(nothing on standard error)"


def how_it_ended(status):
    if os.WIFSIGNALED(status):
        return f"ended by signal {os.WTERMSIG(status)}"
    return f"status {os.WEXITSTATUS(status)}"


def how_it_returned(returncode):
    return f"ended by signal {-returncode}" if returncode < 0 else f"status {returncode}"


def first_frame_ms(zaruz, directory, target):
    """Starts `zaruz TARGET` in an 80 x 25 pty, as the pty harness of zaruz_bench
    does, and gives the time from the fork to the last byte of the first frame:
    the menu shown, then nothing for QUIET. Leaves with ESC."""
    master, slave = pty.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    errors_read, errors_write = os.pipe()
    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            # Python ignores these; the program must get them as a shell gives them.
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            os.dup2(slave, 0)
            os.dup2(slave, 1)
            os.dup2(errors_write, 2)
            os.chdir(directory)
            os.execve(zaruz, [zaruz, target], environment("xterm-256color"))
        finally:
            os._exit(127)
    os.close(slave)
    os.close(errors_write)
    output, errors = b"", b""
    last_output = started
    exited = None

    def pump(wait):
        nonlocal output, errors, last_output
        ready, _, _ = select.select([master, errors_read], [], [], wait)
        got = False
        if master in ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                chunk = b""
            if chunk:
                output += chunk
                last_output = time.monotonic()
                got = True
        if errors_read in ready:
            errors += os.read(errors_read, 65536)
        return got

    def reap(block=False):
        nonlocal exited
        if exited is None:
            done, status = os.waitpid(pid, 0 if block else os.WNOHANG)
            if done:
                exited = status
        return exited

    try:
        deadline = started + LIMIT
        while MENU_ROW_7 not in output:
            if time.monotonic() > deadline:
                raise Failed("the menu did not show within %d s" % LIMIT)
            if not pump(0.01) and reap() is not None:
                while pump(0.05):
                    pass
                raise Failed(f"{how_it_ended(exited)}: {last_line(errors)}")
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < QUIET:
            if pump(0.01):
                quiet_since = time.monotonic()
        frame = (last_output - started) * 1000
        for _ in range(4):
            if reap() is not None:
                break
            os.write(master, ESC)
            leave_by = time.monotonic() + 0.3
            while time.monotonic() < leave_by and reap() is None:
                pump(0.01)
        if reap() is None:
            raise Failed("ESC did not end the menu")
        if not os.WIFEXITED(exited) or os.WEXITSTATUS(exited) != 0:
            raise Failed(f"after ESC, {how_it_ended(exited)}: {last_line(errors)}")
        return frame
    finally:
        if reap() is None:
            os.kill(pid, signal.SIGKILL)
            reap(block=True)
        os.close(master)
        os.close(errors_read)


def run_ms(command, directory):
    started = time.monotonic()
    done = subprocess.run(command, cwd=directory, env=environment(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = (time.monotonic() - started) * 1000
    if done.returncode != 0:
        raise Failed(f"{how_it_returned(done.returncode)}: {last_line(done.stderr)}")
    return elapsed


def show(zaruz, directory, target):
    done = subprocess.run([zaruz, "--show", target], cwd=directory, env=environment(),
                          stdin=subprocess.DEVNULL, capture_output=True)
    return done.stdout.decode(errors="replace") if done.returncode == 0 else None


READ = re.compile(r"^(?:read|readv|recvfrom|recvmsg)\(\d+<UNIX-STREAM:.*\)\s+=\s+(\d+)$")
CLONE = re.compile(r"^(clone3?|fork|vfork)\((.*)\)\s+=\s+(\d+)$")
EXECVE = re.compile(r"^execve\(\"([^\"]*)\"")


def nbd_bytes(zaruz, directory, target):
    """The bytes that `zaruz --show TARGET` reads from Unix stream sockets, which is
    what comes to it through NBD: strace follows every thread and child, each into
    a file of its own, and only the threads of zaruz's own process count, so the
    qemu-nbd that it starts (a child process, and that child's threads) do not."""
    traces = tempfile.mkdtemp(prefix="zaruz-nbd-trace.")
    try:
        done = subprocess.run(
            ["strace", "-ff", "-qq", "-yy", "-s", "0", "-o", os.path.join(traces, "t"),
             "-e", "trace=execve,clone,clone3,fork,vfork,read,readv,recvfrom,recvmsg",
             zaruz, "--show", target],
            cwd=directory, env=environment(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise Failed(f"{how_it_returned(done.returncode)}: {last_line(done.stderr)}")
        lines = {}
        for name in os.listdir(traces):
            with open(os.path.join(traces, name), errors="replace") as trace:
                lines[int(name.rsplit(".", 1)[1])] = trace.read().splitlines()
        # Each thread's process: a clone with CLONE_THREAD stays in its parent's.
        parents, threads = {}, set()
        for tid, calls in lines.items():
            for call in calls:
                clone = CLONE.match(call)
                if clone:
                    child = int(clone.group(3))
                    parents[child] = tid
                    if "CLONE_THREAD" in clone.group(2):
                        threads.add(child)
        roots = [tid for tid in lines if tid not in parents]
        ours = [tid for tid in roots
                if any(EXECVE.match(call) and EXECVE.match(call).group(1) == zaruz for call in lines[tid])]
        if len(ours) != 1:
            raise Failed("the trace does not show zaruz's own process")

        def process_of(tid):
            while tid in threads:
                tid = parents[tid]
            return tid

        total = 0
        for tid, calls in lines.items():
            if process_of(tid) != ours[0]:
                continue
            for call in calls:
                read = READ.match(call)
                if read:
                    total += int(read.group(1))
        return total
    finally:
        shutil.rmtree(traces, ignore_errors=True)


class Figure:
    def __init__(self, label, unit, short=""):
        self.label, self.unit, self.short, self.samples, self.failure = label, unit, short, [], None

    def measure(self, take):
        if self.failure is not None:
            return
        try:
            self.samples.append(take())
        except (Failed, OSError) as failure:
            self.failure = str(failure)
            failures.append(f"{self.label}: {failure}")

    def median(self):
        return statistics.median(self.samples) if self.samples and self.failure is None else None


def number(value):
    if value is None:
        return "-"
    return str(int(value)) if value == int(value) else "%.2f" % value


def ratio(over, under):
    if over is None or under is None or under == 0:
        return None
    return over / under


def verdict(figure, limit):
    if figure is None:
        return "-"
    return "yes" if figure <= limit else "NO"


def print_table(rows):
    header = ["measurement", "unit", "median", "min", "max", "beside", "ratio", "goal", "met"]
    lines = [header] + rows
    widths = [max(len(line[i]) for line in lines) for i in range(len(header))]
    left = {0, 1, 5, 7, 8}

    def show_line(line):
        cells = [cell.ljust(widths[i]) if i in left else cell.rjust(widths[i]) for i, cell in enumerate(line)]
        print("| " + " | ".join(cells) + " |")

    show_line(header)
    print("|" + "|".join("-" * (width + 2) for width in widths) + "|")
    for line in rows:
        show_line(line)


def row(figure, beside=None, goal="", limit=None):
    measured = figure.median() is not None
    rate = ratio(figure.median(), beside.median() if beside else None)
    return [figure.label, figure.unit, number(figure.median()),
            number(min(figure.samples)) if measured else "", number(max(figure.samples)) if measured else "",
            f"{beside.short}: {number(beside.median())}" if beside else "",
            number(rate) if beside else "", goal,
            verdict(rate if beside else figure.median(), limit) if limit is not None else ""]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zaruz", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--runs", type=int, default=10)
    arguments = parser.parse_args()
    zaruz = os.path.abspath(arguments.zaruz)
    demo = os.path.abspath(arguments.demo)
    runs = max(1, arguments.runs)

    frame_raw = Figure("zaruz dos.img: first frame, time from start", "ms", "raw")
    frame_qcow2 = Figure("zaruz dos.qcow2: first frame, time from start", "ms")
    qemu_io = Figure("qemu-io -r -f qcow2 -c 'read 0 512' dos.qcow2", "ms", "qemu-io")
    show_raw = Figure("zaruz --show dos.img", "ms")
    show_qcow2 = Figure("zaruz --show dos.qcow2", "ms")
    save_raw = Figure("zaruz --set novice-menu=no|yes dos.img (a save)", "ms", "raw")
    save_qcow2 = Figure("zaruz --set novice-menu=no|yes dos.qcow2 (a save)", "ms")
    nbd = Figure("zaruz --show dos.qcow2: bytes read through NBD", "B")

    print(f"measuring the qcow2 image: {runs} rounds", file=sys.stderr)
    # Round by round, so that a change in the machine's load falls on all alike.
    for run in range(runs):
        frame_raw.measure(lambda: first_frame_ms(zaruz, demo, "dos.img"))
        frame_qcow2.measure(lambda: first_frame_ms(zaruz, demo, "dos.qcow2"))
        qemu_io.measure(lambda: run_ms(["qemu-io", "-r", "-f", "qcow2", "-c", "read 0 512", "dos.qcow2"], demo))
        show_raw.measure(lambda: run_ms([zaruz, "--show", "dos.img"], demo))
        show_qcow2.measure(lambda: run_ms([zaruz, "--show", "dos.qcow2"], demo))
        # Each save changes the record, so that each one writes.
        value = "no" if run % 2 == 0 else "yes"
        save_raw.measure(lambda: run_ms([zaruz, "--set", f"novice-menu={value}", "dos.img"], demo))
        save_qcow2.measure(lambda: run_ms([zaruz, "--set", f"novice-menu={value}", "dos.qcow2"], demo))
    for figure, target in ((save_raw, "dos.img"), (save_qcow2, "dos.qcow2")):
        if figure.median() is None:
            continue
        shown = show(zaruz, demo, target)
        if shown is None or f"novice-menu={value}\n" not in shown:
            faults.append(f"after the saves, --show {target} does not give novice-menu={value}")
    nbd.measure(lambda: nbd_bytes(zaruz, demo, "dos.qcow2"))

    print("\nzaruz on a 2 GiB qcow2 image (FAT32, 10000 files in 200 folders and VZ\\VZ.EXE), beside the raw "
          f"image it was converted from and qemu-io on the same qcow2; {runs} runs of each; median, min, max; "
          "times from start to exit unless said\n")
    print_table([
        row(frame_raw),
        row(frame_qcow2, frame_raw),
        row(qemu_io),
        row(show_raw),
        row(show_qcow2, qemu_io, "<= 2.5 x qemu-io's", 2.5),
        row(nbd, None, "< 1 MiB", MIB - 1),
        row(save_raw),
        row(save_qcow2, save_raw, "<= 3 x the raw image's", 3),
    ])
    print("\nbytes read through NBD: what zaruz's own process reads from Unix stream sockets under strace "
          "(read, readv, recvfrom, recvmsg), protocol and data alike; qemu-nbd's reads of the image are not in it.")
    for failure in failures:
        print(f"failed: {failure}")
    for fault in faults:
        print(f"FAULT while measuring: {fault}")


if __name__ == "__main__":
    main()
