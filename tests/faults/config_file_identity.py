#!/usr/bin/env python3
"""kaldrone's ccd_info.cfg on real systems, on the built program: the file
as a symlink, with a second hard link, write-protected, with its own mode,
owner and group, in a folder the user may not write, under a umask that
takes away the owner's read right, many runs at once in one folder, and the
sync of the folder after the rename.

Usage: config_file_identity.py <kaldrone>

Each case builds a small tree of folders and files, runs kaldrone (as root,
or as nobody where the case needs another user), and compares the whole tree
afterwards with what it must be: every entry's kind, bytes or link text,
permission bits, owner, group, link count, and whether the file is the old
inode or a new one. A temporary file left anywhere shows up as an entry too
many. Cases that need another user need root and are skipped otherwise.
"""

import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

from program_copy import reachable_copy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

KALDRONE = os.path.abspath(sys.argv[1])
CONFIG = "ccd_info.cfg"
NOBODY = 65534
NOGROUP = 65534
USERS = 100
ROOT = 0
FAILURES = []
SKIPPED = []

# A valid record of another set-up (checksum 0x4c6), left by an earlier run.
OLD_RECORD = struct.pack("<8i", 1, 100, 101, 102, 0x378, 10, 20, 0x4C6)
WRITE_ERROR = "Writing out CCD config file 'CCD_INFO.CFG'\n\nError: writing config file\n"

REPORT = re.compile(
    r"Config file Settings\n"
    r"  Latitude     : (\S+)\n"
    r"  Longitude    : (\S+)\n"
    r"  TimeZone     : (\S+)\n"
    r"  SettleDelay  : (-?\d+)\n"
    r"  ConvertDelay : (-?\d+)\n"
    r"  Port address : 0x([0-9a-f]+)\n"
    r"Program 'kaldrone' complete sucessfully\n\Z")


def check(condition, what):
    if condition:
        print("ok:", what)
    else:
        FAILURES.append(what)
        print("FAIL:", what)


def skip(what):
    SKIPPED.append(what)
    print("SKIP:", what)


class Answers:
    """One run's answers and the words they store."""

    def __init__(self, latitude, longitude, timezone, port):
        self.latitude, self.longitude, self.timezone, self.port = (
            latitude, longitude, timezone, port)

    def text(self):
        return "\n%s\n%s\n%s\n%x\n5\n10\n" % (self.latitude, self.longitude, self.timezone,
                                              self.port)

    def report_values(self):
        return ("%.6f" % self.latitude, "%.6f" % self.longitude, "%.6f" % self.timezone,
                "%x" % self.port)

    def record(self, settle, convert):
        """The 32 bytes a run with these answers writes, given its counts."""
        words = [1, round(self.longitude * 1e6), round(self.latitude * 1e6),
                 round(self.timezone * 1e6), self.port, settle & 0xFFFF, convert & 0xFFFF]
        words.append(sum(w & 0xFFFFFFFF for w in words) & 0xFFFFFFFF)
        return struct.pack("<7iI", *words)


ANSWERS = Answers(45.5, -120.5, -8.0, 0x378)


class Run:
    def __init__(self, status, out, err, answers):
        self.status, self.out, self.err = status, out, err
        self.report = REPORT.search(out)
        self.new_record = None
        if self.report:
            settle, convert = int(self.report.group(4)), int(self.report.group(5))
            self.new_record = answers.record(settle, convert)

    def printed_values(self):
        g = self.report.groups()
        return (g[0], g[1], g[2], g[5])


def as_user(uid, gid, groups=(), umask=None):
    def preexec():
        if umask is not None:
            os.umask(umask)
        os.setgroups(list(groups))
        os.setgid(gid)
        os.setuid(uid)
    return preexec


def environment(prefix):
    """The environment for a run under `prefix`: LeakSanitizer, in the
    sanitizer build, cannot work under strace and would fail the run."""
    env = dict(os.environ)
    if prefix:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def run(cwd, answers=ANSWERS, preexec=None, prefix=()):
    p = subprocess.run(list(prefix) + [KALDRONE], input=answers.text().encode(), cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec,
                       env=environment(prefix), timeout=120)
    return Run(p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(), answers)


