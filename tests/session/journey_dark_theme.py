#!/usr/bin/python3
"""The dark theme: Theme set to Dark in the settings; every screen of the home menu, the
settings, the key overlay and a confirmation dialog are then drawn dark (the window's
background, sampled away from the paper cards, which keep the reader's colours).
A screenshot of each is kept for a person to look at."""
import time

from session import JourneyFailed, check, paper, run

SCREENS = [('Random', None), ('List', 'List'), ('Timeline', 'Timeline'), ('Card', None),
           ('Favorite', 'Favorites'), ('Search', 'Search'), ('Read Bin', 'Read Bin'), ('Watched', 'Watched'),
           ('Database', 'Database')]


def luminance(q, grab, x0, y0, size=10):
    from session import SCREEN_W
    total = 0
    for y in range(y0, y0 + size):
        for x in range(x0, x0 + size):
            i = (y * SCREEN_W + x) * 3
            r, g, b = grab[i:i + 3]
            total += 0.2126 * r + 0.7152 * g + 0.0722 * b
    return total / (size * size)


def background(q):
    """Luminance of the window's bottom-left corner (page background, below the lists)."""
    x, y, w, h = q.geometry()
    return luminance(q, q.grab(), x + 4, y + h - 16)


def journey(q):
    q.prime_store([paper('AER Forthcoming', 'Paper one', 'T5', day=2), paper('JF Early View', 'Paper two', 'F3'),
                   paper('QJE Advance', 'A favourite', 'TF', is_read=2),
                   paper('RES Advance', 'A read paper', 'T5', is_read=1)])
    q.start()
    q.wait_node(pattern=r'^JOURNAL \(')
    light = background(q)
    q.click(q.wait_node(role='push button', name='Settings'), settle=1.5)
    q.wait_node(role='page tab', name='Settings')
    try:
        theme = q.wait_node(pattern=r'^Theme\b', timeout=5)
    except JourneyFailed:
        q.screenshot('settings-without-theme')
        raise JourneyFailed('the settings have no control named "Theme" (System, Light, Dark)') from None
    q.click(theme, settle=1.0)
    options = {n.name for n in q.find(pattern=r'^(System|Light|Dark)$')}
    check({'System', 'Light', 'Dark'} <= options, f'the Theme control offers {sorted(options)}, '
                                                   'expected System, Light and Dark')
    q.click(q.wait_node(name='Dark', role=None), settle=1.5)
    q.screenshot('dark-settings')
    dark = {'Settings': background(q)}
    q.to_menu()
    q.screenshot('dark-home-menu')
    dark['home menu'] = background(q)
    for entry, title in SCREENS:
        q.open_menu_entry(entry)
        time.sleep(1.5)
        if title:
            q.wait_node(role='page tab', name=title, timeout=10)
        q.park_pointer()
        q.screenshot(f'dark-{entry.replace(" ", "-")}')
        dark[entry] = background(q)
        if entry == 'List':
            q.key('question', settle=1.0)
            q.screenshot('dark-key-overlay')
            q.key('Escape', settle=0.8)
            q.click(q.wait_node(role='push button', name='Mark all as read'), settle=1.0)
            q.screenshot('dark-confirmation-dialog')
            q.key('Escape', settle=0.8)
        q.to_menu()
    light_ones = {k: round(v) for k, v in dark.items() if v >= 100}
    check(not light_ones, f'with Theme Dark these screens keep a light background (luminance 0-255; the light '
                          f'theme is {light:.0f}): {light_ones}')


run(journey)
