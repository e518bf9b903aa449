#!/usr/bin/env python3
"""How kaldrone puts its ccd_info.cfg in place where folders, attributes,
signals and other runs get in the way, on the built program: a sticky folder
and another user's writable file, a file with an ACL and an extended
attribute, a signal while the new file waits to be renamed, another run
holding the folder's lock, and a folder the user may write but not read.

Usage: config_placement.py <kaldrone>

Each case ends by reading the folder back: its names, the file's inode,
bytes, mode and owner, and its ACL and extended attributes (getfacl,
getfattr). The cases run kaldrone as nobody and set owners, so they need
root; otherwise the test says so and ends with the skip code 77.
"""

import fcntl
import os
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

SKIP = 77
CONFIG = "ccd_info.cfg"
ANSWERS = "\n45.5959\n-120.5959\n-8\n378\n5\n10\n"
NOBODY = 65534
OTHER_USER = 4321  # a user that is neither root nor nobody
FAILURES = []
WAIT_LINE = b"kaldrone: waiting for another kaldrone to finish in this folder\n"

# A valid record of another set-up (checksum 0x4c6), left by an earlier run.
OLD_RECORD = struct.pack("<8i", 1, 100, 101, 102, 0x378, 10, 20, 0x4C6)


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what)
    if not condition:
        FAILURES.append(what)
    return condition


def valid_new_record(data):
    if len(data) != 32:
        return False
    words = struct.unpack("<8I", data)
    return (words[0] == 1 and sum(words[:7]) % 2**32 == words[7] and
            words[2] == 45595900 and words[4] == 0x378)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class Scratch:
    """A folder every user can reach, holding a copy of the program (the
    checkout's own folders may be closed to other users) and the case's
    folder."""

    def __init__(self, program):
        self.root = scratch_folder.make("kaldrone_placement_")
        os.chmod(self.root, 0o755)
        self.program = os.path.join(self.root, "kaldrone")
        shutil.copy2(program, self.program)
        os.chmod(self.program, 0o755)

    def folder(self, name, mode):
        path = os.path.join(self.root, name)
        os.mkdir(path)
        os.chmod(path, mode)
        return path

    def start(self, cwd, user=None, prefix=()):
        env = dict(os.environ)
        if prefix:
            # LeakSanitizer, in the sanitizer build, cannot work under strace.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        return subprocess.Popen(list(prefix) + [self.program], cwd=cwd, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=as_nobody if user == NOBODY else None, env=env)

    def run(self, cwd, user=None):
        p = self.start(cwd, user)
        out, err = p.communicate(ANSWERS.encode(), timeout=300)
        return p.returncode, out.decode(errors="replace"), err

    def close(self):
        scratch_folder.remove(self.root)


def names(folder):
    return sorted(os.listdir(folder))


def acl_and_attributes(path):
    acl = subprocess.run(["getfacl", "-p", "-n", path], stdout=subprocess.PIPE, text=True).stdout
    attrs = subprocess.run(["getfattr", "-d", "-m", "-", "--absolute-names", path],
                           stdout=subprocess.PIPE, text=True).stdout
    return acl, attrs


def test_sticky_folder(scratch):
    # A folder anyone may write, sticky, owned by root: another user's file
    # in it may not be renamed over, but it may be written if its mode says so.
    cases = [("writable", 0o666, 0, True), ("not writable", 0o644, 255, False)]
    for label, mode, want_status, changes in cases:
        name = "sticky folder, another user's %s file" % label
        folder = scratch.folder("sticky_" + label.replace(" ", "_"), 0o1777)
        path = os.path.join(folder, CONFIG)
        with open(path, "wb") as f:
            f.write(OLD_RECORD)
        os.chown(path, OTHER_USER, OTHER_USER)
        os.chmod(path, mode)
        inode = os.stat(path).st_ino
        status, out, err = scratch.run(folder, NOBODY)
        st = os.stat(path)
        check(status == want_status, "%s: status %d (got %d)" % (name, want_status, status))
        check(err == b"", "%s: nothing on standard error: %r" % (name, err))
        if changes:
            check(valid_new_record(read(path)), name + ": the new record")
            check("Program 'kaldrone' complete sucessfully\n" in out, name + ": reported done")
        else:
            check(read(path) == OLD_RECORD, name + ": the old record")
            check("Error: writing config file\n" in out, name + ": reports the write error")
        check(st.st_ino == inode and stat.S_IMODE(st.st_mode) == mode and
              (st.st_uid, st.st_gid) == (OTHER_USER, OTHER_USER),
              "%s: same inode, mode %o, owner %d" % (name, mode, OTHER_USER))
        check(names(folder) == [CONFIG], "%s: nothing else in the folder: %r" % (name,
                                                                              names(folder)))


