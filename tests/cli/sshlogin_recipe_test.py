"""The README's recipe for many machines: a tree edited in place by runs that GNU parallel
spreads over two ssh hosts and this machine, each file sent there and brought back by rsync.
The hosts build1 and build2 are sshd daemons the test starts on ports of 127.0.0.1, each
with its own host key, login key and home folder, reached through a private ssh config; the
recipe is read from the README and run as it stands, with strrep on the PATH here and
there."""

import ctypes
import os
import pwd
import shlex
import shutil
import signal
import socket
import subprocess
import time
import unittest

from harness import BINARY, CliTestCase, readme_recipe

HOSTS = ("build1", "build2")
PAIRS = b"[colour]{color}[centre]{center}[\\[draft\\]]{[final]}"
# Which run goes to which machine is up to parallel, so every name holds what a shell or
# rsync takes apart: spaces, quotes, globs, a leading dash, $, `, ;, &, |, backslashes.
TREE = {
    "notes/a b.txt": b"colour and Colour\n",
    "notes/it's a \"quote\".txt": b"[draft] centre [DRAFT]",
    "notes/sub dir/$HOME `id` ~.txt": b"no match here",
    "notes/sub dir/* ? [x] {}.txt": b"COLOUR\r\ncentre\r\n" * 3,
    "notes/sub dir/deeper/-d; e & f | g.txt": b"colours, centres " * 50000,
    "notes/sub dir/deeper/back\\slash (1) #2 %3 !4 :5.txt": bytes(range(256)) * 4 + b"CoLoUr",
    "notes/\u00fc <> =.txt": b"centre\x00colour\xff",
}

# The environment the machines pass on to the runs, so that a sanitized build reads the
# options it is given here.
FORWARDED = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")

_libc = ctypes.CDLL(None)


def end_with_parent():
    """Asks the kernel to end the child when the test process dies (PR_SET_PDEATHSIG), so
    that a test killed at its timeout leaves no daemon behind."""
    _libc.prctl(1, signal.SIGTERM)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_key(path):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "strrep-test",
                    "-f", str(path)], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)


def sshd_config(port, machine, bin_dir):
    home = machine / "home"
    env = " ".join("%s=%s" % (name, shlex.quote(os.environ[name]))
                   for name in FORWARDED if name in os.environ)
    # The command the client asks for runs in the machine's own home folder, with strrep
    # on the PATH, through the user's shell as sshd runs it.
    command = ("cd %s && HOME=%s PATH=%s:\"$PATH\" %s exec \"$SHELL\" -c "
               "\"$SSH_ORIGINAL_COMMAND\"" % (shlex.quote(str(home)), shlex.quote(str(home)),
                                              shlex.quote(str(bin_dir)), env))
    return ("ListenAddress 127.0.0.1:%d\n" % port
            + "HostKey %s\n" % (machine / "host_key")
            + "AuthorizedKeysFile %s\n" % (machine / "authorized_keys")
            + "AllowUsers %s\n" % pwd.getpwuid(os.geteuid()).pw_name
            # The keys lie in the temporary folder, under a folder that anyone may write
            # (/tmp), which StrictModes refuses.
            + "StrictModes no\n"
            + "AuthenticationMethods publickey\n"
            + "PermitRootLogin prohibit-password\n"
            + "UsePAM no\n"
            + "PidFile none\n"
            + "PrintMotd no\n"
            + "PermitTTY no\n"
            + "AllowTcpForwarding no\n"
            + "AllowAgentForwarding no\n"
            + "X11Forwarding no\n"
            # parallel opens many connections at once: rsync there and back, the run and
            # the clean-up of eight jobs on each host.
            + "MaxStartups 100\n"
            + "ForceCommand %s\n" % command)


def ssh_config(machines):
    text = ""
    for name, (port, machine) in machines.items():
        text += ("Host %s\n" % name
                 + "  HostName 127.0.0.1\n"
                 + "  Port %d\n" % port
                 + "  User %s\n" % pwd.getpwuid(os.geteuid()).pw_name
                 + "  IdentityFile %s\n" % (machine / "login_key")
                 + "  IdentitiesOnly yes\n"
                 + "  IdentityAgent none\n"
                 + "  UserKnownHostsFile %s\n" % (machine.parent / "known_hosts")
                 + "  GlobalKnownHostsFile /dev/null\n"
                 + "  StrictHostKeyChecking yes\n"
                 + "  CheckHostIP no\n"
                 + "  BatchMode yes\n"
                 + "  ConnectTimeout 10\n"
                 + "  LogLevel ERROR\n")
    return text


