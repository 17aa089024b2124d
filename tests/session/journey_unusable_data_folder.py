#!/usr/bin/python3
"""An unusable data folder is reported on screen: with a file where the data folder
should be (and, when not running as root, a folder without permission) the window says
what failed and where: the path appears in text the window shows, on the home menu or on
the Database screen."""
import os
import stat

from session import JourneyFailed, check, run, stop


def says_where(q, proc, path):
    texts = q.screen_texts(proc)
    return path in texts or path.replace(q.home, '~') in texts


def try_case(q, label, path, problems):
    proc = q.start()
    try:
        q.wait_node(pattern=r'^JOURNAL \(', proc=proc)
        try:
            q.wait(lambda: says_where(q, proc, path), 8, f'the path {path} on the home menu')
            return
        except JourneyFailed:
            pass
        q.open_menu_entry('Database', proc=proc)
        try:
            q.wait(lambda: says_where(q, proc, path), 10, f'the path {path} on the Database screen')
        except JourneyFailed:
            shown = [t for t in q.screen_texts(proc).splitlines() if t.strip()][:12]
            q.screenshot(f'{label}-not-reported')
            problems.append(f'{label}: no on-screen text names {path} (the Database screen shows {shown})')
    finally:
        stop(proc)
        q.procs.remove(proc)


def journey(q):
    problems = []
    data = q.data_dir
    os.makedirs(os.path.dirname(data), exist_ok=True)
    with open(data, 'w') as f:
        f.write('a file where the data folder belongs\n')
    try_case(q, 'a file in place of the data folder', data, problems)
    os.remove(data)

    if os.geteuid() == 0:
        print('NOTE: the folder-without-permission case is skipped: running as root, which may read any folder')
    else:
        os.makedirs(data)
        os.chmod(data, 0)
        try:
            try_case(q, 'a data folder without permission', data, problems)
        finally:
            os.chmod(data, stat.S_IRWXU)
    check(not problems, '; '.join(problems))


run(journey)
