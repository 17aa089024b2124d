#!/usr/bin/python3
"""The Database screen draws nothing outside a journal row that has the keyboard focus or
that the pointer is over. Rows are found in the accessibility tree; the focused first
row leaves the other rows' background alike, and with the pointer over a row no pixel
outside that row changes."""
import time

from session import SCREEN_W, check, diff_outside, paper, run

FIRST = 'Applied Economics'
THIRD = 'American Economic Journal: Economic Policy'


def pixel(grab, x, y):
    i = (y * SCREEN_W + x) * 3
    return tuple(grab[i:i + 3])


def other_rows_alike(q, grab, focused):
    """Samples the background of every visible switch row but the focused one (at 60 % of
    its width, near its top edge: no text or switch there); returns the rows that differ
    from the most common colour."""
    fx, fy, fw, fh = focused.extents
    samples = {}
    for n in q.nodes():
        x, y, w, h = n.extents if n.showing() and n.role in ('list item', 'check box', 'toggle button', 'switch') else (0, 0, 0, 0)
        if h and (x, y) != (fx, fy) and y + h < 715:
            samples[n.name] = pixel(grab, x + int(w * 0.6), y + 4)
    check(len(samples) >= 6, f'only {len(samples)} switch rows found to compare: {list(samples)}')
    colours = list(samples.values())
    common = max(set(colours), key=colours.count)
    return {name: c for name, c in samples.items() if c != common}, common


def journey(q):
    q.prime_store([paper('AER Forthcoming', 'A paper', 'T5'), paper('JF Early View', 'Another paper', 'F3')])
    q.park_pointer()
    q.start()
    q.wait_node(name='Database', role='list item')
    q.key(*['Down'] * 8)  # the menu's last entry, by keyboard: the pointer stays away
    q.key('Return', settle=0.5)
    first = q.wait_node(name=FIRST, timeout=20)
    check(0 < first.extents[3] < 200, f'the first journal row has odd extents {first.extents}')
    time.sleep(1.5)
    problems = []

    at_open = q.grab()
    q.screenshot('database-first-row-focused')
    odd, common = other_rows_alike(q, at_open, first)
    if odd:
        problems.append(f'with the first row focused, {len(odd)} other rows are not drawn in the background '
                        f'{common}: {dict(list(odd.items())[:4])}')

    third = q.wait_node(name=THIRD)
    q.hover(third.center, settle=1.5)
    after = q.grab()
    q.screenshot('database-pointer-over-row')
    count, box = diff_outside(at_open, after, [third.extents])
    if count:
        problems.append(f'with the pointer over the row "{THIRD}" {third.extents}, {count} pixels changed outside '
                        f'it, within {box}')
    check(not problems, '; '.join(problems))


run(journey)
