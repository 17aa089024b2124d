#!/usr/bin/env python3
"""Where the time of a search goes in the real program: the search screen is opened, a
word typed, and the search started several times; for each, the program's own marks
(QM_START_MARKS) split key to painted into its steps:

  read     the search asked for -> its first page read on the database thread
  shown    the page read -> its rows in the list model (UI thread)
  painted  the rows in the model -> the next frame drawn
  ui_cpu   CPU time of the UI thread from asked to painted

beside the harness's content_ms (key press to the final picture, as inapp.py measures).

Usage: search_marks.py --db FILE [--program BINARY] [--word growth] [--searches 3] [--runs 2]
Needs the kit of inapp.py beside it (xwatch2 built, see README.md).
"""
import argparse, os, shutil, statistics, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import inapp  # noqa: E402


def marks(log_path):
    """The search marks of the log, in order: (name, seconds on the monotonic clock, thread CPU ms)."""
    out = []
    for line in open(log_path, errors='replace'):
        p = line.split()
        if len(p) >= 9 and p[0] == 'start-mark' and p[1].startswith('search-'):
            out.append((p[1][len('search-'):], float(p[4]), float(p[8])))
    return out


def split(found):
    """Each search's steps from its marks (a page read after painted is the next page: skipped)."""
    rows = []
    cur = None
    for name, t, cpu in found:
        if name == 'asked':
            cur = {'asked': (t, cpu)}
        elif cur is not None and name not in cur:
            cur[name] = (t, cpu)
            if name == 'painted':
                a, r, s, p = (cur[k] for k in ('asked', 'read', 'shown', 'painted'))
                rows.append({'read': (r[0] - a[0]) * 1000, 'shown': (s[0] - r[0]) * 1000,
                             'painted': (p[0] - s[0]) * 1000, 'total': (p[0] - a[0]) * 1000,
                             'ui_cpu': p[1] - a[1]})
                cur = None
    return rows


def one_run(binary, db, word, searches):
    run_dir = tempfile.mkdtemp(prefix='quillmere-search-marks-')
    app = inapp.App(run_dir, db, {'QM_START_MARKS': '1'}, binary)
    content = []
    try:
        app.wait_main()
        time.sleep(inapp.QUIET)
        app.focus()
        app.xdo('key', '--delay', '40', *(['Down'] * inapp.MENU.index('Search')))
        time.sleep(0.6)
        app.measure('open Search', keys=['Return'])
        app.xdo('type', '--delay', '30', word)
        time.sleep(0.8)
        app.xdo('key', 'Tab')  # to the Search button: Space starts the search
        time.sleep(0.6)
        for _ in range(searches):
            content.append(app.measure('search', keys=['space'])['content_ms'])
            time.sleep(0.5)
    finally:
        app.close()
    rows = split(marks(os.path.join(run_dir, 'app.log')))
    shutil.rmtree(run_dir, ignore_errors=True)
    for r, c in zip(rows, content):
        r['content_ms'] = c
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--db', required=True)
    ap.add_argument('--program', default=inapp.QM)
    ap.add_argument('--word', default='growth')
    ap.add_argument('--searches', type=int, default=3)
    ap.add_argument('--runs', type=int, default=2)
    a = ap.parse_args()
    rows = []
    for _ in range(a.runs):
        rows += one_run(a.program, a.db, a.word, a.searches)
    keys = ['content_ms', 'total', 'read', 'shown', 'painted', 'ui_cpu']
    print('search %-8s' % a.word + ''.join('%12s' % k for k in keys))
    for i, r in enumerate(rows):
        print('%-15s' % ('#%d' % (i + 1)) + ''.join('%12.1f' % r.get(k, float('nan')) for k in keys))
    if rows:
        print('%-15s' % 'median' + ''.join('%12.1f' % statistics.median(r.get(k, 0) for r in rows) for k in keys))


if __name__ == '__main__':
    main()
