"""Every call that can fail, failed in turn through libfiu.

For each failure point the run is made once with nothing failing, which counts the calls
and logs what each one acts on, and then once per position with exactly that call failed.
Each failed call's file decides what the run must do: end with the status and the one
message the program gives for it, or, where a failure is ignored on purpose (the self-check's
own file, closing the pair file or the source), end exactly as without the fault. In every
run the source and the pair file stay unchanged, nothing ends by a signal, and no
destination appears when the failure comes before it would be opened.

The fault plan (fault_plan.c) does the counting and logging; it is preloaded ahead of
libfiu's POSIX preload library, which makes the calls fail. fiu-run would also preload
fiu_run_preload.so, which only reads FIU_ENABLE and starts libfiu's remote control; the
plan initialises libfiu and enables its one point itself.
"""

import errno
import os
import pathlib
import struct
import tempfile

from fault_harness import (BINARY, PAIRS, PAIRS_SUMMARY, FaultTestCase, count, fatal_error,
                           fault_plan_env, main_skipped_as_77, make_source, memory_error,
                           one_processor, read_failure, replaced, skip_without_fault_plan,
                           write_failure)
from harness import (in_place_error, is_new_file_name, open_error, strerror,
                     write_failure_reason)

# When set, every position tried is noted there: point, mode, position, file, outcome.
TABLE = os.environ.get("STRREP_FAULT_TABLE", "")

# Three read blocks of the engine and a bit: reads and writes fail at the start, in the
# middle and at the end of the source.
SOURCE = make_source(700 * 1024, seed=3)
EXPECTED, REPLACEMENTS = replaced(SOURCE)
OLD_DEST = b"an older destination\n"

# What a failed call must do, by the kind of call.
AS_WITHOUT_FAULT = "as without the fault"
PAIRS_OPEN_ERROR = "pair file open error"
PAIRS_READ_ERROR = "pair file read error"
SOURCE_OPEN_ERROR = "source open error"
SOURCE_READ_ERROR = "source read error"
DEST_OPEN_ERROR = "destination open error"
DEST_OPENED_ERROR = "destination open error after it was opened"
DEST_WRITE_ERROR = "destination write error"
DEST_CLOSE_ERROR = "destination close error"
STDOUT_PIECE_LOST = "stdout piece lost"
IN_PLACE_REFUSED = "in-place editing refused with the errno's text"
WIDER_ACL_REFUSED = "in-place editing refused: the ACL cannot be kept without wider access"
NEW_FILE_ERROR = "new file write error"
NEW_FILE_FAILURE = "new file not finished or renamed, with the errno's text"
STDOUT_LOST_BEFORE_COMMIT = "stdout piece lost and the original kept"


class Call:
    """One logged call of the armed point."""

    def __init__(self, fields):
        self.index = int(fields[0])
        self.failed = fields[1] == "1"
        self.subject = fields[2]
        self.result = int(fields[3])


class PlanLog:
    """The fault plan's log of one run."""

    def __init__(self, path):
        self.calls, self.total = [], None
        text = path.read_text() if path.exists() else ""
        for line in text.splitlines():
            fields = line.split(" ")
            if fields[0] == "call":
                self.calls.append(Call(fields[1:]))
            elif fields[0] == "calls":
                self.total = int(fields[1])

    def call(self, index):
        return next((c for c in self.calls if c.index == index), None)


def note(*fields):
    if TABLE:
        with open(TABLE, "a") as table:
            table.write("\t".join(str(f) for f in fields) + "\n")