# The tree under a case's root folder: relative path -> facts.
def snapshot(root):
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            facts = {"mode": stat.S_IMODE(st.st_mode), "uid": st.st_uid, "gid": st.st_gid,
                     "links": st.st_nlink, "ino": st.st_ino}
            if stat.S_ISLNK(st.st_mode):
                facts.update(kind="symlink", content=os.readlink(path))
                del facts["mode"]
            elif stat.S_ISDIR(st.st_mode):
                facts.update(kind="folder", content=None)
                del facts["links"]
            else:
                with open(path, "rb") as f:
                    facts.update(kind="file", content=f.read())
            tree[os.path.relpath(path, root)] = facts
    return tree


NEW_INODE = "a new inode"


def compare(name, before, after, expected):
    """`expected` is the tree `before` with some entries changed: their
    facts updated, `ino` NEW_INODE for a file that must be a new one."""
    want = {path: dict(facts) for path, facts in before.items()}
    for path, changes in expected.items():
        want.setdefault(path, {}).update(changes)
    check(sorted(after) == sorted(want),
          "%s: the entries afterwards are %s (want %s)" % (name, sorted(after), sorted(want)))
    for path in sorted(set(after) & set(want)):
        got, exp = dict(after[path]), dict(want[path])
        if exp.get("ino") == NEW_INODE:
            check(got["ino"] != before.get(path, {}).get("ino"), "%s: %s is a new file" %
                  (name, path))
            del got["ino"], exp["ino"]
        check(got == exp, "%s: %s is %s" % (name, path, describe(exp)) +
              ("" if got == exp else " (got %s)" % describe(got)))


def describe(facts):
    shown = dict(facts)
    if isinstance(shown.get("content"), bytes):
        shown["content"] = shown["content"].hex()
    if "mode" in shown:
        shown["mode"] = oct(shown["mode"])
    return repr(shown)


def own(path, uid, gid):
    """Gives the path an owner and group; None keeps the running user's
    (who need not be root)."""
    if uid is not None or gid is not None:
        os.chown(path, -1 if uid is None else uid, -1 if gid is None else gid)


def put(path, data=OLD_RECORD, mode=0o644, uid=None, gid=None):
    with open(path, "wb") as f:
        f.write(data)
    own(path, uid, gid)
    os.chmod(path, mode)


def folder(root, rel, mode=0o755, uid=None, gid=None):
    path = os.path.join(root, rel)
    os.makedirs(path, exist_ok=True)
    own(path, uid, gid)
    os.chmod(path, mode)
    return path


# Each case: a name, what it needs, a function that builds the tree under
# `root` and returns (folder to run in, preexec), whether the run succeeds,
# and the changes to the tree given the new record (None for a failed run).
def case_umask_over_readable_file(root):
    work = folder(root, "work", uid=NOBODY, gid=NOGROUP)
    put(os.path.join(work, CONFIG), uid=NOBODY, gid=NOGROUP)
    return work, as_user(NOBODY, NOGROUP, umask=0o444)


def case_umask_without_file(root):
    work = folder(root, "work", uid=NOBODY, gid=NOGROUP)
    return work, as_user(NOBODY, NOGROUP, umask=0o444)


def case_write_only_file(root):
    work = folder(root, "work", uid=NOBODY, gid=NOGROUP)
    put(os.path.join(work, CONFIG), mode=0o200, uid=NOBODY, gid=NOGROUP)
    return work, as_user(NOBODY, NOGROUP)


def case_relative_symlink(root):
    work = folder(root, "work")
    folder(root, "camera")
    put(os.path.join(root, "camera", "real.cfg"), mode=0o640, gid=USERS)
    os.symlink("../camera/real.cfg", os.path.join(work, CONFIG))
    return work, None


def case_symlink_chain(root):
    work = folder(root, "work")
    folder(root, "camera")
    folder(root, "site")
    put(os.path.join(root, "site", "real.cfg"))
    os.symlink(os.path.join(root, "camera", "link.cfg"), os.path.join(work, CONFIG))
    os.symlink("../site/real.cfg", os.path.join(root, "camera", "link.cfg"))
    return work, None


