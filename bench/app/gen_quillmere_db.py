#!/usr/bin/env python3
"""Make a synthetic Quillmere paper database (the program's exact schema).

Usage: gen_quillmere_db.py OUT.db N [--seed S] [--undated K] [--years Y] [--end YYYY-MM-DD]

Schema (as the program creates it): table papers(id TEXT PRIMARY KEY, journal, title,
author, date, abstract, isRead INTEGER, link, tier, fdate), index idx_title_journal,
PRAGMA user_version = 1. The program's own extra indexes (idx_folded_title_journal,
idx_isread_tier) are NOT made here: the program adds them on its first open.

Rows: journal from the program's catalogue (app/constant.cpp fixedListOfJournals, 133
names), tier by journal (T5 / AEA / R3 / F3 / A3 / SS); 70 % unread (isRead 0), 2 %
favourites (isRead 2, tier TF), the rest read (isRead 1); date "dd Mon yyyy" spread
over Y years before --end with fdate "yyyy-mm-ddT00:00:00.000"; K undated papers (a
date text that is no date, fdate NULL); id = decimal milliseconds text, unique,
increasing with the storing time. Titles ~90 chars, authors ~40, abstracts ~1,200.
Deterministic for a given seed and N.
"""
import argparse, datetime, os, random, re, sqlite3, sys, zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CATALOGUE = os.path.join(HERE, '..', '..', 'app', 'store', 'journal_catalogue.cpp')


def catalogue():
    """The 133 feed names, in catalogue order, from the program's fixed journal list."""
    text = open(CATALOGUE, encoding='utf-8').read()
    body = text[text.index('fixedListOfJournals()'):]
    body = body[:body.index('};')]
    names = re.findall(r'QStringLiteral\("([^"]+)"\)', body)
    if len(names) != 133:
        sys.exit(f'expected 133 journal names in {CATALOGUE}, found {len(names)}')
    return names


T5 = {'JPE Just Accepted', 'AER Forthcoming', 'QJE Advance', 'RES Advance', 'Econometrica Forthcoming'}
AEA = {'JEL Forthcoming', 'JEP Current', 'AER: Insight Forthcoming', 'AEJ: Applied Economics Forthcoming',
       'AEJ: Economic Policy Forthcoming', 'AEJ: Macro Forthcoming', 'AEJ: Micro Forthcoming'}
F3 = {'JF Early View', 'RFS Advance', 'JFE in Progress', 'JFQA Accepted', 'RF Advance', 'JFI in Progress',
      'JBF in Press', 'JCF in Press', 'JFM in Press', 'JMCB Early View'}
A3 = {'JAE Early View', 'JAR Early View', 'TAR Current', 'CAR Early View', 'RAST Online First', 'AOS in Press'}
R3 = {'JEEA Advance', 'EJ Advance', 'REStat Current', 'JOLE Just Accepted', 'JPubE in Progress',
      'JDE in Press', 'JDE in Progress', 'JME in Press', 'JIE in Press', 'JET in Press', 'JoE in Press',
      'JUE in Press', 'JUE in Progress', 'JHE in Press', 'Rand Current', 'IER Early View', 'QE Forthcoming',
      'TE Current', 'JHR Ahead of Print', 'JBES Latest'}


def tier_of(journal):
    for code, group in (('T5', T5), ('AEA', AEA), ('F3', F3), ('A3', A3), ('R3', R3)):
        if journal in group:
            return code
    return 'SS'


# Economics vocabulary: topic words (weighted toward the common ones) and glue words.
TOPIC = ("monetary policy inflation expectations labor market wages minimum wage unemployment insurance "
         "household consumption savings credit constraints bank lending financial intermediation asset prices "
         "stock returns volatility risk premia corporate investment firm dynamics productivity growth innovation "
         "patents trade tariffs exports imports global value chains exchange rates sovereign debt fiscal "
         "multipliers taxation public goods redistribution inequality mobility education human capital health "
         "insurance hospitals pharmaceutical pricing competition antitrust mergers market power platforms "
         "digital advertising auctions mechanism design matching markets contracts information frictions "
         "learning beliefs experiments field evidence randomized evaluation development microfinance agriculture "
         "climate change carbon pricing energy transition pollution environmental regulation migration refugees "
         "housing mortgage rents urban agglomeration transportation infrastructure political economy elections "
         "conflict institutions culture gender discrimination race family fertility marriage retirement pensions "
         "entrepreneurship startups venture capital networks social media misinformation artificial intelligence "
         "automation robots skills occupations firms managers CEOs boards shareholders bonds central banks "
         "quantitative easing forward guidance business cycles recessions shocks heterogeneous agents "
         "identification estimation inference panel data instrumental variables regression discontinuity "
         "difference-in-differences structural model equilibrium welfare optimal policy").split()
GLUE = "of in and for with under from across the a on over through by without".split()
PLACES = "China India Brazil Mexico Europe Africa Indonesia the United States Germany France Japan Kenya Colombia".split()
FIRST = ("Anna Ben Chen Dana Emil Fatima Goran Hana Ivan Jun Kofi Laura Marco Nadia Olga Pablo Qi Rosa Sven "
         "Tomás Uma Victor Wei Ximena Yusuf Zoë Ahmed Beatriz Carlos Daniela Élodie Frank Greta Hiroshi").split()
