#!/usr/bin/python3
"""Search from the keyboard, every time: type a query and activate Search; change the
query, Tab to the button and press Space; change it again and press Return on the button.
Each activation searches again (the results follow the changed query); Enter in the
field itself does not search."""
import re

from session import check, paper, run

TOPICS = ['growth', 'trade', 'labor']
TITLE = re.compile(r'(Growth|Trade|Labor) paper \d')


def results(q):
    """The titles of the result entries on screen (told apart by place: a removed entry's
    delegate can linger in the accessibility tree)."""
    rows = {}
    for n in q.nodes():
        m = TITLE.search(n.name)
        if n.role == 'list item' and n.showing() and m:
            rows[n.extents] = m.group(0)
    return set(rows.values())


def topic_of(found):
    return {t.split()[0].lower() for t in found}


def journey(q):
    q.prime_store([paper('AER Forthcoming', f'{t.capitalize()} paper {i}', 'T5', day=i + 1)
                   for t in TOPICS for i in range(2)])
    q.start()
    q.open_menu_entry('Search')
    field = q.wait_node(role='text')
    button = q.wait_node(role='push button', name='Search')
    problems = []

    def set_query(text):
        q.click(field)
        q.key('ctrl+a', 'BackSpace')
        q.type(text)

    def expect(topic, how):
        try:
            q.wait(lambda: topic_of(results(q)) == {topic}, 8, f'results for {topic!r}')
        except Exception:  # noqa: BLE001
            problems.append(f'{how}: the results show {sorted(results(q)) or "nothing"}, '
                            f'expected the two {topic} papers')

    def another_topic():
        """A query whose results differ from those shown, so a search that does not run shows."""
        return next(t for t in TOPICS if {t} != topic_of(results(q)))

    set_query('growth')
    q.click(button)
    expect('growth', 'a click on Search with "growth"')

    topic = another_topic()
    set_query(topic)
    q.key('Return', settle=1.0)
    if topic_of(results(q)) == {topic}:
        problems.append('Enter in the field searched; only the button searches')

    q.key('Tab', settle=0.5)
    focused = [n for n in q.focused() if n.role not in ('frame', 'layered pane', 'page tab', 'application')]
    if not any(n.role == 'push button' and n.name == 'Search' for n in focused):
        problems.append(f'Tab from the field focused {focused}, not the Search button')
    q.key('space')
    expect(topic, f'Tab to Search and Space with "{topic}"')

    for key in ('Return', 'space'):
        topic = another_topic()
        set_query(topic)
        q.key('Tab', settle=0.5)
        q.key(key)
        expect(topic, f'Tab to Search and {key} with "{topic}"')
    q.screenshot('search-by-keys')
    check(not problems, '; '.join(problems))


run(journey)
