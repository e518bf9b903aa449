#!/usr/bin/env python3
"""Runs the built kaldrone and sorvante on their real-port path, against the
ppdev stand-in preloaded into them, and checks every call they make on the
device: one claim before the first write, the alternating bytes of each burst
in order, one release after the last write, however the run ends (normally, at
the end of the input, by SIGINT, SIGTERM or SIGHUP); the reason the notice gives when
the port is simulated; and that results and ccd_info.cfg are the same on both
paths when the stand-in's clock gives both the same tick readings.

Usage: real_port_e2e.py <kaldrone> <sorvante> <libppdev_standin.so>
"""

import os
import re
import signal
import subprocess
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

DEVICE = "/dev/parport0"
PAUSE = b"Press Return to continue...\n"
FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)
    return condition


def sanitized(program):
    """Whether the program is built with the AddressSanitizer runtime."""
    ldd = subprocess.run(["ldd", program], stdout=subprocess.PIPE, text=True).stdout
    return "libasan.so" in ldd


class Rig:
    """Runs one program under the stand-in, in a fresh directory."""

    def __init__(self, program, standin, refuse=None, ticks=None):
        self.dir = scratch_folder.make("kaldrone_real_port_")
        self.log = os.path.join(self.dir, "port.log")
        self.env = dict(os.environ)
        # The stand-in goes first, so that it sees the program's own calls
        # before any sanitizer runtime does, and only those: the runtime
        # reads the clock too, through whatever follows it.
        self.env["LD_PRELOAD"] = standin
        if sanitized(program):
            options = self.env.get("ASAN_OPTIONS", "")
            self.env["ASAN_OPTIONS"] = (options + ":" if options else "") + \
                "verify_asan_link_order=0"
        self.env["PPDEV_STANDIN_LOG"] = self.log
        for name, value in [("PPDEV_STANDIN_REFUSE", refuse), ("PPDEV_STANDIN_TICKS", ticks)]:
            self.env.pop(name, None)
            if value is not None:
                self.env[name] = value
        self.program = program
        self.processes = []

    def run(self, args, stdin_text):
        result = subprocess.run([self.program] + args, input=stdin_text.encode(), cwd=self.dir,
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=300)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def start(self, args, ignore_sigint=False):
        def dispositions():
            signal.signal(signal.SIGINT, signal.SIG_IGN if ignore_sigint else signal.SIG_DFL)
            signal.signal(signal.SIGTERM, signal.SIG_DFL)
            signal.signal(signal.SIGHUP, signal.SIG_DFL)
        process = subprocess.Popen([self.program] + args, cwd=self.dir, env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, preexec_fn=dispositions)
        self.processes.append(process)
        return process

    def log_text(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log) as f:
            return f.read()

    def events(self):
        """The calls on the device in order; each run of successful data
        writes is folded into one bytes object."""
        events = []
        for line in self.log_text().splitlines():
            m = re.fullmatch(r"PPWDATA ([0-9a-f]{2})", line)
            if m:
                if not events or not isinstance(events[-1], bytearray):
                    events.append(bytearray())
                events[-1].append(int(m.group(1), 16))
            else:
                events.append(line)
        return [bytes(e) if isinstance(e, bytearray) else e for e in events]

    def file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        """Stops what start() left running, by its PID, and removes the folder."""
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdin.close()
            process.stdout.close()
        scratch_folder.remove(self.dir)


def burst(loops):
    """The bytes of a burst: 0x00 and 0xFF alternately, 100 per loop."""
    return b"\x00\xff" * (50 * loops)


def claimed(*middle):
    return ["open " + DEVICE, "PPCLAIM"] + list(middle) + ["PPRELEASE", "close"]


def summary(events):
    """The calls for a message: each run of writes as its length."""
    return ["%d writes" % len(e) if isinstance(e, bytes) else e for e in events]


def without_clock(events):
    return [e for e in events if e != "clock"]


def first_line_and_rest(text):
    first, _, rest = text.lstrip("\n").partition("\n")
    return first, rest


def tick_text(ticks):
    return ",".join(str(t) for t in ticks)