class FaultPlanTestCase(FaultTestCase):
    """Runs the tool on the fixture with one failure point armed."""

    # The destination's name; "source" edits the source in place.
    dest_name = "dest"

    def setUp(self):
        skip_without_fault_plan(self)
        super().setUp()
        logs = tempfile.TemporaryDirectory(prefix="strrep-fault-log-")
        self.addCleanup(logs.cleanup)
        self.log_path = pathlib.Path(logs.name) / "plan.log"
        self.binary = os.path.realpath(BINARY)

    def prepare(self, dest_before):
        for name in ("pairs", "source", "dest"):
            (self.folder / name).unlink(missing_ok=True)
        self.write("pairs", PAIRS)
        self.write("source", SOURCE)
        self.files_before = {"pairs": PAIRS, "source": SOURCE}
        if dest_before is not None:
            self.write("dest", dest_before)
            self.files_before["dest"] = dest_before
        self.dest_before = dest_before

    def run_planned(self, point, position, onward=False, error=errno.EIO):
        (self.folder / "dest").unlink(missing_ok=True)
        if self.dest_before is not None:
            self.write("dest", self.dest_before)
        if self.dest_name == "source":
            self.write("source", SOURCE)  # an earlier run may have replaced it
            self.source_written()
        plan = "%s:%d%s" % (point, position, "+" if onward else "")
        # On one processor the engine runs on one thread, and each call has one
        # place in the order of the calls.
        outcome = self.run_strrep("pairs", "source", self.dest_name,
                                  env=fault_plan_env(plan, error, self.log_path),
                                  preexec_fn=one_processor)
        return outcome, PlanLog(self.log_path)

    def source_written(self):
        """Called each time the source is written afresh."""

    def role(self, subject):
        """Which file a call acts on: exe, pairs, source, dest, tty, stdout, the folder
        (dir), the new file of an in-place run (new) or the path."""
        if subject in ("/proc/self/exe", self.binary):
            return "exe"
        # After the commit the original is a file without a name.
        subject = subject.removesuffix("?(deleted)")
        name = os.path.basename(subject)
        if is_new_file_name(name):
            return "new"
        if subject == "/dev/tty":
            return "tty"
        if subject.startswith("pipe:"):
            return "stdout"
        path = os.path.realpath(os.path.join(self.folder, subject))
        if path == os.path.realpath(self.folder):
            return "dir"
        for name in ("pairs", "source", "dest"):
            if path == os.path.realpath(self.folder / name):
                return name
        return subject

    def full_run(self):
        """stdout, status and files of the run without a fault."""
        files = dict(self.files_before, **{self.dest_name: EXPECTED})
        return PAIRS_SUMMARY + count(REPLACEMENTS), 0, files

    def expected(self, kind, failed, log, baseline_log, error):
        """stdout, status and files for a run whose first failed call is `failed`, with
        `error`."""
        untouched = dict(self.files_before)
        opened = dict(self.files_before, dest=self.dest_before or b"")
        if kind == AS_WITHOUT_FAULT:
            return self.full_run()
        if kind == IN_PLACE_REFUSED:
            return PAIRS_SUMMARY + in_place_error(b"source", strerror(error)), 1, untouched
        if kind == WIDER_ACL_REFUSED:
            return (PAIRS_SUMMARY + in_place_error(
                b"source", b"its ACL cannot be kept (%s) and the new file would give wider "
                           b"access" % strerror(error)), 1, untouched)
        if kind == NEW_FILE_ERROR:
            # The count covers the source; the original stays and the new file is gone.
            return (PAIRS_SUMMARY + count(REPLACEMENTS) + write_failure(b"source"), 255,
                    untouched)
        if kind == NEW_FILE_FAILURE:
            return (PAIRS_SUMMARY + count(REPLACEMENTS)
                    + write_failure_reason(b"source", strerror(error)), 255, untouched)
        if kind == PAIRS_OPEN_ERROR:
            return open_error(b"pairs"), 1, untouched
        if kind == PAIRS_READ_ERROR:
            return fatal_error(b"unable to read pairs"), 1, untouched
        if kind == SOURCE_OPEN_ERROR:
            return PAIRS_SUMMARY + open_error(b"source"), 1, untouched
        if kind == DEST_OPEN_ERROR:
            return PAIRS_SUMMARY + open_error(b"dest"), 1, untouched
        if kind == DEST_OPENED_ERROR:
            return PAIRS_SUMMARY + open_error(b"dest"), 1, opened
        if kind == SOURCE_READ_ERROR:
            # The bytes read before the failure are processed, as if the source ended
            # there; with none, the source cannot pass for an empty one.
            got = sum(c.result for c in log.calls if c.index < failed.index
                      and self.role(c.subject) == "source" and c.result > 0)
            if got == 0:
                return PAIRS_SUMMARY + fatal_error(b"unable to read source"), 1, untouched
            dest, replacements = replaced(SOURCE[:got])
            files = untouched if self.dest_name == "source" else dict(untouched, dest=dest)
            return (PAIRS_SUMMARY + count(replacements) + read_failure(b"source"), 255,
                    files)
        if kind == DEST_WRITE_ERROR:
            # Nothing is written after a failed write; the count still covers the source.
            written = sum(c.result for c in log.calls if not c.failed and c.result > 0
                          and self.role(c.subject) == "dest")
            return (PAIRS_SUMMARY + count(REPLACEMENTS) + write_failure(b"dest"), 255,
                    dict(untouched, dest=EXPECTED[:written]))
        if kind == DEST_CLOSE_ERROR:
            return (PAIRS_SUMMARY + count(REPLACEMENTS) + write_failure(b"dest"), 255,
                    dict(untouched, dest=EXPECTED))
        if kind == STDOUT_PIECE_LOST:
            # Only the piece whose printing failed is missing, and the failed output makes
            # a run that would end with 0 end with 255.
            stdout, _, files = self.full_run()
            pieces = [c.result for c in baseline_log.calls]
            start = sum(pieces[:failed.index - 1])
            return stdout[:start] + stdout[start + pieces[failed.index - 1]:], 255, files
        if kind == STDOUT_LOST_BEFORE_COMMIT:
            stdout, status, _ = self.expected(STDOUT_PIECE_LOST, failed, log, baseline_log,
                                              error)
            return stdout, status, untouched
        raise AssertionError("no expectation for " + kind)

    def count_calls(self, point):
        """The run with nothing failing: the full result, and its log."""
        outcome, log = self.run_planned(point, 0)
        self.assertOutcome(outcome, *self.full_run())
        self.assertIsNotNone(log.total, "no count at exit")
        return log

    def sweep(self, point, kinds, error=errno.EIO, onward=False, dest_before=None,
              mode=None):
        """Fails each call of `point` in turn; `kinds` gives by file what a failed call must
        do, or a list of that for the file's calls in their order. Returns the files the
        failed calls acted on, by position."""
        self.prepare(dest_before)
        baseline = self.count_calls(point)
        self.assertEqual(len(baseline.calls), baseline.total,
                         "some calls of %s went through a function the plan does not "
                         "wrap, so their files are unknown" % point)
        roles = {}
        # Which of its file's calls each position is.
        seen = {}
        turns = {}
        for call in baseline.calls:
            role = self.role(call.subject)
            turns[call.index] = seen.get(role, 0)
            seen[role] = turns[call.index] + 1
        for position in range(1, baseline.total + 1):
            with self.subTest(point=point, position=position, errno=error, onward=onward,
                              dest_before=dest_before):
                outcome, log = self.run_planned(point, position, onward, error)
                failed = log.call(position)
                self.assertIsNotNone(failed, "the call at %d was not logged" % position)
                self.assertTrue(failed.failed)
                role = self.role(failed.subject)
                roles[position] = role
                self.assertIn(role, kinds, "a call of %s on an unexpected file" % point)
                kind = kinds[role]
                if isinstance(kind, list):
                    self.assertEqual(len(kind), seen[role],
                                     "%s has other calls on %s" % (point, role))
                    kind = kind[turns[position]]
                note(point, mode or ("from" if onward else "at"), position, role, kind,
                     outcome.run.status)
                with self.subTest(file=role, kind=kind):
                    self.assertOutcome(outcome, *self.expected(kind, failed, log, baseline,
                                                               error))
        return roles


