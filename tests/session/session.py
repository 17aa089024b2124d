"""Session harness: the real quillmere in its own X server, read as a screen reader reads it.

Each journey script calls run(journey). The harness
- skips (exit 77, one line) where Xvfb, xdotool, the accessibility bus or pyatspi is missing;
- re-runs the script inside its own session bus (dbus-run-session), where the
  accessibility bus launcher is started on demand;
- starts Xvfb on a free display (-displayfd, no TCP), fresh HOME and XDG folders in a
  temporary folder, and outside addresses that all point at a closed loopback port;
- hands the journey a Session: start the program, wait for nodes of its accessibility
  tree, press keys and click through xdotool, take screenshots into the test's output
  folder; on failure the tree of every running program is written there and printed.

Run by Debian's /usr/bin/python3 (it has gi and pyatspi).
"""
import importlib.util
import json
import os
import re
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN_W, SCREEN_H = 1280, 800
BUS_LAUNCHER = '/usr/libexec/at-spi-bus-launcher'


class JourneyFailed(AssertionError):
    pass


def check(cond, message):
    if not cond:
        raise JourneyFailed(message)


# ---------------------------------------------------------------- start-up

def _missing_tool():
    for tool in ('Xvfb', 'xdotool', 'dbus-run-session', 'import'):
        if not shutil.which(tool):
            return f'{tool} is not installed'
    if not os.path.exists(BUS_LAUNCHER):
        return 'the accessibility bus (at-spi2-core) is not installed'
    for module in ('gi', 'pyatspi'):
        if importlib.util.find_spec(module) is None:
            return f'the Python module {module} is missing (python3-pyatspi, run by /usr/bin/python3)'
    return None


def run(journey, needs_display=True):
    """Entry point of a journey script: journey(session) raises on failure."""
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    missing = _missing_tool() if needs_display else None
    if missing:
        print(f'SKIP: {missing}; scripts/bootstrap installs the session test tools')
        sys.exit(SKIP)
    program = os.environ.get('QUILLMERE_BIN', '')
    if not os.access(program, os.X_OK):
        print(f'FAIL: QUILLMERE_BIN does not name the program: {program!r}')
        sys.exit(1)
    if needs_display and os.environ.get('QM_SESSION_BUS') != '1':
        # A private session bus for this test alone; it ends with the script.
        # Its own runtime folder too: the accessibility bus launcher puts its socket there,
        # and tests running side by side must not share one.
        runtime = tempfile.mkdtemp(prefix='qm-runtime-')
        env = dict(os.environ, QM_SESSION_BUS='1', XDG_RUNTIME_DIR=runtime, QM_SESSION_RUNTIME=runtime)
        for key in ('DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS', 'DISPLAY'):
            env.pop(key, None)
        os.execvpe('dbus-run-session', ['dbus-run-session', '--', sys.executable, *sys.argv], env)
    out_dir = os.environ.get('QM_SESSION_OUT') or os.path.join(tempfile.gettempdir(), 'quillmere-session', name)
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    session = Session(name, program, out_dir, needs_display)
    status = 1
    try:
        journey(session)
        status = 0
        print(f'PASS: {name}')
    except Exception as e:  # noqa: BLE001 - every failure is reported the same way
        print(f'FAIL: {name}: {e}')
        if not isinstance(e, JourneyFailed):
            traceback.print_exc()
        session.on_failure()
    finally:
        session.close()
    print(f'output: {out_dir}')
    sys.exit(status)


# ---------------------------------------------------------------- X server

def start_xvfb(log):
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', f'{SCREEN_W}x{SCREEN_H}x24',
                             '-nolisten', 'tcp', '-noreset'],
                            pass_fds=(write_fd,), stdout=log, stderr=log, start_new_session=True)
    os.close(write_fd)
    data = b''
    deadline = time.monotonic() + 20
    while not data.endswith(b'\n'):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([read_fd], [], [], left)[0]:
            proc.kill()
            raise RuntimeError('Xvfb did not report a display within 20 s')
        chunk = os.read(read_fd, 64)
        if not chunk:
            raise RuntimeError('Xvfb exited before reporting a display')
        data += chunk
    os.close(read_fd)
    return proc, ':' + data.decode().strip()


