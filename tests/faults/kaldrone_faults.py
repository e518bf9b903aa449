#!/usr/bin/env python3
"""Faults around kaldrone's configuration file and its input, on the built
program: a folder it may not write, a full file system, a kill while the
file is written, and standard input that ends at each prompt.

Usage: kaldrone_faults.py <kaldrone>

Whatever happens, an existing ccd_info.cfg is either left byte for byte as
it was or replaced by a complete, verified new record; a failure is
reported with status 255 and an "Error: " line on standard output.

The file-system cases mount small tmpfs folders and run the program as
nobody, which needs root; as another user the folder without write
permission works as it is, and a case whose mechanism is unavailable says
so and is counted as skipped.
"""

import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import time

from program_copy import reachable_copy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import scratch_folder  # noqa: E402  (found through the path above)

KALDRONE = os.path.abspath(sys.argv[1])
CONFIG = "ccd_info.cfg"
ANSWERS = "\n45.5959\n-120.5959\n-8\n378\n5\n10\n"
NOBODY = 65534
FAILURES = []
SKIPPED = []

# A valid record of another set-up (checksum 0x4c6), left by an earlier run.
OLD_RECORD = struct.pack("<8i", 1, 100, 101, 102, 0x378, 10, 20, 0x4C6)


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print("FAIL:", what)
    else:
        print("ok:", what)


def skip(what):
    SKIPPED.append(what)
    print("SKIP:", what)


def run(cwd, stdin_text=ANSWERS, preexec=None, prefix=(), timeout=120, program=KALDRONE):
    result = subprocess.run(list(prefix) + [program], input=stdin_text.encode(), cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=preexec, timeout=timeout)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode()


def valid_record(data):
    if len(data) != 32:
        return False
    words = struct.unpack("<8I", data)
    return words[0] == 1 and sum(words[:7]) % 2**32 == words[7]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def put_old_file(folder):
    with open(os.path.join(folder, CONFIG), "wb") as f:
        f.write(OLD_RECORD)


def expect_write_error(name, folder, status, out, err):
    check(status == 255, "%s: status 255 (got %d)" % (name, status))
    check("Error: writing config file\n" in out, name + ": reports the write error")
    check(err == "", name + ": nothing on standard error")
    check(read(os.path.join(folder, CONFIG)) == OLD_RECORD,
          name + ": ccd_info.cfg unchanged")
    check(sorted(os.listdir(folder)) == [CONFIG], name + ": nothing else left in the folder: " +
          repr(sorted(os.listdir(folder))))


def sh(*args):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT).returncode


class Tmpfs:
    """A tmpfs mounted on a fresh folder (root only)."""

    def __init__(self, options):
        self.folder = scratch_folder.make("kaldrone_fault_")
        self.options = options
        self.mounted = False

    def __enter__(self):
        if os.geteuid() == 0 and sh("mount", "-t", "tmpfs", "-o", self.options, "tmpfs",
                                    self.folder) == 0:
            self.mounted = True
        return self

    def __exit__(self, *exc):
        if self.mounted:
            sh("umount", self.folder)
        scratch_folder.remove(self.folder)


def test_config_name_taken_by_a_folder():
    name = "ccd_info.cfg is a folder"
    folder = scratch_folder.make("kaldrone_fault_")
    try:
        os.mkdir(os.path.join(folder, CONFIG))
        status, out, err = run(folder)
        check(status == 255, "%s: status 255 (got %d)" % (name, status))
        check("Error: writing config file\n" in out, name + ": reports the write error")
        check(os.path.isdir(os.path.join(folder, CONFIG)) and
              os.listdir(os.path.join(folder, CONFIG)) == [], name + ": the folder is untouched")
        check(sorted(os.listdir(folder)) == [CONFIG], name + ": nothing else left in the folder")
    finally:
        scratch_folder.remove(folder)


def test_read_only_mount():
    name = "read-only file system"
    if os.geteuid() != 0:
        skip(name + ": needs root to mount")
        return
    with Tmpfs("size=64k") as fs:
        if not fs.mounted:
            skip(name + ": tmpfs cannot be mounted here")
            return
        put_old_file(fs.folder)
        if sh("mount", "-o", "remount,ro", fs.folder) != 0:
            skip(name + ": cannot remount read-only")
            return
        status, out, err = run(fs.folder)
        expect_write_error(name, fs.folder, status, out, err)