def case_dangling_symlink(root):
    work = folder(root, "work")
    folder(root, "camera")
    os.symlink("../camera/real.cfg", os.path.join(work, CONFIG))
    return work, None


def case_read_only_mode(root):
    work = folder(root, "work", uid=NOBODY, gid=NOGROUP)
    put(os.path.join(work, CONFIG), mode=0o444, uid=NOBODY, gid=NOGROUP)
    return work, as_user(NOBODY, NOGROUP)


def case_other_users_file(root):
    work = folder(root, "work", mode=0o777)
    put(os.path.join(work, CONFIG), mode=0o644)
    return work, as_user(NOBODY, NOGROUP)


def case_root_over_read_only_mode(root):
    work = folder(root, "work")
    put(os.path.join(work, CONFIG), mode=0o444, uid=NOBODY, gid=NOGROUP)
    return work, None


def case_private_file_of_another_user(root):
    work = folder(root, "work")
    put(os.path.join(work, CONFIG), mode=0o600, uid=NOBODY, gid=NOGROUP)
    return work, as_user(ROOT, ROOT, umask=0o022)


def case_other_group_tight_umask(root):
    work = folder(root, "work")
    put(os.path.join(work, CONFIG), mode=0o644, gid=USERS)
    return work, as_user(ROOT, ROOT, umask=0o077)


def case_group_the_user_is_in(root):
    work = folder(root, "work", uid=NOBODY, gid=NOGROUP)
    put(os.path.join(work, CONFIG), mode=0o664, uid=NOBODY, gid=USERS)
    return work, as_user(NOBODY, NOGROUP, groups=[USERS])


def case_group_the_user_is_not_in(root):
    work = folder(root, "work", uid=NOBODY, gid=NOGROUP)
    put(os.path.join(work, CONFIG), mode=0o644, uid=NOBODY, gid=USERS)
    return work, as_user(NOBODY, NOGROUP)


def case_second_hard_link(root):
    work = folder(root, "work")
    folder(root, "camera")
    put(os.path.join(work, CONFIG), mode=0o640, gid=USERS)
    os.link(os.path.join(work, CONFIG), os.path.join(root, "camera", "copy.cfg"))
    return work, None


def case_read_only_folder_own_file(root):
    work = folder(root, "work", mode=0o555)
    put(os.path.join(work, CONFIG), mode=0o644, uid=NOBODY, gid=NOGROUP)
    return work, as_user(NOBODY, NOGROUP)


def case_read_only_folder_shared_file(root):
    work = folder(root, "work", mode=0o555)
    put(os.path.join(work, CONFIG), data=OLD_RECORD + b"tail", mode=0o666)
    return work, as_user(NOBODY, NOGROUP)


def case_read_only_folder_no_file(root):
    work = folder(root, "work", mode=0o555)
    return work, as_user(NOBODY, NOGROUP)


W = "work/" + CONFIG


def replaced(path, mode, uid, gid):
    return lambda new: {path: {"content": new, "mode": mode, "uid": uid, "gid": gid,
                               "links": 1, "ino": NEW_INODE}}


def in_place(path):
    return lambda new: {path: {"content": new}}


def created(path, mode, uid, gid):
    return lambda new: {path: {"kind": "file", "content": new, "mode": mode, "uid": uid,
                               "gid": gid, "links": 1, "ino": NEW_INODE}}


UNCHANGED = None