LAST = ("Smith Li Garcia Müller Nguyen Okafor Rossi Kowalski Tanaka Dubois Andersson Haddad Silva Cohen Novak "
        "Ivanova Jensen O'Brien Park Singh Kim Chen Wang Zhang Martínez Schmidt Bernard Yılmaz Costa Sato "
        "Hernández Fischer Moreau Lindqvist Acemoglu Banerjee Duflo Stiglitz Persson Tabellini").split()
MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']
UNDATED_TEXT = ['', 'Forthcoming', 'Online first', 'Just accepted', 'In press']


def phrase(rng, target):
    out, n = [], 0
    while n < target:
        r = rng.random()
        if r < 0.70:
            w = rng.choice(TOPIC)
        elif r < 0.95:
            w = rng.choice(GLUE)
        else:
            w = rng.choice(PLACES)
        out.append(w)
        n += len(w) + 1
    return ' '.join(out)


def title_of(rng):
    t = phrase(rng, rng.randint(60, 95))
    if rng.random() < 0.4:
        t += ': Evidence from ' + rng.choice(PLACES)
    elif rng.random() < 0.2:
        t += '?'
    t = t[0].upper() + t[1:]
    return t[:140]


def authors_of(rng):
    n = rng.choices([1, 2, 3, 4], weights=[10, 30, 35, 25])[0]
    names = [f'{rng.choice(FIRST)} {rng.choice(LAST)}' for _ in range(n)]
    if n == 1:
        return names[0]
    return ', '.join(names[:-1]) + ' and ' + names[-1]


def abstract_of(rng):
    sents, n = [], 0
    target = rng.randint(1000, 1400)
    while n < target:
        s = phrase(rng, rng.randint(90, 200))
        s = s[0].upper() + s[1:] + '.'
        sents.append(s)
        n += len(s) + 1
    return ' '.join(sents)


SCHEMA = [
    "CREATE TABLE papers(id TEXT PRIMARY KEY, journal TEXT, title TEXT, author TEXT, date TEXT, "
    "abstract TEXT, isRead INTEGER, link TEXT, tier TEXT, fdate TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_title_journal ON papers(title, journal)",
    "PRAGMA user_version = 1",
]


def rows(n, seed, undated, years, end):
    rng = random.Random(seed)
    journals = catalogue()
    # Bigger feeds publish more: a few weights per journal, fixed by the seed.
    weights = [rng.choice([1, 1, 2, 3, 5]) for _ in journals]
    span_days = int(365.25 * years)
    start = end - datetime.timedelta(days=span_days)
    # Papers: days drawn over the span, sorted, so storing time (id) rises with the date.
    days = sorted(rng.randrange(span_days + 1) for _ in range(n))
    undated_at = set(rng.sample(range(n), min(undated, n)))
    epoch = datetime.datetime(1970, 1, 1)
    last_id = 0
    seen = set()
    for i in range(n):
        d = start + datetime.timedelta(days=days[i])
        journal = rng.choices(journals, weights=weights)[0]
        title = title_of(rng)
        while (title.lower(), journal.lower()) in seen:  # the program refuses case-insensitive duplicates
            title = title_of(rng)
        seen.add((title.lower(), journal.lower()))
        u = rng.random()
        if u < 0.70:
            is_read, tier = 0, tier_of(journal)
        elif u < 0.72:
            is_read, tier = 2, 'TF'
        else:
            is_read, tier = 1, tier_of(journal)
        if i in undated_at:
            date, fdate = rng.choice(UNDATED_TEXT), None
        else:
            date = f'{d.day:02d} {MONTHS[d.month - 1]} {d.year}'
            fdate = f'{d.year:04d}-{d.month:02d}-{d.day:02d}T00:00:00.000'
        stored = datetime.datetime(d.year, d.month, d.day) + datetime.timedelta(
            days=rng.randint(0, 6), hours=rng.randint(6, 22), minutes=rng.randint(0, 59))
        pid = max(int((stored - epoch).total_seconds() * 1000) + rng.randint(0, 999), last_id + 1)
        last_id = pid
        link = f'https://doi.org/10.{1000 + (zlib.crc32(journal.encode()) % 9000)}/{journal.split()[0].lower()}.{d.year}.{i:06d}'
        yield (str(pid), journal, title, authors_of(rng), date, abstract_of(rng), is_read, link, tier, fdate)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('out')
    ap.add_argument('n', type=int)
    ap.add_argument('--seed', type=int, default=20240315)
    ap.add_argument('--undated', type=int, default=None, help='undated papers (default: 300 per 100k, min 20)')
    ap.add_argument('--years', type=float, default=3.0)
    ap.add_argument('--end', default='2026-12-01')
    a = ap.parse_args()
    undated = a.undated if a.undated is not None else (300 if a.n >= 50000 else max(20, a.n * 3 // 1000))
    end = datetime.date.fromisoformat(a.end)
    if os.path.exists(a.out):
        os.remove(a.out)
    for ext in ('-wal', '-shm', '-journal'):
        if os.path.exists(a.out + ext):
            os.remove(a.out + ext)
    db = sqlite3.connect(a.out)
    db.execute('PRAGMA journal_mode = DELETE')
    db.execute('PRAGMA synchronous = OFF')
    for s in SCHEMA:
        db.execute(s)
    db.executemany('INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, fdate) '
                   'VALUES (?,?,?,?,?,?,?,?,?,?)', rows(a.n, a.seed, undated, a.years, end))
    db.commit()
    db.close()


if __name__ == '__main__':
    main()