class CallFailureTest(FaultPlanTestCase):
    """Each call on a file, failed in turn."""

    def test_each_call_fails_with_the_status_its_file_gives(self):
        # point, errno of the failed call, by file what the failed call must do
        rows = [
            ("posix/stdio/oc/fopen", errno.EACCES, {"pairs": PAIRS_OPEN_ERROR}),
            ("posix/io/oc/open", errno.EACCES,
             {"exe": AS_WITHOUT_FAULT, "tty": AS_WITHOUT_FAULT,
              "source": SOURCE_OPEN_ERROR, "dest": DEST_OPEN_ERROR}),
            ("fault_plan/fstat", errno.EIO,
             {"exe": AS_WITHOUT_FAULT, "pairs": PAIRS_OPEN_ERROR,
              "source": SOURCE_OPEN_ERROR, "dest": DEST_OPENED_ERROR,
              "stdout": AS_WITHOUT_FAULT}),
            ("posix/io/rw/ftruncate", errno.EIO, {"dest": DEST_OPENED_ERROR}),
            ("posix/stdio/gp/getc", errno.EIO, {"pairs": PAIRS_READ_ERROR}),
            ("posix/stdio/oc/fclose", errno.EIO, {"pairs": AS_WITHOUT_FAULT}),
            ("posix/io/rw/read", errno.EIO,
             {"exe": AS_WITHOUT_FAULT, "source": SOURCE_READ_ERROR}),
            ("posix/io/rw/write", errno.ENOSPC, {"dest": DEST_WRITE_ERROR}),
            ("posix/io/oc/close", errno.EIO,
             {"exe": AS_WITHOUT_FAULT, "tty": AS_WITHOUT_FAULT,
              "source": AS_WITHOUT_FAULT, "dest": DEST_CLOSE_ERROR}),
            ("posix/stdio/sp/vfprintf", errno.EIO, {"stdout": STDOUT_PIECE_LOST}),
        ]
        must_see = {"pairs", "source", "dest"}
        for point, error, kinds in rows:
            for dest_before in (None, OLD_DEST):
                roles = self.sweep(point, kinds, error=error, dest_before=dest_before)
                with self.subTest(point=point, dest_before=dest_before):
                    # Each file the point can fail on is in fact failed at least once; a
                    # destination made just now is not truncated.
                    expected = set(kinds) & must_see
                    if point == "posix/io/rw/ftruncate" and dest_before is None:
                        expected = set()
                    self.assertEqual(set(roles.values()) & must_see, expected)

    def test_a_disk_that_stays_full(self):
        # From the failed write on every write fails; the first failure stops the writing.
        self.sweep("posix/io/rw/write", {"dest": DEST_WRITE_ERROR}, error=errno.ENOSPC,
                   onward=True)


