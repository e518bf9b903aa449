"""A test killed at its timeout (SIGKILL, no chance to clean up) leaves no X
server behind: the server a session starts ends with the process that
started it."""

import os
import signal
import subprocess
import sys
import time

from morvik_session import Failure, check, run_test

# The killed test: a session that starts its server, says the server's PID
# and then waits to be killed.
KILLED_TEST = r"""
import sys
sys.path.insert(0, sys.argv[1])
sys.argv = [sys.argv[0]] + sys.argv[2:]
import morvik_session

def body(args, s):
    s.start_x()
    print(s.xvfb.pid, flush=True)
    sys.stdin.read()

morvik_session.run_test(body)
"""


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            # A zombie has ended; only its parent (init here) has yet to reap it.
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def body(args, s):
    here = os.path.dirname(os.path.abspath(__file__))
    killed = subprocess.Popen(
        [sys.executable, "-c", KILLED_TEST, here, "--morvik", args.morvik,
         "--make-sample", args.make_sample],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = killed.stdout.readline()
    if not line.strip().isdigit():
        killed.kill()
        killed.wait()
        raise Failure("the killed test did not start its server: %r" % line)
    server = int(line)
    try:
        check(not gone(server), "the server runs while its test does")
        killed.send_signal(signal.SIGKILL)
        killed.wait()
        deadline = time.monotonic() + 30
        while not gone(server) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(gone(server), "the server %d outlived its killed test" % server)
    finally:
        if not gone(server):
            os.kill(server, signal.SIGKILL)


run_test(body)