def test_acl_and_extended_attribute(scratch):
    # A root file that nobody may write through its ACL alone, with an
    # attribute of its own: a run as root keeps both, so that a run as
    # nobody after it still may write the file.
    name = "file with an ACL and an extended attribute"
    folder = scratch.folder("acl", 0o755)
    path = os.path.join(folder, CONFIG)
    with open(path, "wb") as f:
        f.write(OLD_RECORD)
    os.chmod(path, 0o640)
    if subprocess.run(["setfacl", "-m", "u:%d:rw,m::rw" % NOBODY, path]).returncode != 0 or \
            subprocess.run(["setfattr", "-n", "user.camera", "-v", "north", path]).returncode != 0:
        check(False, name + ": the file system takes no ACL or attribute here")
        return
    before = acl_and_attributes(path)
    check("user:%d:rw-" % NOBODY in before[0] and 'user.camera="north"' in before[1],
          name + ": set up: %r" % (before,))
    for user in (None, NOBODY):
        who = "nobody" if user == NOBODY else "root"
        status, out, err = scratch.run(folder, user)
        check(status == 0 and err == b"", "%s, run as %s: status 0 (got %d, %r)" % (
            name, who, status, err))
        check(valid_new_record(read(path)), "%s, run as %s: the new record" % (name, who))
        after = acl_and_attributes(path)
        check(after == before, "%s, run as %s: ACL and attribute kept: %r" % (name, who, after))
        st = os.stat(path)
        # With an ACL the group bits show its mask, rw-.
        check(stat.S_IMODE(st.st_mode) == 0o660 and (st.st_uid, st.st_gid) == (0, 0),
              "%s, run as %s: mode 660 and root's: %o" % (name, who, st.st_mode))
        check(names(folder) == [CONFIG], "%s, run as %s: nothing else in the folder" % (name, who))


def temp_files(folder):
    return [n for n in os.listdir(folder) if re.fullmatch(re.escape(CONFIG) + r"\.tmp\d+-\d+", n)]


def wait_for(condition, process, bound_s=120):
    """Polls `condition` until it holds, the process ends, or the bound
    (which only catches a hang) passes."""
    end = time.monotonic() + bound_s
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        if process.poll() is not None:
            return None
        time.sleep(0.01)
    return None


def test_signal_while_placing(scratch):
    # strace holds the first fsync, that of the new file, for 5 s: the
    # signal arrives while the new file exists and is not yet renamed.
    strace = shutil.which("strace")
    if not check(strace is not None, "signals while placing: strace is installed"):
        return
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        name = "%s while the new file waits" % signal.Signals(sig).name
        folder = scratch.folder("signal_" + signal.Signals(sig).name, 0o755)
        path = os.path.join(folder, CONFIG)
        with open(path, "wb") as f:
            f.write(OLD_RECORD)
        prefix = (strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                  "-e", "inject=fsync:delay_enter=5000000:when=1")
        p = scratch.start(folder, prefix=prefix)
        p.stdin.write(ANSWERS.encode())
        p.stdin.close()
        temp = wait_for(lambda: temp_files(folder), p)
        if check(temp, name + ": the new file appears"):
            pid = int(re.search(r"tmp(\d+)-", temp[0]).group(1))
            os.kill(pid, sig)
        out = p.stdout.read().decode(errors="replace")
        p.wait(timeout=300)
        p.stdout.close()
        p.stderr.close()
        check("complete sucessfully" not in out, name + ": no success line")
        data = read(path)
        check(data == OLD_RECORD or valid_new_record(data), name + ": the old or the new record")
        check(names(folder) == [CONFIG], "%s: no temporary file left: %r" % (name, names(folder)))


