#!/usr/bin/python3
"""--help, --version and -v print and exit 0 without any display; an unknown option
exits 2 with one line on standard error. No window is needed for any of them."""
import re

from session import check, run

VERSION = re.compile(r'\b\d+\.\d+(\.\d+)?\b')


def journey(q):
    problems = []

    def expect(args, code, stdout_check, what):
        status, out, err = q.run_command(*args, display=False, timeout=15)
        shown = f'exit {status if status >= 0 else "by signal " + str(-status)}, stdout {out[:200]!r}, stderr {err[:200]!r}'
        if status != code:
            problems.append(f'quillmere {" ".join(args)}: expected exit {code}, got {shown}')
        elif not stdout_check(out, err):
            problems.append(f'quillmere {" ".join(args)}: {what}; got {shown}')
        return out

    help_text = expect(['--help'], 0, lambda out, err: 'quillmere' in out.lower() and '--version' in out,
                       'expected a usage text naming quillmere and its options on standard output')
    if help_text and '--export' not in help_text:
        problems.append('quillmere --help does not mention --export')
    version = expect(['--version'], 0, lambda out, err: VERSION.search(out) is not None,
                     'expected a version number on standard output')
    short = expect(['-v'], 0, lambda out, err: VERSION.search(out) is not None,
                   'expected the version number on standard output')
    if version and short and version != short:
        problems.append(f'-v prints {short!r} but --version prints {version!r}')
    expect(['--no-such-option'], 2,
           lambda out, err: len(err.strip().splitlines()) == 1 and '--no-such-option' in err and not out.strip(),
           'expected exactly one line on standard error naming the option, nothing on standard output')
    check(not problems, '\n  '.join(['command line:'] + problems))


run(journey, needs_display=False)