def test_sorvante_bursts(sorvante, standin):
    # The tick readings the stand-in's clock returns: the program's own pair
    # around the burst, and the timing routine's pair inside it.
    cases = [
        (["0", "1000"], [0, 0, 3, 3],
         "Time per loop with index 0 = 1.648352 us\nTotal time elapsed = 0.164835\n"),
        (["50", "1"], [7, 7, 7, 8],
         "Time per loop with index 50 = 0.000000 us\nTotal time elapsed = 0.054945\n"),
        (["1000", "7"], [10, 11, 13, 14], "Time per loop with index 1000 = %f us\n"
         "Total time elapsed = %f\n" % (2 / (7 * 18.2) * 10000.0, 4 / 18.2)),
    ]
    for args, ticks, report in cases:
        loops = int(args[1])
        real = Rig(sorvante, standin, ticks=tick_text(ticks))
        simulated = Rig(sorvante, standin, refuse="ENOENT", ticks=tick_text(ticks))
        try:
            status, out, err = real.run(args, "\n")
            name = "sorvante %s on the port" % " ".join(args)
            check(status == 0 and err == "", "%s: status %d, %r" % (name, status, err))
            first, rest = first_line_and_rest(out)
            check(first == "SORVANTE version 1.10,  printer port " + DEVICE, name + ": " + first)
            check(rest.endswith(PAUSE.decode() + report), "%s report: %r" % (name, rest[-120:]))
            expected = claimed("clock", "clock", burst(loops), "clock", "clock")
            events = real.events()
            check(events == expected,
                  "%s: calls %r" % (name, summary(events)))

            sim_status, sim_out, _ = simulated.run(args, "\n")
            sim_first, sim_rest = first_line_and_rest(sim_out)
            check(sim_status == status and sim_rest == rest,
                  name + ": the same output as on the simulated register")
            check(sim_first == "SORVANTE version 1.10,  printer port simulated: no device " + DEVICE,
                  name + " simulated: " + sim_first)
            check(simulated.events() == ["open %s refused ENOENT" % DEVICE] + ["clock"] * 4,
                  name + ": nothing reaches the device when it cannot be opened")
        finally:
            real.close()
            simulated.close()


# The 12 tick readings of a calibration: pass 1 (4 readings, 900 ticks: 101
# loops), the loop-time burst (1 tick), pass 2 (900 ticks: 101 loops), the
# count-time burst (2 ticks).
CALIBRATION_TICKS = [0, 0, 900, 900, 900, 901, 901, 901, 1801, 1801, 1801, 1803]
KALDRONE_INPUT = "\n45.5959\n-120.5959\n-8\n378\n20\n100\n"


def test_kaldrone_calibration(kaldrone, standin):
    real = Rig(kaldrone, standin, ticks=tick_text(CALIBRATION_TICKS))
    simulated = Rig(kaldrone, standin, refuse="ENOENT", ticks=tick_text(CALIBRATION_TICKS))
    try:
        status, out, err = real.run([], KALDRONE_INPUT)
        check(status == 0 and err == "", "kaldrone on the port: status %d, %r" % (status, err))
        first, rest = first_line_and_rest(out)
        check(first == "KALDRONE version 0.90,  printer port " + DEVICE, "kaldrone: " + first)
        # r0 = 1 / (101 * 18.2) * 10000 us, r50 twice that: (20 - r0) / (r50 - r0) * 50
        # gives 133.8, (100 - r0) / (r50 - r0) * 50 gives 869.1.
        check("  SettleDelay  : 134\n  ConvertDelay : 870\n" in rest,
              "kaldrone counts from the scripted ticks:\n" + rest[-300:])
        events = real.events()
        expected = claimed("clock", "clock", burst(1000), "clock", "clock", "clock", burst(101),
                           "clock", "clock", "clock", burst(1000), "clock", "clock", "clock",
                           burst(101), "clock")
        check(events == expected,
              "kaldrone calls %r" % summary(events))

        sim_status, sim_out, _ = simulated.run([], KALDRONE_INPUT)
        sim_first, sim_rest = first_line_and_rest(sim_out)
        check(sim_first == "KALDRONE version 0.90,  printer port simulated: no device " + DEVICE,
              "kaldrone simulated: " + sim_first)
        check(sim_status == status and sim_rest == rest,
              "kaldrone: the same dialogue and report as on the simulated register")
        config = real.file("ccd_info.cfg")
        check(config is not None and len(config) == 32, "kaldrone on the port writes ccd_info.cfg")
        check(config == simulated.file("ccd_info.cfg"),
              "ccd_info.cfg is the same on both paths")
    finally:
        real.close()
        simulated.close()