def stop(proc, grace=5.0):
    """Ends a process this harness started (and its process group)."""
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


# ---------------------------------------------------------------- the accessibility tree

_atspi = None


def pump():
    """Handles what the accessibility buses sent meanwhile (applications that came or went)."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    for _ in range(1000):
        if not context.iteration(False):
            break


def atspi():
    global _atspi
    if _atspi is None:
        import gi
        gi.require_version('Atspi', '2.0')
        from gi.repository import Atspi
        Atspi.init()
        _atspi = Atspi
    return _atspi


class Node:
    """One accessible object, read once (role, name, states, extents)."""

    def __init__(self, acc, path):
        self.acc = acc
        self.path = path
        self.role = acc.get_role_name() or ''
        self.name = acc.get_name() or ''
        try:
            self.states = {s.value_nick for s in acc.get_state_set().get_states()}
        except Exception:  # noqa: BLE001 - an object that vanished has no states
            self.states = set()
        self._extents = None

    @property
    def extents(self):
        """(x, y, width, height) on the screen."""
        if self._extents is None:
            r = self.acc.get_extents(atspi().CoordType.SCREEN)
            self._extents = (r.x, r.y, r.width, r.height)
        return self._extents

    @property
    def center(self):
        x, y, w, h = self.extents
        return x + w // 2, y + h // 2

    def text(self):
        try:
            t = self.acc.get_text_iface()
            if t is None:
                return ''
            return t.get_text(0, t.get_character_count()) or ''
        except Exception:  # noqa: BLE001
            return ''

    def label(self):
        """What a screen reader says first: the name, else the text."""
        return self.name or self.text()

    def showing(self):
        return 'showing' in self.states or 'visible' in self.states

    def __repr__(self):
        return f'{self.role} {self.name!r} at {self.path}'


def walk(acc, path='', depth=0, max_depth=60, visible_only=True):
    """Every node under acc, depth first, as Node objects; path names the way down."""
    node = Node(acc, path)
    node.path = path or node.role
    yield node
    if depth >= max_depth:
        return
    if visible_only and depth > 1 and not node.showing():
        return
    try:
        n = acc.get_child_count()
    except Exception:  # noqa: BLE001
        return
    for i in range(n):
        try:
            child = acc.get_child_at_index(i)
        except Exception:  # noqa: BLE001
            continue
        if child is not None:
            yield from walk(child, f'{node.path}/{i}', depth + 1, max_depth, visible_only)


def dump(acc, limit=4000):
    lines = []
    for node in walk(acc, visible_only=False):
        extra = ''
        text = node.text()
        if text and text != node.name:
            extra = f' text={text[:60]!r}'
        lines.append(f'{"  " * node.path.count("/")}{node.role} {node.name!r}{extra} '
                     f'{sorted(node.states & {"focused", "checked", "selected", "focusable", "showing"})}')
        if len(lines) >= limit:
            lines.append('... (cut)')
            break
    return '\n'.join(lines)


# ---------------------------------------------------------------- a stand-in paper service

class PaperService:
    """A paper service on 127.0.0.1: /get-papers?journal=NAME answers papers_for(NAME)."""

    def __init__(self, papers_for):
        self.asked = []
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 - the server's name
                from urllib.parse import urlsplit, parse_qs
                parts = urlsplit(self.path)
                journals = parse_qs(parts.query).get('journal', [])
                outer.asked.append((time.monotonic(), journals))
                if parts.path != '/get-papers' or len(journals) != 1:
                    self.send_error(404)
                    return
                body = json.dumps({'papers': papers_for(journals[0])}).encode()
                self.send_response(200)
                self.send_header('Content-Type', 'application/json; charset=utf-8')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.url = f'http://127.0.0.1:{self.server.server_address[1]}'
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def closed_loopback_url():
    """An address on 127.0.0.1 where nothing listens: requests fail at once, locally."""
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return f'http://127.0.0.1:{port}'


# ---------------------------------------------------------------- the store and preferences

SCHEMA_V1 = [
    'CREATE TABLE papers(id TEXT PRIMARY KEY, journal TEXT, title TEXT, author TEXT, date TEXT, '
    'abstract TEXT, isRead INTEGER, link TEXT, tier TEXT, fdate TEXT)',
    'CREATE INDEX IF NOT EXISTS idx_title_journal ON papers(title, journal)',
    'PRAGMA user_version = 1',
]

MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']


def paper(journal, title, tier, is_read=0, day=1, author='A. Author', abstract='An abstract.'):
    return dict(journal=journal, title=title, tier=tier, isRead=is_read, author=author, abstract=abstract,
                date=f'{day:02d} Mar 2026', fdate=f'2026-03-{day:02d}T00:00:00.000',
                link='https://example.org/paper/' + re.sub(r'\W+', '-', title.lower()))


def write_store(path, papers):
    """A version-1 papers database, as an older program left it; the program upgrades it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    db = sqlite3.connect(path)
    for statement in SCHEMA_V1:
        db.execute(statement)
    for i, p in enumerate(papers):
        db.execute('INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, fdate) '
                   'VALUES (?,?,?,?,?,?,?,?,?,?)',
                   (str(1767225600000 + i), p['journal'], p['title'], p['author'], p['date'], p['abstract'],
                    p['isRead'], p['link'], p['tier'], p['fdate']))
    db.commit()
    db.close()