class InPlaceFailureTest(FaultPlanTestCase):
    """An in-place run (the source as its own destination) with each call on the source,
    its folder or the new file failed in turn: the original stays byte for byte and the new
    file is removed, with the status of the same failure of any run."""

    dest_name = "source"

    def test_each_call_leaves_the_original_as_it_was(self):
        # point, errno of the failed call, by file what the failed call must do. The
        # folder is opened twice: to find the file, and to sync the new name at the end.
        rows = [
            ("posix/io/oc/open", errno.EACCES,
             {"exe": AS_WITHOUT_FAULT, "tty": AS_WITHOUT_FAULT,
              "source": SOURCE_OPEN_ERROR}),
            ("fault_plan/openat", errno.EACCES,
             {"dir": [IN_PLACE_REFUSED, AS_WITHOUT_FAULT], "source": IN_PLACE_REFUSED,
              "new": IN_PLACE_REFUSED}),
            ("fault_plan/openat", errno.EMFILE,
             {"dir": [IN_PLACE_REFUSED, AS_WITHOUT_FAULT], "source": IN_PLACE_REFUSED,
              "new": IN_PLACE_REFUSED}),
            # Without unnamed files the new file is named beside the original.
            ("fault_plan/tmpfile", errno.EOPNOTSUPP, {"new": AS_WITHOUT_FAULT}),
            ("fault_plan/tmpfile", errno.EISDIR, {"new": AS_WITHOUT_FAULT}),
            ("fault_plan/tmpfile", errno.EROFS, {"new": IN_PLACE_REFUSED}),
            # A file system without the lock: the edit goes on unlocked.
            ("fault_plan/flock", errno.ENOLCK, {"source": AS_WITHOUT_FAULT}),
            ("fault_plan/flock", errno.EIO, {"source": IN_PLACE_REFUSED}),
            ("fault_plan/fchown", errno.EIO, {"new": IN_PLACE_REFUSED}),
            # Not allowed to give the owner, the run gives the group alone: here both are
            # the process's own, so nothing is lost.
            ("fault_plan/fchown", errno.EPERM, {"new": AS_WITHOUT_FAULT}),
            # The original's ACL is read when the new file is made; it has none, so the one
            # the new file may have inherited is removed.
            ("fault_plan/fgetxattr", errno.EIO, {"source": IN_PLACE_REFUSED}),
            ("fault_plan/fremovexattr", errno.EIO, {"new": AS_WITHOUT_FAULT}),
            ("fault_plan/flistxattr", errno.EIO, {"source": NEW_FILE_FAILURE}),
            # 0600 while the new file is written, the original's bits at the end.
            ("fault_plan/fchmod", errno.EIO, {"new": [IN_PLACE_REFUSED, NEW_FILE_FAILURE]}),
            ("posix/io/rw/write", errno.ENOSPC, {"new": NEW_FILE_ERROR}),
            ("posix/io/sync/fsync", errno.EIO, {"new": NEW_FILE_FAILURE,
                                                 "dir": AS_WITHOUT_FAULT}),
            ("fault_plan/linkat", errno.EIO, {"new": NEW_FILE_FAILURE}),
            ("fault_plan/renameat", errno.EIO, {"new": NEW_FILE_FAILURE}),
            ("fault_plan/renameat", errno.EPERM, {"new": NEW_FILE_FAILURE}),
            ("posix/io/oc/close", errno.EIO,
             {"exe": AS_WITHOUT_FAULT, "tty": AS_WITHOUT_FAULT,
              "source": AS_WITHOUT_FAULT, "dir": AS_WITHOUT_FAULT,
              "new": NEW_FILE_FAILURE}),
            ("posix/io/rw/read", errno.EIO,
             {"exe": AS_WITHOUT_FAULT, "source": SOURCE_READ_ERROR}),
            # The count reaches standard output before the commit, or the file stays.
            ("posix/stdio/sp/vfprintf", errno.EIO, {"stdout": STDOUT_LOST_BEFORE_COMMIT}),
        ]
        for point, error, kinds in rows:
            roles = self.sweep(point, kinds, error=error, mode="in place")
            with self.subTest(point=point, error=error):
                self.assertEqual(set(roles.values()) & {"source", "dir", "new", "stdout"},
                                 set(kinds) & {"source", "dir", "new", "stdout"})

    def test_a_disk_that_stays_full(self):
        self.sweep("posix/io/rw/write", {"new": NEW_FILE_ERROR}, error=errno.ENOSPC,
                   onward=True, mode="in place from")


