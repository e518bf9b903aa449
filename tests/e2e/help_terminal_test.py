"""The help screen on a terminal (a pseudo-terminal): the key that answers
"Press a key..." is left unread for the shell, the screen is cleared between
the two screens (a terminal that cannot clear, TERM dumb or unset, gets a
blank line instead), and the terminal's mode comes back; Ctrl-C at that wait
ends the program with 130 and the terminal as it was. Then the halt prompt on
the terminal: waiting in non-canonical no-echo mode, and an interrupt
restores the terminal and ends the prompt."""

import os
import select
import signal
import subprocess
import termios
import time

from help_text import FIRST_SCREEN, SECOND_SCREEN
from morvik_session import check, run_test


def read_until(master, marker, timeout=30):
    data = b""
    deadline = time.monotonic() + timeout
    while marker not in data:
        left = deadline - time.monotonic()
        check(left > 0, "timed out waiting for %r; got %r" % (marker, data))
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            check(chunk, "terminal closed before %r; got %r" % (marker, data))
            data += chunk
    return data


def on_terminal(text):
    return text.replace("\n", "\r\n").encode()


def env_with_term(s, term):
    env = dict(s.env)
    env.pop("TERM", None)
    if term is not None:
        env["TERM"] = term
    return env


# TERM, and what separates the two screens on such a terminal.
SEPARATORS = [("xterm", b"\x1b[H\x1b[2J"), ("dumb", b"\r\n\r\n"), (None, b"\r\n\r\n")]


def help_screen(s, term, separator):
    master, slave = os.openpty()
    script = ('before=$(stty -g); "$0" 1 2 3 4 5; status=$?; after=$(stty -g); '
              'read -r line; [ "$before" = "$after" ] && same=yes || same=no; '
              'echo "status=$status got=[$line] same=$same"')
    shell = subprocess.Popen(["sh", "-c", script, s.args.morvik], stdin=slave, stdout=slave,
                             stderr=slave, env=env_with_term(s, term), cwd=s.tmp,
                             start_new_session=True)
    s.procs.append(shell)
    os.close(slave)
    try:
        first = read_until(master, b"Press a key...")
        os.write(master, b"k")
        rest = read_until(master, b"1992/03/15: add width for reading file...\r\n")
        os.write(master, b"\n")
        tail = read_until(master, b"same=")
        tail += read_until(master, b"\r\n") if not tail.endswith(b"\r\n") else b""
        check(shell.wait(timeout=30) == 0, "shell failed")
    finally:
        os.close(master)
    shown = first + rest
    want = on_terminal(FIRST_SCREEN % 6) + separator + on_terminal(SECOND_SCREEN)
    check(shown == want, "help on the terminal (TERM %s) %r, want %r" % (term, shown, want))
    # The k was neither echoed nor read: the shell's read got it.
    check(b"status=0 got=[k] same=yes" in tail, "after the viewer: %r" % tail)


def help_interrupted(s):
    # Ctrl-C at "Press a key...": the foreground job gets SIGINT, as from
    # the terminal's own Ctrl-C.
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    viewer = subprocess.Popen([s.args.morvik, "1", "2", "3", "4", "5"], stdin=slave,
                              stdout=slave, stderr=slave, env=env_with_term(s, "xterm"),
                              cwd=s.tmp, start_new_session=True)
    s.procs.append(viewer)
    try:
        shown = read_until(master, b"Press a key...")
        deadline = time.monotonic() + 30
        while termios.tcgetattr(slave)[3] & (termios.ICANON | termios.ECHO):
            check(viewer.poll() is None, "viewer left the help's wait without a key")
            check(time.monotonic() < deadline, "terminal never left canonical mode")
            time.sleep(0.02)
        os.killpg(viewer.pid, signal.SIGINT)
        status = viewer.wait(timeout=30)
        check(status in (130, -signal.SIGINT), "status after Ctrl-C at the help %d" % status)
        check(termios.tcgetattr(slave) == before, "terminal mode not restored after Ctrl-C")
        ready, _, _ = select.select([master], [], [], 0)
        rest = os.read(master, 4096) if ready else b""
        check(shown + rest == on_terminal(FIRST_SCREEN % 6),
              "nothing after the first screen: %r" % (shown + rest))
    finally:
        os.close(master)
        os.close(slave)


def halt_prompt(s):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    env = dict(s.env)
    viewer = subprocess.Popen([s.args.morvik, "M", "1024", "512", "none.raw", "0", "12"],
                              stdin=slave, stdout=slave, stderr=slave, env=env, cwd=s.tmp,
                              start_new_session=True)
    s.procs.append(viewer)
    try:
        shown = read_until(master, b"Press any key to halt:")
        check(shown == b"Graphics error: Graphics hardware not detected\r\n"
              b"Press any key to halt:", "halt prompt %r" % shown)
        deadline = time.monotonic() + 30
        while termios.tcgetattr(slave)[3] & (termios.ICANON | termios.ECHO):
            check(viewer.poll() is None, "viewer left the prompt without a key")
            check(time.monotonic() < deadline, "terminal never left canonical mode")
            time.sleep(0.02)
        viewer.send_signal(signal.SIGINT)
        status = viewer.wait(timeout=30)
        check(status == 1, "exit status after the interrupt %d" % status)
        after = termios.tcgetattr(slave)
        check(after == before, "terminal mode not restored: %r vs %r" % (after, before))
    finally:
        os.close(master)
        os.close(slave)


def body(args, s):
    for term, separator in SEPARATORS:
        help_screen(s, term, separator)
    help_interrupted(s)
    halt_prompt(s)


run_test(body)