def drop_to_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def test_folder_not_writable():
    name = "folder without write permission"
    folder = scratch_folder.make("kaldrone_fault_")
    try:
        put_old_file(folder)
        # Neither the file nor the folder may be written by the one who runs
        # the program (the file's owner could rewrite it in place otherwise).
        os.chmod(os.path.join(folder, CONFIG), 0o444)
        os.chmod(folder, 0o555)
        # Root may write anywhere, so the program runs as nobody then.
        preexec = drop_to_nobody if os.geteuid() == 0 else None
        try:
            with reachable_copy(KALDRONE) as copy:
                status, out, err = run(folder, preexec=preexec, program=copy)
        except (PermissionError, subprocess.SubprocessError) as e:
            skip(name + ": cannot run the program without write permission: " + str(e))
            return
        if status == 126 or "Permission denied" in err:
            skip(name + ": nobody may not run " + KALDRONE)
            return
        expect_write_error(name, folder, status, out, err)
    finally:
        os.chmod(folder, 0o755)
        scratch_folder.remove(folder)


def fill(folder, what):
    """Uses up the free blocks or the free inodes of the file system of
    `folder`; returns the files made for it."""
    made = []
    try:
        if what == "blocks":
            made.append(os.path.join(folder, "filler"))
            with open(made[-1], "wb", buffering=0) as f:
                for size in (4096, 1):
                    try:
                        while True:
                            f.write(b"\0" * size)
                    except OSError:
                        pass
        else:
            while True:
                made.append(os.path.join(folder, "filler%d" % len(made)))
                open(made[-1], "wb").close()
    except OSError:
        made.pop()
    return made


def test_full_file_system():
    for what in ("blocks", "inodes"):
        name = "full file system (no free %s)" % what[:-1]
        if os.geteuid() != 0:
            skip(name + ": needs root to mount a small tmpfs")
            continue
        with Tmpfs("size=64k,nr_inodes=16") as fs:
            if not fs.mounted:
                skip(name + ": tmpfs cannot be mounted here")
                continue
            put_old_file(fs.folder)
            inode = os.stat(os.path.join(fs.folder, CONFIG)).st_ino
            made = fill(fs.folder, what)
            status, out, err = run(fs.folder)
            for path in made:
                os.unlink(path)
            if what == "blocks":
                expect_write_error(name, fs.folder, status, out, err)
            else:
                # No new file can be made, but the old one is writable and
                # takes the new record over its own bytes.
                path = os.path.join(fs.folder, CONFIG)
                check(status == 0 and err == "", "%s: status 0 (got %d)" % (name, status))
                check(valid_record(read(path)) and read(path) != OLD_RECORD and
                      os.stat(path).st_ino == inode, name + ": the new record in the same file")
                check(sorted(os.listdir(fs.folder)) == [CONFIG],
                      name + ": nothing else left in the folder")


# A file-size limit meets the record's write: at the first byte (0), or in
# its middle (16), with SIGXFSZ ignored or at its default action (which the
# kernel would use to end the run in the middle of writing), over a file
# that is replaced or, with a second name in another folder, written in
# place. The write comes back as an error and the old bytes are put back:
# never 16 new bytes before 16 old ones.
SIZE_LIMITS = [
    (0, True, False),
    (0, False, False),
    (16, False, False),
    (16, False, True),
    (16, True, True),
    (0, False, True),
]


def test_file_size_limit():
    def limited(limit, ignore):
        def preexec():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore else signal.SIG_DFL)
        return preexec

    for limit, ignore, second_link in SIZE_LIMITS:
        name = "file size limit %d, SIGXFSZ %s, %s" % (
            limit, "ignored" if ignore else "at its default",
            "a second hard link" if second_link else "one name")
        root = scratch_folder.make("kaldrone_fault_")
        try:
            folder = os.path.join(root, "work")
            os.mkdir(folder)
            put_old_file(folder)
            other = os.path.join(root, "copy.cfg")
            if second_link:
                os.link(os.path.join(folder, CONFIG), other)
            status, out, err = run(folder, preexec=limited(limit, ignore))
            expect_write_error(name, folder, status, out, err)
            check(out.endswith("Error: writing config file\n"),
                  name + ": the error line ends the output: %r" % out[-60:])
            if second_link:
                check(read(other) == OLD_RECORD and os.path.samefile(other, os.path.join(
                    folder, CONFIG)), name + ": the other name, the same file, the old bytes")
        finally:
            scratch_folder.remove(root)