def read_line_within(stream, process, bound_s=120):
    """The first line on `stream`, or b"" when the process ends first."""
    line = b""
    end = time.monotonic() + bound_s
    while not line.endswith(b"\n") and time.monotonic() < end:
        ready, _, _ = select.select([stream], [], [], 0.1)
        if ready:
            byte = os.read(stream.fileno(), 1)
            if not byte:
                break
            line += byte
        elif process.poll() is not None:
            break
    return line


def held_lock_case(scratch, name, folder, lock_path, user):
    """Holds the lock on `lock_path` while a run starts: the run says once
    that it waits, goes on waiting, and finishes when the lock is let go."""
    config = os.path.join(folder, CONFIG)
    before = read(config) if os.path.exists(config) else None
    flags = os.O_RDONLY | (os.O_DIRECTORY if os.path.isdir(lock_path) else 0)
    lock = os.open(lock_path, flags)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
        p = scratch.start(folder, user)
        p.stdin.write(ANSWERS.encode())
        p.stdin.close()
        line = read_line_within(p.stderr, p)
        check(line == WAIT_LINE, "%s: one line on standard error: %r" % (name, line))
        check(p.poll() is None, name + ": still waiting after saying so")
        check((read(config) if os.path.exists(config) else None) == before,
              name + ": the file untouched while it waits")
    finally:
        os.close(lock)
    out = p.stdout.read().decode(errors="replace")
    rest = p.stderr.read()
    p.wait(timeout=300)
    p.stdout.close()
    p.stderr.close()
    check(p.returncode == 0 and rest == b"", "%s: finishes once the lock is free (%d, %r)" % (
        name, p.returncode, rest))
    check(out.endswith("Program 'kaldrone' complete sucessfully\n"), name + ": reported done")
    check(valid_new_record(read(config)), name + ": the new record")


def test_lock_held_by_another_run(scratch):
    folder = scratch.folder("locked", 0o755)
    with open(os.path.join(folder, CONFIG), "wb") as f:
        f.write(OLD_RECORD)
    held_lock_case(scratch, "folder locked by another run", folder, folder, None)
    check(names(folder) == [CONFIG], "folder locked by another run: nothing else in the folder")


def test_folder_not_readable(scratch):
    # Mode 733: nobody may make files here but not list or open the folder.
    name = "folder nobody may write but not read"
    folder = scratch.folder("unreadable", 0o733)
    status, out, err = scratch.run(folder, NOBODY)
    check(status == 0 and err == b"", "%s: first run, status 0 (got %d, %r)" % (
        name, status, err))
    lock_file = os.path.join(folder, CONFIG + ".lock")
    check(names(folder) == [CONFIG, CONFIG + ".lock"],
          "%s: the file and the lock file beside it: %r" % (name, names(folder)))
    if os.path.exists(lock_file):
        held_lock_case(scratch, name + ", locked by another run", folder, lock_file, NOBODY)
        # A run that may read the folder (root) takes turns with them too.
        held_lock_case(scratch, name + ", a run that may read it", folder, lock_file, None)
    check(names(folder) == [CONFIG, CONFIG + ".lock"], name + ": nothing else in the folder")


def main():
    kaldrone = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("skipped: the cases run kaldrone as nobody and set owners, which needs root")
        return SKIP
    scratch = Scratch(kaldrone)
    try:
        test_sticky_folder(scratch)
        test_acl_and_extended_attribute(scratch)
        test_signal_while_placing(scratch)
        test_lock_held_by_another_run(scratch)
        test_folder_not_readable(scratch)
    finally:
        scratch.close()
    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