# ---------------------------------------------------------------- the session

class Session:
    def __init__(self, name, program, out_dir, needs_display):
        self.name = name
        self.program = program
        self.out = out_dir
        self.root = tempfile.mkdtemp(prefix=f'qm-{name}-')
        self.procs = []          # programs started, newest last
        self.helpers = []        # other processes (Xvfb)
        self.services = []
        self.shots = 0
        self.log = open(os.path.join(out_dir, 'session.log'), 'w')
        self.home = os.path.join(self.root, 'home')
        self.env = dict(os.environ)
        for key in ('QT_QPA_PLATFORM', 'QM_SESSION_BUS', 'QM_SESSION_RUNTIME', 'QUILLMERE_BIN', 'QM_SESSION_OUT', 'WAYLAND_DISPLAY'):
            self.env.pop(key, None)
        dirs = {'HOME': self.home,
                'XDG_DATA_HOME': os.path.join(self.home, '.local', 'share'),
                'XDG_CONFIG_HOME': os.path.join(self.home, '.config'),
                'XDG_CACHE_HOME': os.path.join(self.home, '.cache'),
                'XDG_STATE_HOME': os.path.join(self.home, '.local', 'state'),
                'XDG_RUNTIME_DIR': os.environ.get('QM_SESSION_RUNTIME') or os.path.join(self.root, 'runtime')}
        for key, path in dirs.items():
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[key] = path
        # The program starts in a folder of its own, so that "the working folder" is never
        # mistaken for a folder the program chose.
        self.cwd = os.path.join(self.root, 'cwd')
        os.makedirs(self.cwd)
        dead = closed_loopback_url()
        self.env.update({
            'QT_QUICK_BACKEND': 'software',
            'QT_LINUX_ACCESSIBILITY_ALWAYS_ON': '1',
            'QT_ACCESSIBILITY': '1',
            'NO_AT_BRIDGE': '0',
            'LANG': 'C.UTF-8',
            # Nothing leaves the machine: every outside address is a closed loopback port
            # unless a journey starts a stand-in.
            'QUILLMERE_PAPER_SERVICE_URL': dead,
            'QUILLMERE_NBER_URL': dead,
            'QUILLMERE_ECONPAPERS_URL': dead,
            'QUILLMERE_REFERRER_URL': dead,
            'QUILLMERE_MAKER_URL': dead,
        })
        # Links the program opens go to a stand-in xdg-open that only notes them.
        bin_dir = os.path.join(self.root, 'bin')
        os.makedirs(bin_dir)
        self.opened_log = os.path.join(self.root, 'opened-links.txt')
        for tool in ('xdg-open', 'x-www-browser', 'sensible-browser'):
            with open(os.path.join(bin_dir, tool), 'w') as f:
                f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{self.opened_log}"\n')
            os.chmod(os.path.join(bin_dir, tool), 0o755)
        self.env['PATH'] = bin_dir + os.pathsep + self.env.get('PATH', '/usr/bin:/bin')
        self.env['BROWSER'] = os.path.join(bin_dir, 'xdg-open')
        self.display = None
        if needs_display:
            proc, self.display = start_xvfb(self.log)
            self.helpers.append(proc)
            self.env['DISPLAY'] = self.display
            os.environ['DISPLAY'] = self.display  # the harness's own xdotool and AT-SPI calls
            os.environ.pop('AT_SPI_BUS_ADDRESS', None)
            # The accessibility bus and its registry run before any program starts: Qt
            # looks for the bus once at start and may miss one that appears a moment later.
            atspi().get_desktop(0).get_child_count()
        else:
            self.env.pop('DISPLAY', None)

    # ---- folders
    @property
    def data_dir(self):
        return os.path.join(self.env['XDG_DATA_HOME'], 'quillmere')

    @property
    def config_dir(self):
        return os.path.join(self.env['XDG_CONFIG_HOME'], 'quillmere')

    @property
    def db_path(self):
        return os.path.join(self.data_dir, 'papers_database.db')

    @property
    def prefs_path(self):
        return os.path.join(self.config_dir, 'preferences.json')

    def prime_store(self, papers):
        write_store(self.db_path, papers)

    def query(self, sql, *args):
        """Reads the store while the program runs (read-only; the program keeps writing)."""
        db = sqlite3.connect(f'file:{self.db_path}?mode=ro', uri=True, timeout=5)
        try:
            return db.execute(sql, args).fetchall()
        finally:
            db.close()

    def write_preferences(self, values):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(self.prefs_path, 'w') as f:
            json.dump(values, f)

    def read_preferences(self):
        with open(self.prefs_path) as f:
            return json.load(f)

    def follow_journals(self, names, extra=None):
        """Stores a journal selection in which exactly these feeds are followed."""
        prefs = dict(extra or {})
        prefs['journals'] = list(names)
        for n in names:
            prefs[n] = True
        prefs['journalsData'] = json.dumps({n: True for n in names})
        self.write_preferences(prefs)

    def paper_service(self, papers_for):
        service = PaperService(papers_for)
        self.services.append(service)
        self.env['QUILLMERE_PAPER_SERVICE_URL'] = service.url
        return service

    # ---- programs
    def start(self, *args, env=None, wait_window=True):
        log_path = os.path.join(self.out, f'program-{len(self.procs) + 1}.log')
        log = open(log_path, 'w')
        proc = subprocess.Popen([self.program, *args], env=dict(self.env, **(env or {})), stdout=log,
                                stderr=subprocess.STDOUT, cwd=self.cwd, start_new_session=True)
        proc.log_path = log_path
        self.procs.append(proc)
        if wait_window:
            self.wait_window(proc)
        return proc

    def run_command(self, *args, env=None, timeout=20, display=True):
        """Runs the program to its end; returns (exit code, stdout, stderr)."""
        e = dict(self.env, **(env or {}))
        if not display:
            e.pop('DISPLAY', None)
        proc = subprocess.Popen([self.program, *args], env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.cwd, start_new_session=True)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            raise JourneyFailed(f'quillmere {" ".join(args)} did not end within {timeout} s '
                                f'(stdout {out.decode(errors="replace")[:300]!r})')
        return proc.returncode, out.decode(errors='replace'), err.decode(errors='replace')

    def output_of(self, proc):
        with open(proc.log_path, errors='replace') as f:
            return f.read()

    def window_of(self, proc, timeout=30):
        """The X window id of the program's visible top-level window."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            check(proc.poll() is None, f'the program exited ({proc.returncode}) before showing its window:\n'
                  + self.output_of(proc)[-2000:])
            r = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(proc.pid)],
                               capture_output=True, text=True, env=self.env)
            ids = [int(x) for x in r.stdout.split()]
            if ids:
                return ids[-1]
            time.sleep(0.2)
        raise JourneyFailed(f'no window of the program within {timeout} s')

    def wait_window(self, proc, timeout=40):
        proc.window = self.window_of(proc, timeout)
        proc.app = self.wait(lambda: self._app_of(proc), timeout, 'the program in the accessibility tree '
                             '(is QT_LINUX_ACCESSIBILITY_ALWAYS_ON honoured?)')
        self.wait(lambda: any(n.role == 'page tab' and n.showing() for n in self.nodes(proc)), timeout,
                  'the first screen')
        time.sleep(1.0)  # the first screen's push transition: a stack view in it takes no input
        self.focus(proc)
        return proc.window

    def _app_of(self, proc):
        A = atspi()
        pump()
        desktop = A.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None:
                continue
            try:
                if app.get_process_id() == proc.pid:
                    app.set_cache_mask(A.Cache.NONE)  # read the live tree every time
                    return app
            except Exception:  # noqa: BLE001 - an application that went away
                continue
        return None

    def wait_exit(self, proc, timeout=15):
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise JourneyFailed(f'the program did not exit within {timeout} s') from None

    # ---- the tree
    def app(self, proc=None):
        return (proc or self.procs[-1]).app

    def nodes(self, proc=None, visible_only=True):
        return list(walk(self.app(proc), visible_only=visible_only))

    def find(self, role=None, name=None, pattern=None, text=None, proc=None, showing=True):
        """Nodes by role (AT-SPI role name, e.g. 'push button') and exact name, a name/text regex, or text."""
        found = []
        rx = re.compile(pattern) if pattern else None
        for node in self.nodes(proc):
            if role and node.role != role:
                continue
            if name is not None and node.name != name:
                continue
            if text is not None and node.text() != text and node.name != text:
                continue
            if rx and not (rx.search(node.name) or rx.search(node.text())):
                continue
            if showing and not node.showing():
                continue
            found.append(node)
        return found

    def wait(self, probe, timeout=15, what='a condition', interval=0.25):
        """Polls probe() until it returns something true; returns that value."""
        deadline = time.monotonic() + timeout
        last_error = None
        while True:
            if _atspi is not None:
                pump()
            try:
                value = probe()
                if value:
                    return value
            except JourneyFailed:
                raise
            except Exception as e:  # noqa: BLE001 - the tree changes while it is read
                last_error = e
            if time.monotonic() > deadline:
                extra = f' (last error: {last_error})' if last_error else ''
                raise JourneyFailed(f'timed out after {timeout} s waiting for {what}{extra}')
            time.sleep(interval)

    def wait_node(self, role=None, name=None, pattern=None, text=None, timeout=15, proc=None):
        what = ' '.join(x for x in (role and f'role={role!r}', name is not None and f'name={name!r}',
                                    pattern and f'pattern={pattern!r}', text and f'text={text!r}') if x)
        return self.wait(lambda: (self.find(role, name, pattern, text, proc) or [None])[0], timeout, what)

    def wait_gone(self, role=None, name=None, pattern=None, timeout=15, proc=None):
        self.wait(lambda: not self.find(role, name, pattern, proc=proc), timeout, f'{name or pattern} to go')

    def focused(self, proc=None):
        return [n for n in self.nodes(proc) if 'focused' in n.states]

    def screen_texts(self, proc=None):
        """Every name and text on screen, one string."""
        parts = []
        for n in self.nodes(proc):
            if n.showing():
                parts.extend(x for x in (n.name, n.text()) if x)
        return '\n'.join(parts)

    # ---- input
    def xdotool(self, *args):
        r = subprocess.run(['xdotool', *map(str, args)], capture_output=True, text=True, env=self.env)
        check(r.returncode == 0, f'xdotool {" ".join(map(str, args))} failed: {r.stderr.strip()}')
        return r.stdout

    def focus(self, proc=None):
        proc = proc or self.procs[-1]
        self.xdotool('windowfocus', '--sync', proc.window)

    def key(self, *keys, proc=None, settle=0.3):
        """Presses keys (xdotool keysyms: single letters lowercase, 'Return', 'ctrl+q')."""
        self.focus(proc)
        for k in keys:
            self.xdotool('key', '--clearmodifiers', k)
            time.sleep(0.08)
        time.sleep(settle)

    def type(self, text, proc=None):
        self.focus(proc)
        self.xdotool('type', '--delay', '40', text)
        time.sleep(0.3)

    def click(self, node_or_xy, settle=0.4):
        x, y = node_or_xy.center if isinstance(node_or_xy, Node) else node_or_xy
        self.xdotool('mousemove', '--sync', x, y)
        time.sleep(0.05)
        self.xdotool('click', '1')
        time.sleep(settle)

    def hover(self, xy, settle=0.8):
        self.xdotool('mousemove', '--sync', *xy)
        time.sleep(settle)

    def park_pointer(self):
        """The pointer in the screen's bottom-right corner, away from the window."""
        self.hover((SCREEN_W - 1, SCREEN_H - 1), settle=0.5)

    def geometry(self, proc=None):
        """(x, y, width, height) of the program's window."""
        proc = proc or self.procs[-1]
        out = self.xdotool('getwindowgeometry', '--shell', proc.window)
        v = dict(line.split('=', 1) for line in out.split())
        return int(v['X']), int(v['Y']), int(v['WIDTH']), int(v['HEIGHT'])

    # ---- the menu
    def open_menu_entry(self, label, proc=None, timeout=15):
        """Opens a home-menu entry by clicking it (its accessible name is its label). A stack
        view in its transition takes no clicks, so the click is repeated until the menu
        has gone."""
        def entry():
            return next((n for n in self.find(name=label, proc=proc)
                         if n.role in ('list item', 'push button', 'menu item')), None)
        deadline = time.monotonic() + timeout
        while True:
            node = self.wait(entry, max(1, deadline - time.monotonic()), f'the menu entry {label!r}')
            self.click(node, settle=0.2)
            try:
                self.wait(lambda: not self.find(role='list item', name='Database', proc=proc), 3,
                          f'the menu to give way to {label}')
                time.sleep(0.5)
                return
            except JourneyFailed:
                if time.monotonic() > deadline:
                    raise JourneyFailed(f'clicking the menu entry {label!r} did not open it') from None

    def to_menu(self, proc=None, tries=5):
        """Escape until the home menu shows again."""
        for _ in range(tries):
            if self.find(role='list item', name='Database', proc=proc):
                return
            self.key('Escape', proc=proc, settle=0.8)
        raise JourneyFailed('Escape does not lead back to the home menu')

    def back(self, proc=None):
        self.key('Escape', proc=proc, settle=0.8)

    # ---- pictures
    def screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.out, f'{self.shots:02d}-{label}.png')
        r = subprocess.run(['import', '-window', 'root', path], capture_output=True, text=True, env=self.env)
        check(r.returncode == 0, f'screenshot failed: {r.stderr.strip()}')
        return path

    def grab(self):
        """The screen's pixels as raw RGB bytes (SCREEN_W x SCREEN_H)."""
        r = subprocess.run(['import', '-window', 'root', '-depth', '8', 'rgb:-'], capture_output=True, env=self.env)
        check(r.returncode == 0 and len(r.stdout) == SCREEN_W * SCREEN_H * 3,
              f'screen grab failed: {r.stderr.decode(errors="replace").strip()}')
        return r.stdout

    # ---- ending
    def on_failure(self):
        self.screenshot('failure') if self.display else None
        for i, proc in enumerate(self.procs):
            app = getattr(proc, 'app', None)
            if app is None or proc.poll() is not None:
                continue
            try:
                text = dump(app)
            except Exception as e:  # noqa: BLE001
                text = f'(tree not readable: {e})'
            path = os.path.join(self.out, f'tree-{i + 1}.txt')
            with open(path, 'w') as f:
                f.write(text)
            print(f'--- accessibility tree of program {i + 1} ({path}):')
            print(text[:6000])
        for proc in self.procs:
            try:
                print(f'--- output of program {proc.pid} (last lines):')
                print(self.output_of(proc)[-1500:])
            except OSError:
                pass

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)
        for service in self.services:
            service.close()
        for proc in reversed(self.helpers):
            stop(proc)
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)
        if os.environ.get('QM_SESSION_RUNTIME'):
            shutil.rmtree(os.environ['QM_SESSION_RUNTIME'], ignore_errors=True)