def test_full_file_system_in_place():
    # A file with a second name is written over its own bytes: on a full
    # file system the record takes the blocks the file has, and a file that
    # has none (empty) cannot take it and stays as it was.
    for old, succeeds in ((OLD_RECORD, True), (b"", False)):
        name = "full file system, a second hard link, %s" % (
            "the old record" if old else "an empty file")
        if os.geteuid() != 0:
            skip(name + ": needs root to mount a small tmpfs")
            continue
        with Tmpfs("size=64k,nr_inodes=16") as fs:
            if not fs.mounted:
                skip(name + ": tmpfs cannot be mounted here")
                continue
            folder = os.path.join(fs.folder, "work")
            os.mkdir(folder)
            path = os.path.join(folder, CONFIG)
            with open(path, "wb") as f:
                f.write(old)
            other = os.path.join(fs.folder, "copy.cfg")
            os.link(path, other)
            made = fill(fs.folder, "blocks")
            status, out, err = run(folder)
            for filler in made:
                os.unlink(filler)
            check(err == "", name + ": nothing on standard error")
            if succeeds:
                check(status == 0 and valid_record(read(path)) and read(path) != OLD_RECORD,
                      "%s: status 0 and the new record (got %d)" % (name, status))
            else:
                check(status == 255 and out.endswith("Error: writing config file\n"),
                      "%s: status 255 and the write error (got %d)" % (name, status))
                check(read(path) == old, name + ": the file as it was")
            check(read(other) == read(path) and os.path.samefile(other, path),
                  name + ": both names, one file")
            check(sorted(os.listdir(folder)) == [CONFIG], name + ": nothing else in the folder")


def old_or_complete(folder):
    data = read(os.path.join(folder, CONFIG))
    return data == OLD_RECORD or valid_record(data)


def test_killed_at_each_step_of_the_write():
    # strace stops the program with SIGKILL at the first call of each system
    # call the write goes through: the record's file is synced, closed and
    # renamed onto ccd_info.cfg, in that order.
    strace = shutil.which("strace")
    if strace is None:
        skip("killed at fsync, close and rename: strace is not installed")
        return
    for calls in ("fsync", "rename,renameat,renameat2"):
        name = "killed at " + calls.split(",")[0]
        folder = scratch_folder.make("kaldrone_fault_")
        try:
            put_old_file(folder)
            prefix = (strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls,
                      "-e", "inject=%s:signal=KILL" % calls)
            status, out, err = run(folder, prefix=prefix)
            check("complete sucessfully" not in out, name + ": no success line")
            check(read(os.path.join(folder, CONFIG)) == OLD_RECORD,
                  name + ": ccd_info.cfg unchanged")
        finally:
            scratch_folder.remove(folder)


