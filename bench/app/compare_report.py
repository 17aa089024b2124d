#!/usr/bin/env python3
"""Before/after table from one interleaved inapp.py run with two programs
(--bin before=... --bin after=...): per action and database, the medians over the
rounds of content_ms and ui_stall_ms for each program and the after/before ratio of
the medians; then the memory after every screen.
Usage: compare_report.py BEFORE_LABEL AFTER_LABEL FILE.jsonl [...]"""
import json, statistics, sys
from collections import defaultdict

before, after = sys.argv[1], sys.argv[2]
by = defaultdict(list)
order, dbs = [], []
for fn in sys.argv[3:]:
    for line in open(fn):
        r = json.loads(line)
        prog, _, db = r['db'].partition(':')
        if r['action'] not in order:
            order.append(r['action'])
        if db not in dbs:
            dbs.append(db)
        by[(r['action'], prog, db)].append(r)


def med(rs, key):
    xs = [r.get(key) for r in rs if r.get(key) is not None and not r.get('timeout')]
    return statistics.median(xs) if xs else None


def fmt(x):
    return '-' if x is None else f'{x:.0f}'


def ratio(a, b):
    return '-' if not a or not b else f'{b / a:.2f}'


print(f"{'action':<24}{'papers':>8}{'content ms before':>19}{'after':>8}{'ratio':>7}"
      f"{'UI block ms before':>20}{'after':>8}{'ratio':>7}  n")
for a in order:
    if a == 'after all screens' or a.startswith('scroll'):
        continue
    for db in dbs:
        rb, ra = by.get((a, before, db), []), by.get((a, after, db), [])
        if not rb and not ra:
            continue
        cb, ca = med(rb, 'content_ms'), med(ra, 'content_ms')
        ub, ua = med(rb, 'ui_stall_ms'), med(ra, 'ui_stall_ms')
        print(f"{a:<24}{db:>8}{fmt(cb):>19}{fmt(ca):>8}{ratio(cb, ca):>7}{fmt(ub):>20}{fmt(ua):>8}{ratio(ub, ua):>7}"
              f"  {len(rb)}/{len(ra)}")
print()
for a in ('start', 'after all screens'):
    for db in dbs:
        for prog in (before, after):
            rs = by.get((a, prog, db), [])
            if rs:
                vals = {k: statistics.median(r['mem'][k] for r in rs) for k in ('VmRSS', 'VmHWM', 'RssAnon')}
                print(f"memory {a:<18} {db:>8} {prog:>7}: VmRSS {vals['VmRSS']:.0f} MB, "
                      f"VmHWM {vals['VmHWM']:.0f} MB, RssAnon {vals['RssAnon']:.0f} MB")