CASES = [
    # umask 0444: the new file takes the old one's mode, so it reads back.
    ("umask 0444 over a readable file", case_umask_over_readable_file, True,
     replaced(W, 0o644, NOBODY, NOGROUP)),
    # umask 0444 and no old file: the new file cannot be read back, so it
    # never replaces anything and is removed.
    ("umask 0444, no file yet", case_umask_without_file, False, UNCHANGED),
    ("write-only file (mode 0200)", case_write_only_file, False, UNCHANGED),
    ("relative symlink", case_relative_symlink, True,
     replaced("camera/real.cfg", 0o640, ROOT, USERS)),
    ("chain of an absolute and a relative symlink", case_symlink_chain, True,
     replaced("site/real.cfg", 0o644, ROOT, ROOT)),
    ("symlink to a file not made yet", case_dangling_symlink, True,
     created("camera/real.cfg", 0o644, ROOT, ROOT)),
    ("write-protected file (mode 0444)", case_read_only_mode, False, UNCHANGED),
    ("another user's file in a writable folder", case_other_users_file, False, UNCHANGED),
    ("root over a file of mode 0444", case_root_over_read_only_mode, True,
     replaced(W, 0o444, NOBODY, NOGROUP)),
    ("another user's file of mode 0600", case_private_file_of_another_user, True,
     replaced(W, 0o600, NOBODY, NOGROUP)),
    ("mode 0644, another group, umask 077", case_other_group_tight_umask, True,
     replaced(W, 0o644, ROOT, USERS)),
    ("group the user is in", case_group_the_user_is_in, True,
     replaced(W, 0o664, NOBODY, USERS)),
    # The process may not give its file that group: it keeps its own.
    ("group the user is not in", case_group_the_user_is_not_in, True,
     replaced(W, 0o644, NOBODY, NOGROUP)),
    ("second hard link", case_second_hard_link, True,
     lambda new: {W: {"content": new}, "camera/copy.cfg": {"content": new}}),
    ("read-only folder, the user's own file", case_read_only_folder_own_file, True,
     in_place(W)),
    ("read-only folder, longer file anyone may write", case_read_only_folder_shared_file, True,
     in_place(W)),
    ("read-only folder, no file", case_read_only_folder_no_file, False, UNCHANGED),
]


def run_case(name, build, succeeds, changes):
    root = scratch_folder.make("kaldrone_identity_")
    try:
        os.chmod(root, 0o755)
        work, preexec = build(root)
        before = snapshot(root)
        r = run(work, preexec=preexec)
        check(r.err == "", name + ": nothing on standard error: " + r.err)
        if succeeds:
            check(r.status == 0 and r.report is not None,
                  "%s: status 0 and the settings (got %d): %r" % (name, r.status, r.out[-300:]))
            check(r.report is not None and r.printed_values() == ANSWERS.report_values(),
                  name + ": shows the values entered")
            if r.new_record is None:
                return
            compare(name, before, snapshot(root), changes(r.new_record))
        else:
            check(r.status == 255 and r.out.endswith(WRITE_ERROR),
                  "%s: status 255 and the write error (got %d): %r" % (name, r.status,
                                                                       r.out[-120:]))
            compare(name, before, snapshot(root), {})
    finally:
        for folder_path, dirs, _ in os.walk(root):
            for d in dirs:
                os.chmod(os.path.join(folder_path, d), 0o755)
        scratch_folder.remove(root)


def strace_works():
    strace = shutil.which("strace")
    return strace is not None and subprocess.run(
        [strace, "-f", "-qq", "-o", "/dev/null", "true"], stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL).returncode == 0


def test_runs_at_once(runs, slow_syncs):
    """Many runs in one folder, each with its own answers, all started at
    once. With `slow_syncs` every fsync of every run is made to last 50 ms
    (strace), which makes the windows between write and read-back of the
    runs overlap."""
    name = "%d runs at once%s" % (runs, ", slow syncs" if slow_syncs else "")
    root = scratch_folder.make("kaldrone_identity_")
    try:
        put(os.path.join(root, CONFIG))
        prefix = []
        if slow_syncs:
            prefix = [shutil.which("strace"), "-f", "-qq", "-o", "/dev/null", "-e",
                      "trace=fsync", "-e", "inject=fsync:delay_exit=50000"]
        answers = [Answers(10 + i, -100 - i, (i % 24 - 12) / 2, 0x200 + i) for i in range(runs)]
        procs = [subprocess.Popen(prefix + [KALDRONE], cwd=root, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=environment(prefix))
                 for _ in answers]
        # Every run waits at its pause until all of them have their answers.
        for p, a in zip(procs, answers):
            p.stdin.write(a.text().encode())
        for p in procs:
            p.stdin.close()
        results = []
        for p, a in zip(procs, answers):
            out, err = p.stdout.read(), p.stderr.read()
            p.wait(timeout=300)
            results.append(Run(p.returncode, out.decode(errors="replace"), err.decode(), a))
        usable = list(zip(results, answers))
        records = set()
        for i, (r, a) in enumerate(usable):
            check(r.status == 0 and r.report is not None,
                  "%s: run %d succeeds (status %d): %r" % (name, i, r.status, r.out[-200:]))
            if r.report is not None:
                check(r.printed_values() == a.report_values(),
                      "%s: run %d shows its own values %s (shows %s)" %
                      (name, i, a.report_values(), r.printed_values()))
                records.add(r.new_record)
        with open(os.path.join(root, CONFIG), "rb") as f:
            final = f.read()
        check(final in records, name + ": the file is one of the records written, whole")
        check(sorted(os.listdir(root)) == [CONFIG], name + ": nothing else left in the folder")
    finally:
        scratch_folder.remove(root)


