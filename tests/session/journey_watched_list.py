#!/usr/bin/python3
"""The Watched screen with a watch word set: its entries are named for a screen reader,
moving down with the keyboard brings the whole list in (it comes a page at a time),
and Space on the last entry shows that paper's abstract, which a screen reader hears."""
import time

from session import check, paper, run

WATCHED = 60


def journey(q):
    # The oldest watched paper is "Labor supply 0" (the only one of the 1st), so it
    # comes last, on the second page.
    papers = [paper('AER Forthcoming', f'Labor supply {i}', 'T5', day=1 if i == 0 else 2 + i % 27,
                    abstract=f'Findings of study {i} on hours.') for i in range(WATCHED)]
    papers += [paper('JF Early View', f'Asset prices {i}', 'T5', day=5) for i in range(5)]
    q.prime_store(papers)
    q.write_preferences({'watchWords': ['labor']})
    q.start()
    q.open_menu_entry('Watched')
    q.wait_node(role='page tab', name='Watched')
    first = q.wait_node(role='list item', pattern=r'^Watched, Labor supply \d+,', timeout=20)
    check(not q.find(pattern=r'Asset prices'), 'a paper without the watch word is listed')
    nameless = [n for n in q.nodes() if n.role == 'list item' and n.showing() and not n.name.strip()]
    check(not nameless, f'{len(nameless)} entries without a name')
    q.screenshot('watched-first-page')

    q.key(*['Down'] * (WATCHED + 5), settle=1.0)
    q.wait_node(role='list item', pattern=r'^Watched, Labor supply 0,', timeout=15)
    q.key('space', settle=0.8)
    # A screen reader hears the abstract as the entry's description.
    q.wait(lambda: any('Findings of study 0 on hours.' in (n.acc.get_description() or '')
                       for n in q.find(role='list item', pattern=r'^Watched, Labor supply 0,')),
           10, 'the abstract in the last entry\'s description')
    time.sleep(0.5)
    q.screenshot('watched-last-expanded')
    # The expanded entry is in sight as a whole, abstract included.
    entry = q.wait_node(role='list item', pattern=r'^Watched, Labor supply 0,')
    x, y, w, h = entry.extents
    wx, wy, ww, wh = q.geometry()
    check(y + h <= wy + wh + 1, f'the expanded entry ends at {y + h}, below the window ({wy + wh})')


run(journey)
