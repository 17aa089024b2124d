#!/usr/bin/python3
"""One program per profile: a second start on the same profile hands over to the
running window (raises it) and exits 0 quickly; --export still runs beside it without a
window."""
import os
import time

from session import JourneyFailed, XStack, check, paper, run, stop


def journey(q):
    q.prime_store([paper('AER Forthcoming', 'A favourite paper', 'TF', is_read=2),
                   paper('JF Early View', 'An unread paper', 'F3')])
    first = q.start()
    x = XStack(q.display)
    problems = []
    try:
        cover = x.cover()
        order = x.stacking()
        check(order.index(cover) > order.index(first.window), 'the cover window did not go above the program')

        started = time.monotonic()
        second = q.start(wait_window=False)
        try:
            status = second.wait(timeout=10)
        except Exception:  # noqa: BLE001
            status = None
        took = time.monotonic() - started
        if status is None:
            windows = q.xdotool('search', '--onlyvisible', '--pid', second.pid).split() if second.poll() is None \
                else []
            problems.append(f'a second start on the same profile was still running after 10 s'
                            f' ({"with its own window" if windows else "without a window"}); expected it to hand '
                            'over to the running window and exit 0')
            stop(second)
        elif status != 0:
            problems.append(f'a second start exited {status} after {took:.1f} s; expected 0')
        check(first.poll() is None, 'the first program ended when the second started')
        if status == 0:
            try:
                q.wait(lambda: x.stacking().index(first.window) > x.stacking().index(cover), 5,
                       'the first window to be raised')
            except JourneyFailed:
                problems.append('the second start exited 0 but the first window stayed below a window covering it '
                                '(not raised)')
    except Exception as e:  # noqa: BLE001 - kept with the other findings
        problems.append(str(e))
    finally:
        x.close()

    out_file = os.path.join(q.home, 'favourites.csv')
    status, out, err = q.run_command('--export', 'favorites', '--format', 'csv', '--output', out_file, timeout=20)
    if status != 0:
        problems.append(f'--export beside the running window exited {status}: {err.strip()[:300]}')
    elif not os.path.exists(out_file) or 'A favourite paper' not in open(out_file, errors='replace').read():
        problems.append('--export beside the running window wrote no file holding the favourite')
    check(first.poll() is None, 'the first program ended during --export')
    check(not problems, '; '.join(problems))


run(journey)