def test_reasons(kaldrone, sorvante, standin):
    simulated = "printer port simulated: "
    cases = [
        (None, "printer port " + DEVICE, claimed()),
        ("ENOENT", simulated + "no device " + DEVICE, ["open %s refused ENOENT" % DEVICE]),
        ("EACCES", simulated + "no permission for " + DEVICE, ["open %s refused EACCES" % DEVICE]),
        ("EBUSY", simulated + DEVICE + " in use elsewhere", ["open %s refused EBUSY" % DEVICE]),
        ("PPCLAIM", simulated + "claim refused on " + DEVICE,
         ["open " + DEVICE, "PPCLAIM refused ENXIO", "close"]),
    ]
    # kaldrone meets the end of its input at the pause; sorvante is given a
    # loop count out of range: neither writes to the port.
    runs = [(kaldrone, "KALDRONE version 0.90,  ", [], "", 255),
            (sorvante, "SORVANTE version 1.10,  ", ["0", "0"], "\n", 255)]
    for refuse, port_text, calls in cases:
        for program, head, args, stdin_text, want_status in runs:
            name = "%s with %s" % (os.path.basename(program), refuse or "the port")
            rig = Rig(program, standin, refuse=refuse)
            try:
                status, out, _ = rig.run(args, stdin_text)
                first, _ = first_line_and_rest(out)
                check(status == want_status, "%s: status %d" % (name, status))
                check(first == head + port_text, "%s: %r" % (name, first))
                check(rig.events() == calls, "%s: calls %r" % (name, rig.events()))
            finally:
                rig.close()


def test_kaldrone_end_of_input(kaldrone, standin):
    for stdin_text in ["", "\n45\n-120\n", "\n45\n-120\n-8\n378\n5\n"]:
        rig = Rig(kaldrone, standin)
        try:
            status, out, _ = rig.run([], stdin_text)
            name = "kaldrone at end of input %r" % stdin_text
            check(status == 255 and out.endswith("Error: end of input\n"), name + ": ends so")
            check(rig.events() == claimed(), "%s: calls %r" % (name, rig.events()))
            check(rig.file("ccd_info.cfg") is None, name + ": no file")
        finally:
            rig.close()


def read_until(process, text):
    """Reads the program's output until `text` has appeared."""
    seen = b""
    while text not in seen:
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            return False
        seen += chunk
    return True


def wait_for_writes(rig, process):
    """Waits until the stand-in has recorded a port write, so that a signal
    sent next lands in or after the first burst."""
    while "PPWDATA" not in rig.log_text():
        if process.poll() is not None:
            return False
        time.sleep(0.01)
    return True


