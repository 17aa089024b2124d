#!/usr/bin/python3
"""The tier drop-down tells the tier the list shows: choose "Top 5", press r (mark the
current paper read); the drop-down, as a screen reader reads it, still says Top 5 with
the new count, and every option of its popup has a name."""
import re

from session import JourneyFailed, atspi, check, paper, run


def combo_reading(q, box):
    """What a screen reader hears for the drop-down: its name, its text, its selected option."""
    parts = [box.name, box.text()]
    try:
        Selection = atspi().Selection
        for i in range(Selection.get_n_selected_children(box.acc)):
            parts.append(Selection.get_selected_child(box.acc, i).get_name() or '')
    except Exception:  # noqa: BLE001 - no selection interface
        pass
    return ' | '.join(p for p in parts if p)


PAPER = re.compile(r'(Top five paper \d|Finance paper \d|Policy paper)')


def rows_shown(q):
    """The paper rows on screen: {(x, y, w, h): titles}. A removed row's delegate can linger
    in the accessibility tree at the place of a shown one, so rows are told by place."""
    rows = {}
    for n in q.nodes():
        m = PAPER.search(n.name)
        if n.role == 'list item' and m and n.showing():
            rows.setdefault(n.extents, set()).add(m.group(1))
    return rows


def titles_shown(q):
    return set().union(*rows_shown(q).values()) if rows_shown(q) else set()


def journey(q):
    papers = ([paper('AER Forthcoming', f'Top five paper {i}', 'T5', day=i + 1) for i in range(3)]
              + [paper('JF Early View', f'Finance paper {i}', 'F3', day=10 + i) for i in range(2)]
              + [paper('AEJ: Economic Policy Forthcoming', 'Policy paper', 'AEA', day=20)])
    q.prime_store(papers)
    q.start()
    q.open_menu_entry('List')
    box = q.wait_node(role='combo box')
    q.wait(lambda: len(titles_shown(q)) == 6, 15, 'the six unread papers listed under All')
    problems = []

    before = {n.path for n in q.nodes()}
    q.click(box, settle=0.8)
    options = q.wait(lambda: [n for n in q.nodes() if n.path not in before
                              and n.role in ('list item', 'menu item', 'push button', 'radio menu item')],
                     10, 'the options of the tier drop-down')
    options.sort(key=lambda n: n.extents[1])
    q.screenshot('tier-popup')
    names = [n.name for n in options]
    check(len(options) == 7, f'the tier drop-down offers {len(options)} options, expected 7: {names}')
    nameless = [n.path for n in options if not n.name.strip()]
    if nameless:
        problems.append(f'{len(nameless)} of 7 options of the tier drop-down have no accessible name')
    top5 = next((n for n in options if n.name.startswith('Top 5')), options[1])
    q.click(top5, settle=0.8)
    q.wait(lambda: titles_shown(q) == {'Top five paper 0', 'Top five paper 1', 'Top five paper 2'}, 10,
           'the list to show only the three Top 5 papers')
    box = q.wait_node(role='combo box')
    reading = combo_reading(q, box)
    if not re.search(r'Top 5 \(3\)', reading):
        problems.append(f'after choosing Top 5 the drop-down reads {reading!r}, expected Top 5 (3)')

    q.key('r')
    q.wait(lambda: q.query("SELECT COUNT(*) FROM papers WHERE tier = 'T5' AND isRead = 1")[0][0] == 1, 10,
           'r to mark one Top 5 paper read')
    try:  # a removed entry's delegate may linger in the tree; what matters is which tier shows
        q.wait(lambda: len(rows_shown(q)) <= 2, 3, 'the read paper to leave the list')
    except JourneyFailed:
        pass
    shown = titles_shown(q)
    check(shown and all(t.startswith('Top five') for t in shown),
          f'after r the list shows {sorted(shown)}, not Top 5 papers only')
    q.park_pointer()
    q.screenshot('tier-after-r')
    box = q.wait_node(role='combo box')
    try:
        reading = q.wait(lambda: re.search(r'Top 5 \(2\)', combo_reading(q, box)) and combo_reading(q, box), 5,
                         'the drop-down to read Top 5 (2)')
    except JourneyFailed:
        reading = combo_reading(q, box)
        problems.append(f'after r the list shows Top 5 (2 papers) but the drop-down reads {reading!r}; '
                        'expected a reading like "Tier: Top 5 (2)"')
    check(not problems, '; '.join(problems))


run(journey)