def test_killed_at_any_moment():
    # Kills at moments spread over a whole run and past its end: whenever the kill lands,
    # ccd_info.cfg is the old record or a complete new one.
    folder = scratch_folder.make("kaldrone_fault_")
    try:
        put_old_file(folder)
        start = time.monotonic()
        run(folder)
        whole_s = time.monotonic() - start
        outcomes = set()
        for k in range(1, 16):
            put_old_file(folder)
            p = subprocess.Popen([KALDRONE], cwd=folder, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            p.stdin.write(ANSWERS.encode())
            p.stdin.close()
            time.sleep(whole_s * k / 12)  # the last ones after the run ends
            p.kill()
            p.wait()
            data = read(os.path.join(folder, CONFIG))
            outcomes.add("old" if data == OLD_RECORD else "new" if valid_record(data) else "torn")
            for leftover in os.listdir(folder):
                if leftover != CONFIG:
                    os.unlink(os.path.join(folder, leftover))
        check(outcomes <= {"old", "new"},
              "killed at 15 moments of a run: ccd_info.cfg old or complete (%s)" %
              ", ".join(sorted(outcomes)))
    finally:
        scratch_folder.remove(folder)


# The input, cut after each answer: the prompt that then meets the end of
# the input, and how the output ends.
PROMPT = "  Enter value (%s) -> "
ENDINGS = [
    ("", "Press Return to continue...\n"),
    ("\n", PROMPT % "-90.00 < x < 90.00"),
    ("\n91\n", PROMPT % "-90.00 < x < 90.00"),  # asked again, then the end
    ("\n45\n", PROMPT % "-180.00 < x < 180.00"),
    ("\n45\n-120\n", PROMPT % "-12.00 < x < 12.00"),
    ("\n45\n-120\n-8\n", "  Enter print port address -> "),
    ("\n45\n-120\n-8\n\n", "  Enter print port address -> "),  # empty: asked again
    ("\n45\n-120\n-8\n378\n", PROMPT % "0.00 < x < 20.00"),
    ("\n45\n-120\n-8\n378\n5\n", PROMPT % "0.00 < x < 100.00"),
]


def test_input_ending_at_each_prompt():
    for with_old in (False, True):
        for stdin_text, last_prompt in ENDINGS:
            name = "input ends at %r%s" % (last_prompt.strip(), " (old file)" if with_old else "")
            name += " after %r" % stdin_text
            folder = scratch_folder.make("kaldrone_fault_")
            try:
                if with_old:
                    put_old_file(folder)
                status, out, err = run(folder, stdin_text=stdin_text, timeout=30)
                check(status == 255, name + ": status 255 (got %d)" % status)
                check(out.endswith(last_prompt + "Error: end of input\n"),
                      name + ": the message follows that prompt: " + repr(out[-80:]))
                check(err == "", name + ": nothing on standard error")
                expected = [CONFIG] if with_old else []
                check(sorted(os.listdir(folder)) == expected, name + ": no new file")
                if with_old:
                    check(read(os.path.join(folder, CONFIG)) == OLD_RECORD,
                          name + ": ccd_info.cfg unchanged")
            finally:
                scratch_folder.remove(folder)
    # The last answer without its line end is still an answer.
    folder = scratch_folder.make("kaldrone_fault_")
    try:
        status, out, err = run(folder, stdin_text=ANSWERS[:-1])
        check(status == 0 and valid_record(read(os.path.join(folder, CONFIG))),
              "last answer without a line end: accepted, file written")
    finally:
        scratch_folder.remove(folder)


def test_output_on_dev_full():
    # Standard output that takes nothing (/dev/full): the messages are lost,
    # the program says so on standard error and ends with 255 before it
    # touches the file, which keeps its bytes and its inode.
    folder = scratch_folder.make("kaldrone_fault_")
    try:
        put_old_file(folder)
        inode = os.stat(os.path.join(folder, CONFIG)).st_ino
        with open("/dev/full", "w") as full:
            p = subprocess.run([KALDRONE], input=ANSWERS.encode(), cwd=folder, stdout=full,
                               stderr=subprocess.PIPE, timeout=120)
        check(p.returncode == 255, "output on /dev/full: ends with 255 (got %d)" % p.returncode)
        check(p.stderr == b"kaldrone: writing to standard output: No space left on device\n",
              "output on /dev/full: says so on standard error: %r" % p.stderr)
        path = os.path.join(folder, CONFIG)
        check(read(path) == OLD_RECORD and os.stat(path).st_ino == inode,
              "output on /dev/full: ccd_info.cfg keeps its bytes and inode")
        check(sorted(os.listdir(folder)) == [CONFIG], "output on /dev/full: nothing left over")
    finally:
        scratch_folder.remove(folder)


def without_leak_check():
    """LeakSanitizer, in the sanitizer build, cannot work under strace."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    return env


def test_record_swapped_after_the_rename():
    # strace holds kaldrone for 5 s just after its rename returns; meanwhile
    # another valid record takes the name. The read-back finds a record that
    # is not the one written: the run fails and shows nothing of it.
    strace = shutil.which("strace")
    if strace is None:
        check(False, "record swapped after the rename: strace is installed")
        return
    name = "record swapped after the rename"
    folder = scratch_folder.make("kaldrone_fault_")
    try:
        put_old_file(folder)
        path = os.path.join(folder, CONFIG)
        old_inode = os.stat(path).st_ino
        calls = "rename,renameat,renameat2"
        p = subprocess.Popen([strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls,
                              "-e", "inject=%s:delay_exit=5000000" % calls, KALDRONE],
                             cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=without_leak_check())
        p.stdin.write(ANSWERS.encode())
        p.stdin.close()
        # Polled with a bound that only catches a hang.
        deadline = time.monotonic() + 120
        while (os.stat(path).st_ino == old_inode and p.poll() is None and
               time.monotonic() < deadline):
            time.sleep(0.01)
        other = struct.pack("<8i", 1, 7, 8, 9, 0x278, 30, 40, 1 + 7 + 8 + 9 + 0x278 + 30 + 40)
        swapped = os.path.join(folder, "swapped")
        with open(swapped, "wb") as f:
            f.write(other)
        os.rename(swapped, path)
        out = p.stdout.read().decode(errors="replace")
        p.stderr.read()
        p.wait(timeout=300)
        p.stdout.close()
        p.stderr.close()
        check(p.returncode == 255, "%s: status 255 (got %d)" % (name, p.returncode))
        check(out.endswith("Verifing config file 'CCD_INFO.CFG'\n\nError: reading config file\n"),
              name + ": the read-back refuses it: " + repr(out[-120:]))
        check("Config file Settings" not in out, name + ": its settings are not shown")
        check(read(path) == other and sorted(os.listdir(folder)) == [CONFIG],
              name + ": the other record left as it is, nothing else in the folder")
    finally:
        scratch_folder.remove(folder)


def main():
    test_input_ending_at_each_prompt()
    test_folder_not_writable()
    test_read_only_mount()
    test_config_name_taken_by_a_folder()
    test_full_file_system()
    test_file_size_limit()
    test_full_file_system_in_place()
    test_killed_at_each_step_of_the_write()
    test_killed_at_any_moment()
    test_output_on_dev_full()
    test_record_swapped_after_the_rename()
    print("%d failed, %d skipped" % (len(FAILURES), len(SKIPPED)))
    return 1 if FAILURES else 77 if SKIPPED else 0  # 77: ctest's skip status


if __name__ == "__main__":
    sys.exit(main())