def acl_value(entries):
    """The system.posix_acl_access value of `entries`: (tag, permission bits, id), in the
    kernel's order (by tag, then id)."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", tag, perm, ident)
                                           for tag, perm, ident in entries)


UNDEFINED_ID = 0xFFFFFFFF
USER_OBJ, USER, GROUP_OBJ, MASK, OTHER = 0x01, 0x02, 0x04, 0x10, 0x20
# nobody may read and write; the group none, but the mask is rw: without the ACL, the group
# bits would be the mask's and the group could read and write.
ACL_WIDER_WITHOUT = acl_value([(USER_OBJ, 6, UNDEFINED_ID), (USER, 6, 65534),
                               (GROUP_OBJ, 0, UNDEFINED_ID), (MASK, 6, UNDEFINED_ID),
                               (OTHER, 0, UNDEFINED_ID)])
# nobody and the group may read, the mask no more: without the ACL nobody gains nothing.
ACL_NO_WIDER_WITHOUT = acl_value([(USER_OBJ, 6, UNDEFINED_ID), (USER, 4, 65534),
                                  (GROUP_OBJ, 4, UNDEFINED_ID), (MASK, 4, UNDEFINED_ID),
                                  (OTHER, 0, UNDEFINED_ID)])


class InPlaceAttributeFailureTest(FaultPlanTestCase):
    """An in-place run on a source with an ACL and a user.* attribute, each call that reads
    or copies them failed in turn: the ACL is read and set when the new file is made, the
    attribute copied once its content is written."""

    dest_name = "source"
    acl = ACL_WIDER_WITHOUT

    def source_written(self):
        os.setxattr(self.folder / "source", "system.posix_acl_access", self.acl)
        os.setxattr(self.folder / "source", "user.origin", b"notes")

    def test_each_attribute_call_leaves_the_original_as_it_was(self):
        # point, errno, the source's ACL, by file what the failed call must do
        rows = [
            ("fault_plan/fgetxattr", errno.EIO, ACL_WIDER_WITHOUT,
             {"source": [IN_PLACE_REFUSED, NEW_FILE_FAILURE]}),
            ("fault_plan/flistxattr", errno.EIO, ACL_WIDER_WITHOUT,
             {"source": NEW_FILE_FAILURE}),
            # An ACL that cannot be set: refused where the new file would be more open,
            # edited without it where not. An attribute that cannot be set for want of
            # permission is left out; for another cause, the original stays.
            ("fault_plan/fsetxattr", errno.EIO, ACL_WIDER_WITHOUT,
             {"new": [WIDER_ACL_REFUSED, NEW_FILE_FAILURE]}),
            ("fault_plan/fsetxattr", errno.EPERM, ACL_WIDER_WITHOUT,
             {"new": [WIDER_ACL_REFUSED, AS_WITHOUT_FAULT]}),
            ("fault_plan/fsetxattr", errno.EIO, ACL_NO_WIDER_WITHOUT,
             {"new": [AS_WITHOUT_FAULT, NEW_FILE_FAILURE]}),
        ]
        for point, error, acl, kinds in rows:
            self.acl = acl
            self.sweep(point, kinds, error=error, mode="in place with attributes")


class InterruptedCallTest(FaultPlanTestCase):
    """Interrupted and short transfers are carried on: the run is as without them."""

    def test_an_interrupted_call_is_repeated(self):
        rows = [
            ("posix/io/rw/read", {"exe": AS_WITHOUT_FAULT, "source": AS_WITHOUT_FAULT}),
            ("posix/io/rw/write", {"dest": AS_WITHOUT_FAULT}),
        ]
        for point, kinds in rows:
            self.sweep(point, kinds, error=errno.EINTR, mode="EINTR at")

    def test_short_transfers_are_completed(self):
        # libfiu's reduce points shorten every read or write by a random amount.
        self.prepare(None)
        for point in ("posix/io/rw/read/reduce", "posix/io/rw/write/reduce"):
            with self.subTest(point):
                outcome, log = self.run_planned(point, 1, onward=True)
                shortened = [c for c in log.calls if c.failed]
                self.assertGreater(len(shortened), 1, "no transfer was shortened")
                note(point, "from", 1, "all", AS_WITHOUT_FAULT, outcome.run.status)
                self.assertOutcome(outcome, *self.full_run())


# The memory messages the run can give, in the order of the run, and whether each comes
# after the pair summary.
MEMORY_SITES = [
    (memory_error(b"Text Buffer", b"main"), 0, False),
    (memory_error(b"Search String", b"main"), 1, False),
    (memory_error(b"Replace String", b"main"), 1, False),
    (memory_error(b"Pair Table", b"main"), 1, False),
    (memory_error(b"New Link", b"LinkedList"), 2, False),
    (memory_error(b"Pair Index", b"main"), 3, True),
    (memory_error(b"Matcher", b"main"), 4, True),
]


class AllocationFailureTest(FaultPlanTestCase):
    """Each allocation failed in turn, and memory running out from each allocation on.

    libfiu's malloc point carries no file, so a failed allocation is judged by what the
    run does: either it ends as without the fault (the allocation had a fallback: the
    self-check runs unchecked, the pair sort sorts in place), or with status 1 and exactly
    one memory message, after the pair summary when the pair phase was done, and nothing
    written. Across a sweep every message must show, in the order of the run."""

    sweeps = {}

    def malloc_sweep(self, onward):
        """What each position did: an index into MEMORY_SITES, "absorbed", "abort" or a
        problem; cached, since the start-up test below reads the same sweep."""
        if onward in self.sweeps:
            return self.sweeps[onward]
        self.prepare(None)
        baseline = self.count_calls("libc/mm/malloc")
        stdout, status, files = self.full_run()
        results = {}
        for position in range(1, baseline.total + 1):
            outcome, _ = self.run_planned("libc/mm/malloc", position, onward)
            run = outcome.run
            result = "problem: " + outcome.describe()
            if run.status < 0:
                if b"std::bad_alloc" in outcome.stderr:
                    result = "abort"
            elif outcome.stderr == b"":
                if (run.stdout, run.status, run.files) == (stdout, status, files):
                    result = "absorbed"
                elif run.status == 1 and run.files == self.files_before:
                    for site, (message, _, after_summary) in enumerate(MEMORY_SITES):
                        if run.stdout == (PAIRS_SUMMARY if after_summary else b"") + message:
                            result = site
            note("libc/mm/malloc", "from" if onward else "at", position, "-",
                 MEMORY_SITES[result][0].strip().decode() if isinstance(result, int)
                 else result, run.status)
            results[position] = result
        self.sweeps[onward] = results
        return results

    def check_sweep(self, onward):
        results = self.malloc_sweep(onward)
        sites = [r for r in results.values() if isinstance(r, int)]
        self.assertTrue(sites, "no allocation failure was reported")
        first_site = min(p for p, r in results.items() if isinstance(r, int))
        for position, result in results.items():
            with self.subTest(position=position, onward=onward):
                if result == "abort" and position < first_site:
                    continue  # start-up: test_start_up_allocation_failures_do_not_abort
                self.assertTrue(result == "absorbed" or isinstance(result, int), result)
        stages = [MEMORY_SITES[s][1] for s in sites]
        self.assertEqual(stages, sorted(stages), "messages out of the order of the run")
        return set(sites)

    def test_each_allocation_failure_is_reported_or_absorbed(self):
        self.assertEqual(self.check_sweep(onward=False), set(range(len(MEMORY_SITES))),
                         "some allocation site was never failed")

    def test_memory_running_out_midway_is_reported(self):
        self.check_sweep(onward=True)

    # Regression: the console's state was once taken with a throwing new, so that its
    # failure ended the run in std::terminate instead of a memory message.
    def test_start_up_allocation_failures_do_not_abort(self):
        for onward in (False, True):
            results = self.malloc_sweep(onward)
            with self.subTest(onward=onward):
                self.assertNotIn("abort", results.values())


if __name__ == "__main__":
    main_skipped_as_77()
