#!/usr/bin/python3
"""Export from the window, through the real save dialog: from Favourites, the read bin
and search, the Export control offers the formats, then a dialog with a file-name field
that starts in ~/Documents with a sensible name; Enter saves; the file holds the papers;
the message says where it was written."""
import os
import re

from session import JourneyFailed, check, paper, run

TITLES = {'Favorite': 'A favourite paper', 'Read Bin': 'A read paper', 'Search': 'A searched paper'}
NAMES = {'Favorite': r'favou?rite', 'Read Bin': r'read', 'Search': r'search'}


def dialog_of(q):
    return next((n for n in q.nodes() if n.role in ('dialog', 'file chooser') and n.showing()), None)


def under(q, dialog):
    return [n for n in q.nodes() if n.path.startswith(dialog.path + '/') and n.showing()]


def export_from(q, screen, problems):
    docs = os.path.join(q.home, 'Documents')
    q.open_menu_entry(screen)
    if screen == 'Search':
        field = q.wait_node(role='text')
        q.click(field)
        q.type('searched')
        q.click(q.wait_node(role='push button', name='Search'))
    q.wait(lambda: any(TITLES[screen] in n.name for n in q.nodes()), 10, f'"{TITLES[screen]}" on {screen}')
    q.click(q.wait_node(role='push button', name='Export'))
    q.click(q.wait_node(role='menu item', pattern=r'BibTeX'), settle=1.5)
    dialog = q.wait(lambda: dialog_of(q), 10, 'the save dialog')
    q.screenshot(f'export-dialog-{screen}')
    nodes = under(q, dialog)
    # The file-name field: the text field holding a .bib name, else any editable one.
    fields = sorted((n for n in nodes if n.role in ('text', 'entry')
                     and ('editable' in n.states or n.text().endswith('.bib'))),
                    key=lambda n: not n.text().endswith('.bib'))
    where = f'{screen}: '
    if not fields:
        problems.append(where + 'the save dialog has no file-name field')
        return
    name = fields[0].text()
    if not re.fullmatch(r'[\w .-]*' + NAMES[screen] + r'[\w .-]*\.bib', name, re.I):
        problems.append(where + f'the suggested file name is {name!r}; expected a name for this list ending in .bib')
    texts = [n.label() for n in nodes]
    above = fields[0].extents[1]
    crumbs = [n.name for n in sorted((n for n in nodes if n.role == 'push button' and n.extents[1] < above),
                                     key=lambda n: n.extents[0])]
    shown_docs = docs.replace(q.home, '~')  # the home folder as a file manager names it
    in_documents = any(docs in t or t.endswith(shown_docs) for t in texts) or crumbs[-2:] == [os.path.basename(q.home),
                                                                                       'Documents']
    if not in_documents:
        problems.append(where + f'the dialog does not start in {docs} (it shows {crumbs})')
    q.key('Return', settle=0.1)
    path = os.path.join(docs, name)
    # The message is transient: look for it first, then at the file.
    try:
        q.wait(lambda: any(path in t or path.replace(q.home, '~') in t for t in q.screen_texts().splitlines()), 5,
               'a message naming the file')
    except JourneyFailed:
        problems.append(where + f'no message names {path}')
    try:
        q.wait(lambda: dialog_of(q) is None, 5, 'the dialog to close')
    except JourneyFailed:
        problems.append(where + 'Enter did not save (the dialog stayed open)')
        return
    try:
        q.wait(lambda: os.path.exists(path) and TITLES[screen] in open(path, errors='replace').read(), 10,
               f'{path} holding "{TITLES[screen]}"')
    except JourneyFailed as e:
        written = [os.path.join(d, f) for d, _, fs in os.walk(q.root) for f in fs if f.endswith('.bib')]
        problems.append(where + f'{e} (.bib files written: {written})')
        return
    q.screenshot(f'export-written-{screen}')


def journey(q):
    q.prime_store([paper('AER Forthcoming', TITLES['Favorite'], 'TF', is_read=2),
                   paper('JF Early View', TITLES['Read Bin'], 'F3', is_read=1),
                   paper('QJE Advance', TITLES['Search'], 'T5')])
    os.makedirs(os.path.join(q.home, 'Documents'))  # as a desktop's user folders have it
    q.start()
    problems = []
    for screen in ('Favorite', 'Read Bin', 'Search'):
        try:
            export_from(q, screen, problems)
        except JourneyFailed as e:
            problems.append(f'{screen}: {e}')
        q.to_menu()
    check(not problems, '; '.join(problems))


run(journey)
