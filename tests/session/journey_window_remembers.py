#!/usr/bin/python3
"""The window remembers its size and place: resize and move it, quit with Ctrl+Q, start
again: the same size and position. Ctrl+Q quits (exit 0) from several screens.
Xvfb runs no window manager, so the maximised state (a window manager's state) is not
tried here."""
import time

from session import JourneyFailed, check, run, stop

SIZE = (760, 700)  # tall enough that every menu entry shows
PLACE = (120, 50)
SCREENS = ['List', 'Search', 'Database']


def quit_with_ctrl_q(q, proc, where, problems):
    q.key('ctrl+q', proc=proc, settle=0.1)
    try:
        status = proc.wait(timeout=10)
    except Exception:  # noqa: BLE001
        problems.append(f'Ctrl+Q on {where} did not end the program within 10 s')
        stop(proc)  # SIGTERM ends the program as closing its window does
        return
    if status != 0:
        problems.append(f'Ctrl+Q on {where}: the program exited {status}, expected 0')


def near(a, b, tolerance=2):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def journey(q):
    problems = []
    first = q.start()
    q.xdotool('windowsize', '--sync', first.window, *SIZE)
    q.xdotool('windowmove', '--sync', first.window, *PLACE)
    q.wait(lambda: near(q.geometry(first), PLACE + SIZE), 5, f'the window at {PLACE} with size {SIZE}')
    time.sleep(1.5)  # preferences are written once per burst of changes
    quit_with_ctrl_q(q, first, 'the home menu', problems)

    for screen in SCREENS:
        proc = q.start()
        geometry = q.geometry(proc)
        if not near(geometry, PLACE + SIZE):
            problems.append(f'after a restart the window is at {geometry[:2]} with size {geometry[2:]}; '
                            f'expected {PLACE} and {SIZE}')
        q.wait_node(pattern=r'^JOURNAL \(')
        q.open_menu_entry(screen)
        try:
            q.wait(lambda: any(n.role == 'page tab' and n.showing() and n.name == screen
                               for n in q.nodes(proc)), 10, f'the {screen} screen')
        except JourneyFailed as e:
            problems.append(str(e))
        quit_with_ctrl_q(q, proc, f'the {screen} screen', problems)
    check(not problems, '; '.join(dict.fromkeys(problems)))


run(journey)
