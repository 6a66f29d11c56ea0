"""In-place editing beside other users: the new file keeps what the original had (mode,
owner, group, ACL, extended attributes), never gives anyone wider access, and refusals name
their cause. Run as root, and as nobody through setpriv where the user matters."""

import os
import pathlib
import resource
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import (BINARY, CliTestCase, count, in_place_error, open_error, strerror,
                     summary, unprivileged_prefix, write_failure_reason)

NOBODY = 65534
NOGROUP = 65534
USERS = 100  # a group that Debian always has

PAIRS = b"[cat]{dog}"
BEFORE = b"a cat sat\n"
AFTER = b"a dog sat\n"
RAN = summary(1) + count(1)

# A version 2 file capability: cap_net_bind_service permitted, none inheritable.
CAPABILITY = (0x02000000).to_bytes(4, "little") + (1 << 10).to_bytes(4, "little") + bytes(12)


def refused_for(name, kept):
    return summary(1) + in_place_error(
        name, b"its %s cannot be kept (Operation not permitted) and the new file would give "
              b"wider access" % kept)


def attributes(path):
    """What an edit keeps: mode, owner and group, the ACL as getfacl shows it, and every
    extended attribute's bytes (the ACL's among them)."""
    info = os.lstat(path)
    acl = subprocess.run(["getfacl", "--omit-header", "--numeric", "--absolute-names",
                          str(path)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         check=True).stdout
    return {"mode": oct(stat.S_IMODE(info.st_mode)), "owner": (info.st_uid, info.st_gid),
            "acl": acl.decode(),
            "xattrs": {name: os.getxattr(path, name) for name in os.listxattr(path)}}


class InPlaceUsersTestCase(CliTestCase):
    """Fixtures in a folder `work` that nobody may write, with the pair file beside it."""

    def setUp(self):
        super().setUp()
        self.folder.chmod(0o755)
        self.write("pairs", PAIRS)

    def need(self, root=False, acl=False):
        if root and os.geteuid() != 0:
            self.skipTest("gives files to other users or runs as nobody: needs root")
        if acl and (shutil.which("setfacl") is None or shutil.which("getfacl") is None):
            self.skipTest("the acl package is not installed")

    def fixture(self, owner=(0, 0), mode=0o644, acl=None, xattrs=None, folder="work",
                folder_mode=0o755, folder_owner=(NOBODY, NOGROUP)):
        """`folder`/source with the given owner, mode (after the owner, which clears the
        set-ID bits), ACL (setfacl's -m text) and extended attributes."""
        own = (os.geteuid(), os.getegid())
        self.need(root=owner != own or folder_owner != own or bool(xattrs),
                  acl=acl is not None)
        work = self.folder / folder
        if work.exists():
            work.chmod(0o755)
            shutil.rmtree(work)
        path = self.write(folder + "/source", BEFORE)
        os.chown(path, *owner)
        os.chmod(path, mode)
        if acl is not None:
            subprocess.run(["setfacl", "-m", acl, str(path)], check=True)
        for name, value in (xattrs or {}).items():
            os.setxattr(path, name, value)
        os.chown(work, *folder_owner)
        work.chmod(folder_mode)
        self.addCleanup(lambda: work.exists() and work.chmod(0o755))
        return path

    def run_as(self, user, name, groups=()):
        self.need(root=True)
        prefix = [] if user == "root" else unprivileged_prefix(groups)
        if prefix is None:
            self.skipTest("setpriv is missing")
        return self.run_tool("pairs", name, name, prefix=prefix)


class AttributesTest(InPlaceUsersTestCase):

    def test_the_new_file_keeps_everything_the_process_may_set(self):
        self.need(acl=True)
        # name, user, owner, mode, ACL, extended attributes
        rows = [
            ("another user's file, 0640", "root", (NOBODY, NOGROUP), 0o640, None, None),
            ("set-user-ID 4755", "root", (0, 0), 0o4755, None, None),
            ("set-group-ID 2750 of another group", "root", (0, USERS), 0o2750, None, None),
            ("a named user and a mask, the group without access", "root", (0, USERS), 0o600,
             "u:%d:rw,g::-,m::rw" % NOBODY, None),
            ("named users and groups, a mask narrower than them", "root", (NOBODY, USERS),
             0o640, "u:0:rwx,g:%d:rw,g::r,m::r" % NOGROUP, None),
            ("user.* and trusted.* attributes", "root", (NOBODY, NOGROUP), 0o644, None,
             {"user.origin": b"notes", "trusted.tag": b"\x00\x01\xff"}),
            ("file capabilities on a program", "root", (0, 0), 0o755, None,
             {"security.capability": CAPABILITY}),
            ("all at once", "root", (NOBODY, USERS), 0o2750, "u:0:rw,g::rx,m::rwx",
             {"user.origin": b"notes", "security.capability": CAPABILITY}),
            ("its own file, 0640", "nobody", (NOBODY, NOGROUP), 0o640, None, None),
            ("its own set-user-ID 4755", "nobody", (NOBODY, NOGROUP), 0o4755, None, None),
            ("its own set-group-ID 2750", "nobody", (NOBODY, NOGROUP), 0o2750, None, None),
            ("its own file with an ACL naming root", "nobody", (NOBODY, NOGROUP), 0o640,
             "u:0:rw,g::-,m::rw", None),
            ("its own file with a user.* attribute", "nobody", (NOBODY, NOGROUP), 0o600,
             None, {"user.origin": b"notes"}),
        ]
        for name, user, owner, mode, acl, xattrs in rows:
            with self.subTest(name, user=user):
                path = self.fixture(owner, mode, acl, xattrs)
                before = attributes(path)
                run = self.run_as(user, "work/source")
                self.assertRun(run, RAN, 0, {"pairs": PAIRS, "work/source": AFTER})
                self.assertEqual(attributes(path), before)

    def test_access_is_never_widened(self):
        self.need(acl=True)
        # name, owner, mode, ACL, nobody's extra groups, stdout, owner after; nobody edits
        # each in a folder it may write, so it may always replace the file.
        rows = [
            ("another user's file nobody may only read: nobody would own it and write it",
             (0, 0), 0o644, None, (), refused_for(b"work/source", b"owner"), None),
            ("another user's set-user-ID program: it would run as nobody",
             (0, 0), 0o4755, None, (), refused_for(b"work/source", b"owner"), None),
            ("its own file of a group it is not in: nogroup would read it",
             (NOBODY, 0), 0o640, None, (), refused_for(b"work/source", b"group"), None),
            ("another user's file with an entry for nobody: nogroup would read it",
             (0, 0), 0o640, "u:%d:rw" % NOBODY, (), refused_for(b"work/source", b"group"),
             None),
            ("another user's file open to all: nobody gains nothing",
             (0, 0), 0o666, None, (), RAN, (NOBODY, NOGROUP)),
            ("a group-writable file of a group nobody is in",
             (0, USERS), 0o664, None, (USERS,), RAN, (NOBODY, USERS)),
        ]
        for name, owner, mode, acl, groups, stdout, owner_after in rows:
            with self.subTest(name):
                path = self.fixture(owner, mode, acl)
                before = attributes(path)
                run = self.run_as("nobody", "work/source", groups)
                edited = owner_after is not None
                self.assertRun(run, stdout, 0 if edited else 1,
                               {"pairs": PAIRS, "work/source": AFTER if edited else BEFORE})
                after = attributes(path)
                if edited:
                    self.assertEqual((after["mode"], after["owner"]), (oct(mode), owner_after))
                else:
                    self.assertEqual(after, before)


class RefusalTest(InPlaceUsersTestCase):
    """What cannot be edited in place says why, and what could not be edited before can."""

    def test_a_read_only_file_system(self):
        if shutil.which("unshare") is None:
            self.skipTest("unshare is missing")
        self.fixture(folder="ro", folder_owner=(0, 0))
        ro = str(self.folder / "ro")
        # A private mount namespace with the folder bound read-only over itself.
        prefix = ["unshare", "-m", "sh", "-c",
                  'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$@"',
                  ro]
        probe = subprocess.run(prefix + ["true"], stderr=subprocess.PIPE)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here: %r" % probe.stderr)
        run = self.run_tool("pairs", "ro/source", "ro/source", prefix=prefix)
        self.assertRun(run, summary(1) + in_place_error(b"ro/source",
                                                        strerror(30)),  # EROFS
                       1, {"pairs": PAIRS, "ro/source": BEFORE})

    def test_a_folder_with_write_and_search_permission_alone(self):
        # 0300: the run may make and rename files there, but not list the folder.
        self.fixture((NOBODY, NOGROUP), folder_mode=0o300)
        run = self.run_as("nobody", "work/source")
        self.assertRun(run, RAN, 0, {"pairs": PAIRS, "work/source": AFTER})

    def test_a_sticky_folder(self):
        # Only a file's owner may replace it in a sticky folder: the rename fails after
        # the count, unless the new file would be more open, which is refused first.
        rows = [
            ("nobody's own file", (NOBODY, NOGROUP), 0o644, RAN, 0, AFTER),
            ("root's file open to all: the rename is not permitted", (0, 0), 0o666,
             RAN + write_failure_reason(b"sticky/source", b"Operation not permitted"), 255,
             BEFORE),
            ("root's file nobody may only read", (0, 0), 0o644,
             refused_for(b"sticky/source", b"owner"), 1, BEFORE),
        ]
        for name, owner, mode, stdout, status, content in rows:
            with self.subTest(name):
                self.fixture(owner, mode, folder="sticky", folder_mode=0o1777,
                             folder_owner=(0, 0))
                run = self.run_as("nobody", "sticky/source")
                self.assertRun(run, stdout, status, {"pairs": PAIRS, "sticky/source": content})

    def test_descriptors_that_run_out(self):
        # Whatever the limit, the run completes or stops with a message that names the
        # file and the cause, the file as it was.
        own = (os.geteuid(), os.getegid())
        self.fixture(own, folder_owner=own)
        outcomes = set()
        for limit in range(3, 16):
            with self.subTest(limit=limit):
                self.write("work/source", BEFORE)

                def limit_descriptors(limit=limit):
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                result = subprocess.run([BINARY, "pairs", "work/source", "work/source"],
                                        cwd=self.folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=limit_descriptors, timeout=60)
                if (result.returncode == 127
                        and b"error while loading shared libraries" in result.stderr):
                    continue  # too few for the dynamic loader: the program never ran
                self.assertEqual(result.stderr, b"")
                refusals = [summary(1) + in_place_error(b"work/source", strerror(24)),
                            summary(1) + open_error(b"work/source"), open_error(b"pairs")]
                if result.returncode == 0:
                    self.assertEqual(result.stdout, RAN)
                    outcomes.add("edited")
                    self.assertEqual(self.files(), {"pairs": PAIRS, "work/source": AFTER})
                    continue
                self.assertEqual(result.returncode, 1)
                self.assertIn(result.stdout, refusals)
                outcomes.add(refusals.index(result.stdout))
                self.assertEqual(self.files(), {"pairs": PAIRS, "work/source": BEFORE})
        self.assertIn(0, outcomes, "no limit stopped the edit with EMFILE's text")
        self.assertIn("edited", outcomes)

    def test_a_working_folder_deeper_than_path_max(self):
        # Twenty folders of 243 bytes each: the whole path is longer than PATH_MAX, which
        # no call that takes a path can reach.
        components = ["%02d" % i + "x" * 240 for i in range(20)]
        fd = os.open(self.folder, os.O_RDONLY | os.O_DIRECTORY)
        for component in components:
            os.mkdir(component, dir_fd=fd)
            deeper = os.open(component, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = deeper
        self.addCleanup(os.close, fd)
        for name, data in (("pairs", PAIRS), ("source", BEFORE)):
            file = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(file, data)
            os.close(file)

        def enter():
            for component in components:
                os.chdir(component)
        result = subprocess.run([BINARY, "pairs", "source", "source"], preexec_fn=enter,
                                cwd=self.folder, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((result.stdout, result.returncode, result.stderr), (RAN, 0, b""))
        source = os.open("source", os.O_RDONLY, dir_fd=fd)
        self.addCleanup(os.close, source)
        self.assertEqual(os.read(source, 100), AFTER)
        self.assertEqual(sorted(os.listdir(fd)), ["pairs", "source"])

    def test_a_file_in_the_root_folder(self):
        # The file's folder is "/" itself; the file is removed whatever happens.
        self.need(root=True)
        handle, name = tempfile.mkstemp(prefix="strrep-test-", dir="/")
        self.addCleanup(os.unlink, name)
        os.write(handle, BEFORE)
        os.close(handle)
        before = sorted(os.listdir("/"))
        run = self.run_tool("pairs", name, name)
        self.assertEqual((run.stdout, run.status), (RAN, 0))
        self.assertEqual(pathlib.Path(name).read_bytes(), AFTER)
        self.assertEqual(sorted(os.listdir("/")), before)


if __name__ == "__main__":
    unittest.main()