def path_without(program, folder):
    """A folder of links to every program on the PATH but `program`."""
    folder.mkdir()
    for directory in os.environ["PATH"].split(os.pathsep):
        try:
            entries = list(os.scandir(directory or "."))
        except OSError:
            continue
        for entry in entries:
            link = folder / entry.name
            if (entry.name != program and not os.path.lexists(link) and entry.is_file()
                    and os.access(entry.path, os.X_OK)):
                link.symlink_to(os.path.abspath(entry.path))
    return str(folder)


class SshloginRecipeTest(CliTestCase):

    def setUp(self):
        self.daemons = []
        self.sshd = shutil.which("sshd", path=os.environ["PATH"] + os.pathsep
                                 + "/usr/sbin:/usr/local/sbin")
        for program, path in (("sshd", self.sshd), ("ssh", shutil.which("ssh")),
                              ("ssh-keygen", shutil.which("ssh-keygen")),
                              ("rsync", shutil.which("rsync")),
                              ("parallel", shutil.which("parallel"))):
            if path is None:
                self.skipTest(program + " is not installed")
        super().setUp()

    def tearDown(self):
        for daemon in self.daemons:
            daemon.terminate()
            try:
                daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
        super().tearDown()

    def start_sshd(self, machine, bin_dir):
        """Starts sshd for `machine` on a free port of 127.0.0.1; returns the port and None,
        or None and the daemon's log when it does not listen."""
        log_path = machine / "sshd.log"
        for _ in range(5):
            port = free_port()
            (machine / "sshd_config").write_text(sshd_config(port, machine, bin_dir))
            with open(log_path, "wb") as log:
                daemon = subprocess.Popen([self.sshd, "-D", "-e", "-f",
                                           str(machine / "sshd_config")],
                                          stdin=subprocess.DEVNULL, stdout=log,
                                          stderr=subprocess.STDOUT, preexec_fn=end_with_parent)
            self.daemons.append(daemon)
            deadline = time.monotonic() + 10
            while daemon.poll() is None and time.monotonic() < deadline:
                if b"Server listening on" in log_path.read_bytes():
                    return port, None
                time.sleep(0.02)
            text = log_path.read_text(errors="replace")
            if daemon.poll() is None or "Address already in use" not in text:
                return None, text
        return None, text

    def start_machines(self, bin_dir):
        """Starts build1 and build2, checks that each takes a login, and returns the
        environment that reaches them through the private ssh config."""
        if os.geteuid() == 0:
            # sshd run by root confines its unprivileged child to this empty folder, which
            # the openssh-server service makes when it starts. It stays, as the service
            # leaves it: another run of this test may be using it.
            os.makedirs("/run/sshd", 0o755, exist_ok=True)
        machines = {}
        known_hosts = ""
        for name in HOSTS:
            machine = self.folder / "machines" / name
            (machine / "home").mkdir(parents=True)
            make_key(machine / "host_key")
            make_key(machine / "login_key")
            (machine / "authorized_keys").write_text(
                "restrict " + (machine / "login_key.pub").read_text())
            port, log = self.start_sshd(machine, bin_dir)
            if port is None:
                self.cannot_run("sshd for %s does not listen:\n%s" % (name, log))
            machines[name] = (port, machine)
            known_hosts += "[127.0.0.1]:%d %s" % (port, (machine / "host_key.pub").read_text())
        (self.folder / "machines" / "known_hosts").write_text(known_hosts)
        config = self.folder / "machines" / "ssh_config"
        config.write_text(ssh_config(machines))
        ssh = "ssh -F " + shlex.quote(str(config))
        for name, (_, machine) in machines.items():
            login = subprocess.run(shlex.split(ssh) + [name, "command -v strrep"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=60)
            if login.returncode != 0:
                self.cannot_run("no login on %s: %s\n%s" % (
                    name, login.stdout.decode(errors="replace"),
                    (machine / "sshd.log").read_text(errors="replace")))
        env = {key: value for key, value in os.environ.items()
               if key not in ("PARALLEL", "RSYNC_OLD_ARGS", "RSYNC_PROTECT_ARGS")}
        env.update(PATH=str(bin_dir) + os.pathsep + os.environ["PATH"],
                   HOME=str(self.folder / "work"), PARALLEL_SSH=ssh)
        return env

    def cannot_run(self, reason):
        # As root sshd runs wherever it is installed, another user may lack what it needs;
        # and without PAM, which a container may not offer, sshd lets no one log in whose
        # password is locked.
        if "not allowed because account is locked" in reason:
            self.skipTest("the account's password is locked: " + reason)
        if os.geteuid() == 0:
            self.fail(reason)
        self.skipTest("sshd cannot run as this user: " + reason)

    def make_tree(self):
        bin_dir = self.folder / "bin"
        bin_dir.mkdir()
        # A copy, not a link: the build may lie in a folder others may not enter.
        shutil.copy2(BINARY, bin_dir / "strrep")
        self.write("work/pairs.txt", PAIRS)
        self.write("work/notes/empty", b"")
        for name, before in TREE.items():
            self.write("work/" + name, before)
        return bin_dir

    def run_recipe(self, env):
        return subprocess.run(["bash", "-euo", "pipefail", "-c",
                               readme_recipe("sshlogin_recipe_test.py")],
                              cwd=self.folder / "work", env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=100)

    def local_runs(self):
        """The content and the stdout of each file of the tree after a run of the tool
        here, in place on a copy."""
        expected = {}
        for number, (name, before) in enumerate(TREE.items()):
            copy = "local/%d" % number
            self.write(copy, before)
            run = self.run_tool("work/pairs.txt", copy, copy, "-24031")
            self.assertEqual(run.status, 0, name)
            expected[name] = (run.files[copy], run.stdout)
        return expected

    def test_the_recipe_edits_every_file_on_the_machines_as_a_local_run_does(self):
        env = self.start_machines(self.make_tree())
        result = self.run_recipe(env)
        work = self.folder / "work"
        diagnosis = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 0, diagnosis)
        expected = self.local_runs()
        for name, (after, _) in expected.items():
            with self.subTest(name):
                self.assertEqual((work / name).read_bytes(), after, diagnosis)
        self.assertEqual((work / "notes" / "empty").read_bytes(), b"")
        # Each run's summary, tagged with its file's name, in one piece.
        tagged = {}
        for line in (work / "summaries.txt").read_bytes().splitlines(keepends=True):
            name, tab, _ = line.partition(b"\t")
            self.assertEqual(tab, b"\t", line)
            tagged[name] = tagged.get(name, b"") + line
        self.assertEqual(tagged, {name.encode(): b"".join(name.encode() + b"\t" + line
                                                          for line in stdout.splitlines(True))
                                  for name, (_, stdout) in expected.items()})
        # One line for each file's run, each ended with status 0 on one of the logins,
        # and both ssh hosts among them.
        rows = [line.split("\t") for line in
                (work / "strrep.log").read_text().splitlines()[1:]]
        self.assertEqual(sorted(shlex.split(row[8]) for row in rows),
                         sorted(["strrep", "pairs.txt", name, name, "-24031"] for name in TREE))
        for row in rows:
            self.assertIn(row[1], HOSTS + (":",), row)
            self.assertEqual((row[6], row[7]), ("0", "0"), row)
        self.assertEqual({row[1] for row in rows} & set(HOSTS), set(HOSTS), rows)

    def test_without_rsync_here_nothing_is_edited(self):
        env = self.start_machines(self.make_tree())
        env["PATH"] = os.pathsep.join([str(self.folder / "bin"),
                                       path_without("rsync", self.folder / "no-rsync")])
        result = self.run_recipe(env)
        self.assertEqual(result.returncode, 255, result.stderr)
        self.assertIn(b"parallel: Error: 'rsync' is not in $PATH.", result.stderr)
        for name, before in TREE.items():
            with self.subTest(name):
                self.assertEqual((self.folder / "work" / name).read_bytes(), before)
        self.assertEqual((self.folder / "work" / "summaries.txt").read_bytes(), b"")


if __name__ == "__main__":
    unittest.main()