class XStack:
    """A plain X client (libX11 through ctypes): a window of its own to cover others, the
    stacking order of the top-level windows, the window that has the input focus."""

    def __init__(self, display):
        import ctypes
        from ctypes import POINTER, byref, c_char_p, c_int, c_uint, c_ulong, c_void_p
        self.c = ctypes
        x = ctypes.cdll.LoadLibrary('libX11.so.6')
        x.XOpenDisplay.restype = c_void_p
        x.XOpenDisplay.argtypes = [c_char_p]
        x.XDefaultRootWindow.restype = c_ulong
        x.XDefaultRootWindow.argtypes = [c_void_p]
        x.XCreateSimpleWindow.restype = c_ulong
        x.XCreateSimpleWindow.argtypes = [c_void_p, c_ulong, c_int, c_int, c_uint, c_uint, c_uint, c_ulong, c_ulong]
        x.XMapRaised.argtypes = [c_void_p, c_ulong]
        x.XSetInputFocus.argtypes = [c_void_p, c_ulong, c_int, c_ulong]
        x.XSync.argtypes = [c_void_p, c_int]
        x.XQueryTree.argtypes = [c_void_p, c_ulong, POINTER(c_ulong), POINTER(c_ulong), POINTER(POINTER(c_ulong)),
                                 POINTER(c_uint)]
        x.XFree.argtypes = [c_void_p]
        x.XGetInputFocus.argtypes = [c_void_p, POINTER(c_ulong), POINTER(c_int)]
        x.XDestroyWindow.argtypes = [c_void_p, c_ulong]
        x.XCloseDisplay.argtypes = [c_void_p]
        self.x = x
        self.byref = byref
        self.dpy = x.XOpenDisplay(display.encode())
        check(self.dpy, f'cannot open display {display}')
        self.root = x.XDefaultRootWindow(self.dpy)

    def cover(self):
        """Maps a grey window over the whole screen, on top, with the input focus."""
        win = self.x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, SCREEN_W, SCREEN_H, 0, 0, 0x606060)
        self.x.XMapRaised(self.dpy, win)
        self.x.XSync(self.dpy, 0)
        time.sleep(0.2)
        self.x.XSetInputFocus(self.dpy, win, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.x.XSync(self.dpy, 0)
        return win

    def stacking(self):
        """The root's children, bottom to top."""
        c = self.c
        root_ret, parent_ret = c.c_ulong(), c.c_ulong()
        children = c.POINTER(c.c_ulong)()
        n = c.c_uint()
        self.x.XQueryTree(self.dpy, self.root, self.byref(root_ret), self.byref(parent_ret), self.byref(children),
                          self.byref(n))
        out = [children[i] for i in range(n.value)]
        if children:
            self.x.XFree(children)
        return out

    def focus(self):
        c = self.c
        win, revert = c.c_ulong(), c.c_int()
        self.x.XGetInputFocus(self.dpy, self.byref(win), self.byref(revert))
        return win.value

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def diff_outside(before, after, allowed, margin=2):
    """Pixels that differ between two grabs outside the allowed rectangles.

    Returns (count, bounding box) of the differing pixels outside every rectangle of
    allowed (x, y, w, h), each grown by margin."""
    rects = [(x - margin, y - margin, x + w + margin, y + h + margin) for x, y, w, h in allowed]
    count = 0
    box = None
    stride = SCREEN_W * 3
    for y in range(SCREEN_H):
        row_b = before[y * stride:(y + 1) * stride]
        row_a = after[y * stride:(y + 1) * stride]
        if row_b == row_a:
            continue
        spans = [(x0, x1) for x0, y0, x1, y1 in rects if y0 <= y < y1]
        for x in range(SCREEN_W):
            i = x * 3
            if row_b[i:i + 3] == row_a[i:i + 3]:
                continue
            if any(x0 <= x < x1 for x0, x1 in spans):
                continue
            count += 1
            box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
    return count, box