def test_folder_synced_after_rename():
    name = "folder synced after the rename"
    if not strace_works():
        skip(name + ": strace is not available")
        return
    root = scratch_folder.make("kaldrone_identity_")
    try:
        put(os.path.join(root, CONFIG))
        trace = os.path.join(tempfile.gettempdir(), "kaldrone_identity_trace_%d" % os.getpid())
        r = run(root, prefix=[shutil.which("strace"), "-f", "-qq", "-y", "-o", trace, "-e",
                              "trace=rename,renameat,renameat2,fsync,fdatasync"])
        with open(trace) as f:
            calls = f.read().splitlines()
        os.unlink(trace)
        renames = [i for i, c in enumerate(calls) if re.search(r"rename\w*\(.*%s" % CONFIG, c)]
        folder_syncs = [i for i, c in enumerate(calls)
                        if re.search(r"f(data)?sync\(\d+<%s>\) += 0" % re.escape(
                            os.path.realpath(root)), c)]
        check(r.status == 0, name + ": status 0")
        check(len(renames) == 1 and any(s > renames[0] for s in folder_syncs),
              name + ": an fsync of the folder follows the rename:\n" + "\n".join(calls))
    finally:
        scratch_folder.remove(root)

    # Killed at that sync, the rename has happened: the file is the new
    # record, whole, and nothing is left beside it.
    name = "killed at the folder's sync"
    root = scratch_folder.make("kaldrone_identity_")
    try:
        put(os.path.join(root, CONFIG))
        r = run(root, prefix=[shutil.which("strace"), "-f", "-qq", "-o", "/dev/null", "-e",
                              "trace=fsync", "-e", "inject=fsync:signal=KILL:when=2"])
        with open(os.path.join(root, CONFIG), "rb") as f:
            data = f.read()
        words = struct.unpack("<8I", data) if len(data) == 32 else None
        check("complete sucessfully" not in r.out, name + ": no success line")
        check(words is not None and words[2] == 45500000 and sum(words[:7]) % 2**32 == words[7],
              name + ": the file is the new record, whole")
        check(sorted(os.listdir(root)) == [CONFIG], name + ": nothing else left in the folder")
    finally:
        scratch_folder.remove(root)


def main():
    global KALDRONE
    if os.geteuid() != 0:
        skip("every case: builds files of other users, needs root")
    else:
        with reachable_copy(KALDRONE) as copy:
            KALDRONE = copy
            for name, build, succeeds, changes in CASES:
                run_case(name, build, succeeds, changes)
        KALDRONE = os.path.abspath(sys.argv[1])
    test_runs_at_once(24, slow_syncs=False)
    if strace_works():
        test_runs_at_once(12, slow_syncs=True)
    else:
        skip("runs at once with slow syncs: strace is not available")
    test_folder_synced_after_rename()
    print("%d failed, %d skipped" % (len(FAILURES), len(SKIPPED)))
    return 1 if FAILURES else 77 if SKIPPED else 0  # 77: ctest's skip status


if __name__ == "__main__":
    sys.exit(main())
