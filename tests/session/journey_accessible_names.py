#!/usr/bin/python3
"""A screen reader's walk: on every screen of the home menu and in every popup (the tier
drop-down, the confirmation dialog, the action sheet, the key overlay, the export menu
and save dialog, the settings' choice dialogs and drop-downs) no control that can be
focused or clicked is without a name. Offenders are reported by role and tree path.
Scroll bars are left out: their role and value are what a reader says of them."""
import time

from session import JourneyFailed, check, paper, run

CONTROLS = {'push button', 'toggle button', 'check box', 'radio button', 'combo box', 'list item', 'menu item',
            'check menu item', 'radio menu item', 'slider', 'spin button', 'text', 'entry', 'password text',
            'link', 'page tab', 'tree item', 'table cell', 'switch'}
SCREENS = [('Random', None), ('List', 'List'), ('Timeline', 'Timeline'), ('Card', None),
           ('Favorite', 'Favorites'), ('Search', 'Search'), ('Read Bin', 'Read Bin'), ('Watched', 'Watched'),
           ('Database', 'Database')]


def nameless(q):
    out = []
    for n in q.nodes():
        if n.role in CONTROLS and n.showing() and not n.name.strip() and n.extents[2] > 0 and n.extents[3] > 0:
            out.append(n)
    return out


class Audit:
    def __init__(self, q):
        self.q = q
        self.offenders = {}

    def take(self, where, only_new_of=None):
        fresh = [n for n in nameless(self.q) if only_new_of is None or n.path not in only_new_of]
        if fresh:
            self.offenders[where] = [f'{n.role} at {n.path} {n.extents}' + (f' text={n.text()[:30]!r}' if n.text()
                                                                             else '') for n in fresh]

    def popup(self, where, open_it, settle=1.0, close=True):
        q = self.q
        before = {n.path for n in q.nodes() if n.showing()}
        try:
            open_it()
            time.sleep(settle)
            q.wait(lambda: {n.path for n in q.nodes() if n.showing()} - before, 5, f'{where} to open')
            self.take(where, only_new_of=before)
            q.screenshot(where.replace(' ', '-').replace(':', ''))
        except JourneyFailed as e:
            self.offenders.setdefault('could not open', []).append(f'{where}: {e}')
        if close:
            q.key('Escape', settle=0.8)


def journey(q):
    q.prime_store([paper('AER Forthcoming', f'Paper {i}', 'T5', day=i + 1) for i in range(3)]
                  + [paper('JF Early View', 'A favourite', 'TF', is_read=2),
                     paper('QJE Advance', 'A read paper', 'T5', is_read=1)])
    q.start()
    audit = Audit(q)
    q.wait_node(pattern=r'^JOURNAL \(')
    audit.take('home menu')

    for entry, title in SCREENS:
        q.open_menu_entry(entry)
        time.sleep(1.5)
        if title:
            try:
                q.wait_node(role='page tab', name=title, timeout=10)
            except JourneyFailed as e:
                audit.offenders.setdefault('could not open', []).append(f'{entry}: {e}')
        audit.take(f'{entry} screen')
        if entry == 'List':
            # The paper list has the keyboard when the screen opens (a click on an entry
            # would open its link).
            q.wait_node(pattern=r'^Paper 2')
            audit.popup('action sheet', lambda: q.key('Menu'))
            audit.popup('key overlay', lambda: q.key('question'))
            audit.popup('tier drop-down', lambda: q.click(q.wait_node(role='combo box')))
            audit.popup('confirmation dialog', lambda: q.click(q.wait_node(role='push button',
                                                                           name='Mark all as read')))
        if entry == 'Favorite':
            audit.popup('export menu', lambda: q.click(q.wait_node(role='push button', name='Export')), close=False)
            audit.popup('export save dialog', lambda: q.click(q.wait_node(role='menu item', pattern='BibTeX')),
                        settle=1.5)
        q.to_menu()

    q.click(q.wait_node(role='push button', name='Settings'), settle=1.5)
    q.wait_node(role='page tab', name='Settings')
    audit.take('Settings screen')
    for row in ('Font Family', 'Text Color', 'Background Color'):
        audit.popup(f'settings dialog {row}', lambda row=row: q.click(q.wait_node(pattern='^' + row)))
    for i, box in enumerate(q.find(role='combo box')):
        audit.popup(f'settings drop-down {box.name or i}', lambda box=box: q.click(box))
    q.to_menu()

    report = [f'{where}: ' + '; '.join(items) for where, items in audit.offenders.items()]
    total = sum(len(v) for k, v in audit.offenders.items() if k != 'could not open')
    check(not report, f'{total} controls without a name:\n  ' + '\n  '.join(report))


run(journey)
