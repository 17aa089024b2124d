#!/usr/bin/env python3
"""The card deck and the search screen of the real program, as inapp.py measures them:
Enter on the home menu row to the screen's final picture painted (content_ms), the
longest time the window did not answer a ping (ui_stall_ms), a search for a word,
and resident memory with the search screen open and after leaving it.

Usage: card_search.py --db FILE [--runs 3] [--program LABEL=BINARY[:LIBDIR]] ...
Each --program is measured in turn, round by round (LIBDIR, when given, goes first on
LD_LIBRARY_PATH: an older libApp.so to compare with). Needs the kit of inapp.py beside
it (xwatch2 built, see README.md).
"""
import argparse, json, os, statistics, sys, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import inapp  # noqa: E402


def one_run(binary, env, db, run_dir):
    app = inapp.App(run_dir, db, env, binary)
    out = []
    try:
        out.append({'action': 'start', 'content_ms': app.wait_main(), 'mem': app.memory()})
        time.sleep(inapp.QUIET)
        app.focus()
        cur = 0
        for name in ['Card', 'Search']:
            target = inapp.MENU.index(name)
            keys = ['Down'] * (target - cur) if target > cur else ['Up'] * (cur - target)
            if keys:
                app.xdo('key', '--delay', '40', *keys)
                time.sleep(0.6)
            cur = target
            r = app.measure('open ' + name, keys=['Return'])
            r['mem'] = app.memory()
            out.append(r)
            if name == 'Card':
                out.append(app.measure('next card', keys=['Right']))
                out.append(app.measure('previous card (wrap to the last)', keys=['Left', 'Left']))
            if name == 'Search':
                app.xdo('type', '--delay', '30', 'growth')
                time.sleep(0.8)
                app.xdo('key', 'Tab')
                time.sleep(0.6)
                out.append(app.measure('search "growth"', keys=['space']))
            out.append(app.measure('back from ' + name, keys=['Escape']))
            out[-1]['mem'] = app.memory()
    finally:
        app.close()
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--db', required=True)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--program', action='append', required=True, help='LABEL=BINARY[:LIBDIR]')
    ap.add_argument('--out', default='/tmp/quillmere-card-search.jsonl')
    a = ap.parse_args()
    programs = []
    for p in a.program:
        label, rest = p.split('=', 1)
        binary, _, libdir = rest.partition(':')
        programs.append((label, binary, {'LD_LIBRARY_PATH': libdir} if libdir else {}))
    results = {}
    for rnd in range(a.runs):
        for label, binary, env in programs:
            rows = one_run(binary, env, a.db, os.path.join('/tmp', 'quillmere-card-search-run', label))
            for r in rows:
                r.update({'program': label, 'round': rnd})
                with open(a.out, 'a') as f:
                    f.write(json.dumps(r) + '\n')
                results.setdefault((label, r['action']), []).append(r)
            print(f'{label} round {rnd} done', flush=True)
    print(f"{'program':10} {'action':36} {'content_ms':>10} {'ui_stall_ms':>11} {'rss_mb':>7}")
    for (label, action), rows in results.items():
        def med(key):
            vals = [r[key] for r in rows if r.get(key) is not None]
            return statistics.median(vals) if vals else float('nan')
        rss = statistics.median([r['mem']['VmRSS'] for r in rows if 'mem' in r]) if any('mem' in r for r in rows) else float('nan')
        print(f'{label:10} {action:36} {med("content_ms"):10.0f} {med("ui_stall_ms"):11.0f} {rss:7.0f}')


if __name__ == '__main__':
    main()
