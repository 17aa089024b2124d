#!/usr/bin/python3
"""A refresh you can follow: three followed feeds against a paper service on 127.0.0.1;
the refresh key starts it; the menu says "Refreshing k of 3 journals" while it runs (a
5 s pause follows each feed), and the end message names the count of new papers."""
import re
import time

from session import check, run

FEEDS = {'AER Forthcoming': 2, 'JF Early View': 1, 'QJE Advance': 1}
PROGRESS = re.compile(r'Refreshing (\d+) of (\d+) journals')
END = re.compile(r'\b(\d+) new papers?\b|\bNo new papers\b|\bFailed to fetch new data\.|^Done$', re.M)


def papers_for(journal):
    return [{'journal': journal, 'title': f'{journal} new paper {i}', 'author': 'A. Author', 'date': '15 Mar 2026',
             'abstract': 'An abstract.', 'link': f'https://example.org/{i}', 'tier': 'T5'}
            for i in range(FEEDS.get(journal, 0))]


def journey(q):
    service = q.paper_service(papers_for)
    q.follow_journals(FEEDS)
    proc = q.start()
    q.wait_node(pattern=r'^JOURNAL \(0\)$')
    for _ in range(3):  # a key pressed while the menu is still coming in may go unheard
        q.key('F5', settle=0.1)
        try:
            q.wait(lambda: service.asked or not q.find(role='push button', name='Refresh'), 3, 'the refresh to start')
            break
        except Exception:  # noqa: BLE001 - pressed again below
            pass
    seen = set()
    end = None
    started = time.monotonic()
    while time.monotonic() - started < 60 and end is None:
        texts = q.screen_texts(proc)
        for m in PROGRESS.finditer(texts):
            seen.add((int(m.group(1)), int(m.group(2))))
        m = END.search(texts)
        if m and len(service.asked) >= len(FEEDS):
            end = m.group(0)
        time.sleep(0.3)
    q.screenshot('refresh-end')
    asked = sorted(j for _, js in service.asked for j in js)
    check(asked == sorted(FEEDS), f'the paper service was asked for {asked}, expected the three followed feeds')
    problems = []
    if not seen:
        problems.append('no "Refreshing k of 3 journals" was seen on the menu during the refresh '
                        f'({time.monotonic() - started:.0f} s)')
    elif any(n != 3 or not 1 <= k <= 3 for k, n in seen):
        problems.append(f'the progress read {sorted(seen)}; expected k of 3 with k from 1 to 3')
    if end is None:
        problems.append('no end message within 60 s')
    elif end != '4 new papers':
        problems.append(f'the end message was {end!r}; expected "4 new papers"')
    try:
        q.wait_node(pattern=r'^JOURNAL \(4\)$', timeout=10)
    except Exception as e:  # noqa: BLE001
        problems.append(f'the menu count did not reach 4: {e}')
    check(not problems, '; '.join(problems))


run(journey)
