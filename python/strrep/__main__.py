"""python3 -m strrep PAIRS FILE...: every FILE edited in place with the table of PAIRS.

The files are replaced with one table, on every processor the process may run on, each as
the program edits a file in place (a new file renamed over it once complete; on a failure the
original stays). Once all are done, each file replaced gets a line `FILE: N` on standard
output, N its count of replacements, and each file that failed a line `FILE: ERROR: TEXT` on
standard error, TEXT the program's message; both in the order of the arguments, the name as
given. An empty file is done with a count of 0. There are no options: every argument is a
file name.

Exit status: 0 when every file was replaced, 1 when the pair file or any file failed, 2 for
fewer than two arguments (the usage on standard error).
"""

import os
import signal
import sys

from . import Error, Pairs

USAGE = b"usage: python3 -m strrep PAIRS FILE...\n"


def _message(error) -> bytes:
    """The program's text of an error: an OSError of the engine carries it as strerror."""
    text = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
    return os.fsencode(text)


def main(arguments) -> int:
    out, err = sys.stdout.buffer, sys.stderr.buffer
    if len(arguments) < 2:
        err.write(USAGE)
        return 2
    try:
        pairs = Pairs.load(arguments[0])
    except (OSError, Error, MemoryError) as error:
        err.write(b"%s: ERROR: %s\n" % (os.fsencode(arguments[0]), _message(error)))
        return 1
    status = 0
    for result in pairs.replace_files(arguments[1:]):
        name = os.fsencode(result.source)
        if result.ok:
            out.write(b"%s: %d\n" % (name, result.replacements))
        else:
            err.write(b"%s: ERROR: %s\n" % (name, _message(result.error)))
            status = 1
    out.flush()
    return status


if __name__ == "__main__":
    # A closed pipe on standard output ends the run as it ends any filter, without a trace.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main([os.fsencode(a) for a in sys.argv[1:]]))
