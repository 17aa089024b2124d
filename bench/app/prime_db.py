#!/usr/bin/env python3
"""Bring a generated database up to the program's schema, with its search index and its
watch-word index filled, as a user's store is after the program has run on it once.

Usage: prime_db.py IN.db OUT.db [--timeout SECONDS]

Copies IN.db into a fresh profile and runs a command-line search of the program
(QM_BIN, default build/default/host/quillmere) on it, which brings the file to the
program's schema and fills the search index to the end; checks that the index covers
every row (paper_text_state.filled_to is the largest row id there is) and copies the
file to OUT.db. Measuring on a primed copy keeps the one-time indexing out of the figures.

The watch-word index is filled by the running program only (in short jobs of the
database thread, which every screen's reading waits behind meanwhile): the program is
started once more on the offscreen platform and ended once no paper is pending there
(paper_watch_pending is empty).
"""
import argparse, os, shutil, signal, sqlite3, subprocess, sys, tempfile, time

ALL_ROWS = (1 << 63) - 1


def filled_to(db):
    try:
        con = sqlite3.connect(f'file:{db}?mode=ro', uri=True, timeout=1)
        try:
            row = con.execute('SELECT filled_to FROM paper_text_state').fetchone()
            return row[0] if row else None
        finally:
            con.close()
    except sqlite3.Error:
        return None


def watch_pending(db):
    try:
        con = sqlite3.connect(f'file:{db}?mode=ro', uri=True, timeout=5)
        try:
            return con.execute('SELECT count(*) FROM paper_watch_pending').fetchone()[0]
        finally:
            con.close()
    except sqlite3.Error:
        return None


def fill_watch_index(binary, env, cwd, db, log, timeout):
    """Runs the program until its watch-word index holds every paper; False on a timeout."""
    p = subprocess.Popen([binary], env=env, cwd=cwd, stdout=log, stderr=log, start_new_session=True)
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            time.sleep(2)
            if p.poll() is not None:
                sys.exit(f'the program ended with {p.returncode} while filling the watch-word index')
            if watch_pending(db) == 0:
                return True
        return False
    finally:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)  # it folds the write-ahead log into the file as it ends
            try:
                p.wait(timeout=120)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('src')
    ap.add_argument('dst')
    ap.add_argument('--timeout', type=float, default=3600)
    a = ap.parse_args()
    binary = os.environ.get('QM_BIN', os.path.join(os.getcwd(), 'build', 'default', 'host', 'quillmere'))
    work = tempfile.mkdtemp(prefix='quillmere-prime-')
    try:
        dirs = {k: os.path.join(work, k) for k in ('home', 'config', 'data', 'cache', 'state', 'runtime')}
        for d in dirs.values():
            os.makedirs(d, mode=0o700)
        db = os.path.join(dirs['data'], 'quillmere', 'papers_database.db')
        os.makedirs(os.path.dirname(db))
        shutil.copyfile(a.src, db)
        env = dict(os.environ, HOME=dirs['home'], XDG_CONFIG_HOME=dirs['config'], XDG_DATA_HOME=dirs['data'],
                   XDG_CACHE_HOME=dirs['cache'], XDG_STATE_HOME=dirs['state'], XDG_RUNTIME_DIR=dirs['runtime'],
                   QT_QPA_PLATFORM='offscreen', NO_AT_BRIDGE='1')
        env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        t0 = time.monotonic()
        with open(os.path.join(work, 'app.log'), 'w') as log:
            r = subprocess.run([binary, '--search', 'no paper holds this text'], env=env, cwd=dirs['home'],
                               stdout=log, stderr=log, timeout=a.timeout)
        if r.returncode != 0:
            sys.exit(f'the search ended with {r.returncode}: ' + open(os.path.join(work, 'app.log')).read())
        f = filled_to(db)
        if f != ALL_ROWS:
            sys.exit(f'the index is not filled (filled_to {f})')
        with open(os.path.join(work, 'app.log'), 'a') as log:
            if not fill_watch_index(binary, env, dirs['home'], db, log, a.timeout):
                sys.exit(f'the watch-word index is not filled ({watch_pending(db)} papers pending)')
        # The command leaves its last writes in the write-ahead log: into the file with them.
        con = sqlite3.connect(db)
        try:
            busy, _, _ = con.execute('PRAGMA wal_checkpoint(TRUNCATE)').fetchone()
        finally:
            con.close()
        if busy:
            sys.exit('the write-ahead log could not be folded into the file')
        print(f'primed in {time.monotonic() - t0:.0f} s', flush=True)
        shutil.copyfile(db, a.dst)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
