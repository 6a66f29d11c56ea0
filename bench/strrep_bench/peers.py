"""The exact peers found on the machine: tools that compute the same result as strrep
(perl with a longest-first alternation for any table; sd and ripgrep for one pair).
Each runs on the source, or on a slice of it where it would take too long, and its
output is compared with strrep's."""

from __future__ import annotations

import os
import shutil
from dataclasses import dataclass

from . import timing

PEER_TIMEOUT = 60  # seconds; a peer slower than this is reported as such

PERL_SCRIPT = r"""
# Pairs come NUL-separated in file order: the first of case-equal search strings wins,
# and the alternation tries longer strings first, which makes the leftmost match the
# longest one. Only A-Z fold (byte strings, no locale).
open(my $p, '<:raw', shift) or die;
local $/ = "\0";
my (%rep, @alts);
while (defined(my $s = <$p>)) {
  chomp $s;
  my $r = <$p>; chomp $r;
  next if $s eq '';
  my $k = lc $s;
  next if exists $rep{$k};
  $rep{$k} = $r;
  push @alts, $s;
}
@alts = sort { length($b) <=> length($a) } @alts;
my $alt = join '|', map { quotemeta } @alts;
my $re = qr/($alt)/i;
$/ = "\n";
binmode STDIN; binmode STDOUT;
while (<STDIN>) { s/$re/$rep{lc $1}/g; print; }
"""


@dataclass
class PeerResult:
    tool: str
    run: timing.Run
    nbytes: int
    output: str = ""  # "same" or "DIFFERENT" as strrep's output

    def speed(self):
        return self.nbytes / (1 << 20) / self.run.seconds if self.run.seconds else None


class Peers:
    def __init__(self, folder):
        self.folder = folder
        self.tools = {name: shutil.which(name) for name in ("perl", "sd", "rg")}
        self.perl_script = os.path.join(folder, "replace.pl")
        with open(self.perl_script, "w") as f:
            f.write(PERL_SCRIPT)

    def found(self):
        return [name for name, path in self.tools.items() if path]

    def commands(self, pairs, nul_file):
        """(name, argv) of each peer that can run `pairs`, reading standard input."""
        argvs = []
        if self.tools["perl"]:
            argvs.append(("perl", [self.tools["perl"], self.perl_script, nul_file]))
        if len(pairs) == 1:
            s, rep = (p.decode("latin-1") for p in pairs[0])
            if self.tools["sd"]:
                argvs.append(("sd", [self.tools["sd"], "-s", "-f", "i", s, rep]))
            if self.tools["rg"]:
                argvs.append(("rg", [self.tools["rg"], "-i", "-F", "-a", "--passthru",
                                     "--no-filename", "--no-line-number", "--color",
                                     "never", "-r", rep, s]))
        return argvs

    def run(self, name, pairs, nul_file, source, nbytes, reference, rounds, same_file):
        """Runs the peers on `source` of `nbytes` bytes, each the best of `rounds` runs,
        and compares each output with `reference`."""
        dst = os.path.join(self.folder, name + ".peer")
        results = []
        for tool, argv in self.commands(pairs, nul_file):
            job = timing.Job(tool, argv, timing.removing(dst), stdin_path=source,
                             stdout_path=dst, timeout=PEER_TIMEOUT)
            best = None
            for _ in range(rounds):
                r = timing.run(job)
                if r.seconds is None or best is None or r.seconds < best.seconds:
                    best = r
                if r.seconds is None:
                    break
            result = PeerResult(tool, best, nbytes)
            if best.seconds is not None:
                result.output = "same" if same_file(dst, reference) else "DIFFERENT"
            results.append(result)
        timing.removing(dst)()
        return results