def test_signals(kaldrone, sorvante, standin):
    # (program, arguments, input before the signal, what to wait for, signal)
    cases = [
        (sorvante, ["0", "1"], "", "pause", signal.SIGINT),
        (sorvante, ["0", "1"], "", "pause", signal.SIGTERM),
        (sorvante, ["1000", "60000"], "\n", "writes", signal.SIGINT),
        (sorvante, ["1000", "60000"], "\n", "writes", signal.SIGTERM),
        (kaldrone, [], "\n", "latitude", signal.SIGTERM),
        (kaldrone, [], KALDRONE_INPUT, "writes", signal.SIGINT),
        (kaldrone, [], KALDRONE_INPUT, "writes", signal.SIGTERM),
        # A hang-up: the terminal the run was started from has closed.
        (sorvante, ["1000", "60000"], "\n", "writes", signal.SIGHUP),
        (kaldrone, [], KALDRONE_INPUT, "writes", signal.SIGHUP),
    ]
    for program, args, stdin_text, when, sig in cases:
        name = "%s %s, %s at the %s" % (os.path.basename(program), " ".join(args),
                                        signal.Signals(sig).name, when)
        rig = Rig(program, standin)
        process = rig.start(args)
        try:
            ready = read_until(process, PAUSE)
            if stdin_text:
                process.stdin.write(stdin_text.encode())
                process.stdin.flush()
            if when == "latitude":
                ready = ready and read_until(process, b"  Enter value (-90.00 < x < 90.00) -> ")
            elif when == "writes":
                ready = ready and wait_for_writes(rig, process)
            if not check(ready and process.poll() is None, name + ": still running"):
                continue
            process.send_signal(sig)
            status = process.wait(timeout=300)
            check(status == -sig, "%s: ended by the signal, status %d" % (name, status))
            events = without_clock(rig.events())
            check(events[:2] == ["open " + DEVICE, "PPCLAIM"] and events[-2:] == ["PPRELEASE", "close"],
                  "%s: claimed first, released last: %r" % (name, summary(events)))
            data = b"".join(e for e in events if isinstance(e, bytes))
            check(all(isinstance(e, bytes) for e in events[2:-2]),
                  "%s: nothing but writes while claimed" % name)
            check(data == (b"\x00\xff" * (len(data) // 2 + 1))[:len(data)],
                  "%s: the writes alternate from 0x00" % name)
            check((when == "writes") == (len(data) > 0), "%s: %d writes" % (name, len(data)))
        finally:
            rig.close()


def test_ignored_sigint_stays_ignored(sorvante, standin):
    # Started with SIGINT ignored (as a background job of a shell is), the
    # program keeps ignoring it and finishes its run.
    rig = Rig(sorvante, standin, ticks="0,0,1,1")
    process = rig.start(["0", "2"], ignore_sigint=True)
    try:
        ready = read_until(process, PAUSE)
        process.send_signal(signal.SIGINT)
        process.stdin.write(b"\n")
        process.stdin.close()
        rest = process.stdout.read().decode()
        status = process.wait(timeout=300)
        check(ready and status == 0, "sorvante with SIGINT ignored: status %d" % status)
        check(rest.startswith("Time per loop with index 0 = "), "sorvante report: %r" % rest)
        check(rig.events() == claimed("clock", "clock", burst(2), "clock", "clock"),
              "sorvante with SIGINT ignored: calls")
    finally:
        rig.close()


def test_closed_standard_output(kaldrone, sorvante, standin):
    # Started with standard output closed, a program must not open the port
    # as descriptor 1 and send its report there: the report is lost, which
    # it says, and the port gets only its bursts.
    cases = [(sorvante, ["0", "2"], "\n", "0,0,1,1", claimed("clock", "clock", burst(2), "clock",
                                                            "clock")),
             (kaldrone, [], KALDRONE_INPUT, None, None)]
    for program, args, stdin_text, ticks, calls in cases:
        base = os.path.basename(program)
        name = "%s %s with standard output closed" % (base, " ".join(args))
        rig = Rig(program, standin, ticks=ticks)
        try:
            result = subprocess.run([program] + args, input=stdin_text.encode(), cwd=rig.dir,
                                    env=rig.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    timeout=300, preexec_fn=lambda: os.close(1))
            err = result.stderr.decode()
            check(result.returncode == 255, "%s: status 255 (got %d)" % (name, result.returncode))
            check(err == "%s: writing to standard output: Bad file descriptor\n" % base,
                  "%s: says so on standard error: %r" % (name, err))
            events = rig.events()
            if calls is not None:
                check(events == calls, "%s: the port gets the bursts alone: %r" % (
                    name, summary(events)))
            else:
                events = without_clock(events)
                check(events[:2] == ["open " + DEVICE, "PPCLAIM"] and
                      events[-2:] == ["PPRELEASE", "close"] and
                      all(isinstance(e, bytes) for e in events[2:-2]),
                      "%s: the port gets the bursts alone: %r" % (name, summary(events)))
                check(rig.file("ccd_info.cfg") is None, name + ": no file written")
        finally:
            rig.close()


def test_kaldrone_stopped_during_the_loop_time(kaldrone, standin):
    # Stopped for a second during its loop-time burst (each write a system
    # call here, so the burst lasts seconds), kaldrone measures r0 above r50:
    # it measures again, silently, and finishes as any run does.
    name = "kaldrone stopped during the loop-time burst"
    rig = Rig(kaldrone, standin)
    del rig.env["PPDEV_STANDIN_LOG"]  # millions of writes: no log of them
    process = rig.start([])
    try:
        process.stdin.write(KALDRONE_INPUT.encode())
        process.stdin.close()
        ready = read_until(process, b"Determining loop time...\n\n")
        if not check(ready and process.poll() is None, name + ": reaches the loop-time burst"):
            return
        process.send_signal(signal.SIGSTOP)
        time.sleep(1.0)  # the stop itself, not a wait for anything
        process.send_signal(signal.SIGCONT)
        rest = process.stdout.read().decode()
        status = process.wait(timeout=300)
        check(status == 0, "%s: status 0 (got %d): %r" % (name, status, rest[-200:]))
        check(rest.startswith("Determining system speed pass 2...\n\nDetermining count time...\n\n"
                              "Writing out CCD config file 'CCD_INFO.CFG'\n\n") and
              rest.count("Determining") == 2 and
              rest.endswith("Program 'kaldrone' complete sucessfully\n"),
              "%s: the lines of one measurement: %r" % (name, rest))
        data = rig.file("ccd_info.cfg") or b""
        words = struct.unpack("<8I", data) if len(data) == 32 else None
        check(words is not None and sum(words[:7]) % 2**32 == words[7] and 1 <= words[5] <= words[6],
              "%s: a valid record: %r" % (name, data))
    finally:
        rig.close()


def main():
    kaldrone, sorvante, standin = (os.path.abspath(a) for a in sys.argv[1:4])
    test_sorvante_bursts(sorvante, standin)
    test_kaldrone_calibration(kaldrone, standin)
    test_reasons(kaldrone, sorvante, standin)
    test_kaldrone_end_of_input(kaldrone, standin)
    test_signals(kaldrone, sorvante, standin)
    test_ignored_sigint_stays_ignored(sorvante, standin)
    test_closed_standard_output(kaldrone, sorvante, standin)
    test_kaldrone_stopped_during_the_loop_time(kaldrone, standin)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    print("all real-port checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
