#!/usr/bin/env python3
"""progress-steadiness.py BUILD_DIR [SECONDS]

Runs quorlin-host render on a pseudo-terminal, as a user at a terminal sees it,
and records when each state of its progress bar is drawn: the share it shows
against the share of the run's time gone by then, for the renders a podcaster
makes (one file with every pass into MP3 and into FLAC, and a batch of 8 with
-j 2), and the two-talker conversation, held out from the fitting of the bar's
weights, into MP3. Prints, for each, the run's time, when 100% was first shown, the largest
gap between the share shown and the share of time, and how far the estimates
of the time left were from the time that was left: all of them, and those made
once a tenth and a quarter of the run had gone by. SECONDS is the
length of the recording (default 600, ten minutes of the demo talkers).
"""
import os, pty, re, select, shutil, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else sys.exit(__doc__))
seconds = sys.argv[2] if len(sys.argv) > 2 else "600"
host = os.path.join(build, "host", "quorlin-host")
maker = os.path.join(build, "host", "quorlin-demo-recording")
bundle = next(os.path.join(d, n) for d, ns, _ in os.walk(build) for n in ns if n == "Quorlin.vst3" and "VST3" in d)
work = tempfile.mkdtemp()
bar = re.compile(rb"\]\s+(\d+)%  (\d+):(\d\d)(?:, about (\d+):(\d\d) left)?")


def run(args):
    """The command's bar states: (seconds since start, percent shown, estimate left or None)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(host, [host] + args, dict(os.environ, HOME=work))
    started, states, pending = time.monotonic(), [], b""
    while True:
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        now = time.monotonic() - started
        pending += data
        for m in bar.finditer(pending):
            left = int(m.group(4)) * 60 + int(m.group(5)) if m.group(4) else None
            states.append((now, int(m.group(1)), left))
        pending = pending[-200:]
    _, status = os.waitpid(pid, 0)
    return time.monotonic() - started, states, status


subprocess.run([maker, os.path.join(work, "talk.wav"), seconds], check=True, stdout=subprocess.DEVNULL)
# Held out from the fitting of the bar's weights: the two-talker conversation, repeated to the length.
subprocess.run([maker, "--conversation", os.path.join(work, "once.wav")], check=True, stdout=subprocess.DEVNULL)
subprocess.run(["sox", os.path.join(work, "once.wav"), os.path.join(work, "conversation.wav"), "repeat", str(int(seconds) // 25)], check=True)
for i in range(8):
    shutil.copy(os.path.join(work, "talk.wav"), os.path.join(work, f"talk{i}.wav"))

talk = os.path.join(work, "talk.wav")
batch = [os.path.join(work, f"talk{i}.wav") for i in range(8)]
cases = [
    ("one file, --level-voices --target-lufs -16, MP3", [talk, "-o", os.path.join(work, "out.mp3")]),
    ("one file, --level-voices --target-lufs -16, FLAC", [talk, "-o", os.path.join(work, "out.flac")]),
    ("8 files, -j 2, --level-voices --target-lufs -16, MP3", batch + ["-o", os.path.join(work, "batch"), "-j", "2", "--format", "mp3"]),
    ("held out: the conversation, --level-voices --target-lufs -16, MP3",
     [os.path.join(work, "conversation.wav"), "-o", os.path.join(work, "conversation.mp3")]),
]

print(f"{seconds} s recording; load average {open('/proc/loadavg').read().split()[:3]}")
for name, args in cases:
    total, states, status = run(["render", "--plugin", bundle, "--force", "--level-voices", "--target-lufs", "-16"] + args)
    full = next((t for t, p, _ in states if p == 100), None)
    gap = max(abs(p / 100 - t / total) for t, p, _ in states) if states else float("nan")
    estimates = [(t, left) for t, _, left in states if left is not None]

    def worst(since):
        """The largest miss of the estimates made once this share of the run had gone by, in seconds."""
        misses = [abs(left - (total - t)) for t, left in estimates if t >= since * total]
        return max(misses) if misses else float("nan")

    print(f"{name}: {total:.1f} s, exit {os.waitstatus_to_exitcode(status)}, 100% first shown at {full:.1f} s, "
          f"largest gap between share shown and share of time {100 * gap:.0f} points, "
          f"estimates of the time left off by at most {worst(0.0):.0f} s from the first, "
          f"{worst(0.1):.0f} s from a tenth of the run on, {worst(0.25):.0f} s from a quarter on")

shutil.rmtree(work)
