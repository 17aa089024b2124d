import QtQuick
import QtTest
import Quillmere

// The home menu on a real database: the unread count, the entries, the refresh and
// its messages. The paper service address always points at a closed local port.
Item {
    id: stage
    width: 600
    height: 800

    TestCase {
        id: testCase
        name: "MenuView"
        when: windowShown

        Component {
            id: menuComponent
            MenuView { anchors.fill: parent }
        }

        function deepFind(obj, name) {
            if (!obj) return null
            if (obj.objectName === name) return obj
            for (const list of [obj.children, obj.contentChildren, obj.data]) {
                if (!list) continue
                for (let i = 0; i < list.length; ++i) {
                    const found = deepFind(list[i], name)
                    if (found) return found
                }
            }
            for (const part of [obj.contentItem, obj.header, obj.footer]) {
                if (!part || part === obj) continue
                const found = deepFind(part, name)
                if (found) return found
            }
            return null
        }

        function initTestCase() {
            Navigator.start() // the menu's own route at the bottom of the stack
        }

        function init() {
            TestBridge.clearPapers()
            TestBridge.clearPreferences()
            // Nothing may leave the machine.
            TestBridge.setPreference("paperServiceUrl", "http://127.0.0.1:9")
            AppState.setAutoRefresh(false)
            while (Navigator.depth > 1) Navigator.back()
        }
        function cleanup() {
            AppState.setAutoRefresh(false)
        }

        function openMenu() {
            const menu = createTemporaryObject(menuComponent, stage)
            verify(menu)
            waitForRendering(menu)
            return menu
        }
        function header(menu) { return deepFind(menu, "journalHeader") }

        function test_layout() {
            const menu = openMenu()
            compare(menu.title, "Quillmere")
            compare(menu.titleSize, 18)
            tryCompare(header(menu), "text", "JOURNAL (0)")
            compare(deepFind(menu, "nberHeader").text, "NBER")
            compare(header(menu).font.pixelSize, 18)
            const texts = menu.pageState.entries.map(e => e.text)
            compare(texts, ["Random", "List", "Timeline", "Card", "Favorite", "Search", "Read Bin", "Watched", "Database"])
            compare(menu.pageState.entries.map(e => e.route),
                    ["/random", "/listView", "/timeline", "/card", "/favorite", "/search", "/readBin", "/watched",
                     "/database"])
            compare(menu.pageState.entries.map(e => e.icon),
                    ["nat", "list", "timeline", "sports_esports", "star", "search", "archive", "eye", "casino"])
            // NBER header, Random, then the JOURNAL header 20 points further down, then the rest.
            const random = deepFind(menu, "menuEntry_Random"), list = deepFind(menu, "menuEntry_List")
            const nber = deepFind(menu, "nberHeader")
            verify(nber.mapToItem(menu, 0, 0).y < random.mapToItem(menu, 0, 0).y)
            verify(random.mapToItem(menu, 0, 0).y < header(menu).mapToItem(menu, 0, 0).y)
            verify(header(menu).mapToItem(menu, 0, 0).y < list.mapToItem(menu, 0, 0).y)
            verify(deepFind(menu, "refreshButton").visible)
            // Nothing of a refresh is made while none runs.
            compare(deepFind(menu, "refreshSpinner"), null)
            compare(deepFind(menu, "refreshProgress"), null)
            compare(deepFind(menu, "refreshProgressBar"), null)
            verify(!deepFind(menu, "refreshProgressBox").visible)
            compare(deepFind(menu, "refreshProgressBox").height, 0)
        }

        function test_countOfUnreadPapers() {
            TestBridge.insertPapers([{isRead: 0}, {isRead: 0}, {isRead: 1}, {isRead: 2, tier: "TF"}, {isRead: 0, tier: "TF"}])
            const menu = openMenu()
            tryCompare(header(menu), "text", "JOURNAL (3)")
        }

        function test_countReloadsAfterAnEntryCloses() {
            TestBridge.insertPapers([{id: "a"}, {id: "b"}])
            const menu = openMenu()
            tryCompare(header(menu), "text", "JOURNAL (2)")
            mouseClick(deepFind(menu, "menuEntry_List"))
            compare(Navigator.currentRoute, "/listView")
            TestBridge.exec("UPDATE papers SET isRead = 1 WHERE id = 'a'")
            wait(50)
            compare(header(menu).text, "JOURNAL (2)") // nothing reloads while the screen is open
            Navigator.back()
            tryCompare(header(menu), "text", "JOURNAL (1)")
        }

        function test_settingsReturnDoesNotReload() {
            TestBridge.insertPapers([{id: "a"}, {id: "b"}])
            const menu = openMenu()
            tryCompare(header(menu), "text", "JOURNAL (2)")
            mouseClick(deepFind(menu, "settingsButton"))
            compare(Navigator.currentRoute, "/settings")
            TestBridge.exec("UPDATE papers SET isRead = 1")
            Navigator.back()
            wait(200)
            compare(header(menu).text, "JOURNAL (2)")
        }

        function test_keyboardOpensEntries() {
            const menu = openMenu()
            const list = deepFind(menu, "menuList")
            list.forceActiveFocus()
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 2)
            keyClick(Qt.Key_Return)
            compare(Navigator.currentRoute, "/timeline")
            Navigator.back()
        }

        function test_refreshMessages_data() {
            return [
                // No followed journal: nothing to fetch.
                {tag: "done", selection: null, lastFetch: null, message: "Done. No new papers"},
                // One followed journal, one stored paper, fetched a minute ago: 10-minute interval.
                {tag: "too soon", selection: '{"JPE Just Accepted":true}', lastFetch: "recent",
                 message: "Refresh interval is too short, please try again later."},
                // The paper service cannot be reached: both attempts fail.
                // The failure names the journal and why.
                {tag: "failed", selection: '{"JPE Just Accepted":true}', lastFetch: null,
                 message: "Failed to fetch new data. Stopped at JPE Just Accepted: Connection refused"},
                // The selection cannot be read: no status comes back at all.
                // An unreadable selection counts as none: the refresh runs.
                {tag: "unreadable selection", selection: '{"JPE Just Accepted":"yes"}', lastFetch: null, message: "Done. No new papers"},
            ]
        }
        function test_refreshMessages(data) {
            TestBridge.insertPapers([{id: "p1"}])
            if (data.selection !== null) TestBridge.setPreference("journalsData", data.selection)
            if (data.lastFetch === "recent") {
                const d = new Date(Date.now() - 60 * 1000)
                const pad = (n, w) => String(n).padStart(w || 2, "0")
                TestBridge.setPreference("lastFetchDate", d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate())
                                         + "T" + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds()) + ".000")
            }
            const menu = openMenu()
            tryCompare(header(menu), "text", "JOURNAL (1)")
            const spy = createTemporaryObject(spyComponent, testCase, {target: menu.pageState})
            // What the title bar shows at each change of the fetching state.
            const button = deepFind(menu, "refreshButton")
            // A spinner is there, turning, only while the refresh runs.
            const spinning = () => {
                const spinner = deepFind(menu, "refreshSpinner")
                return spinner !== null && spinner.visible && spinner.running && spinner.width === 18
            }
            const shown = []
            menu.pageState.isFetchingChanged.connect(() => shown.push([menu.pageState.isFetching, button.visible, spinning()]))
            compare(spinning(), false)
            mouseClick(button)
            if (spy.count === 0) spy.wait(20000)
            // A failure's reason may go on after the words that name it.
            verify(spy.signalArguments[0][0].startsWith(data.message), spy.signalArguments[0][0])
            compare(Notifier.lastMessage, spy.signalArguments[0][0])
            // The spinner stood in for the button while it ran, then the button came back.
            compare(shown, [[true, false, true], [false, true, false]])
            compare(menu.pageState.isFetching, false)
            compare(deepFind(menu, "refreshButton").visible, true)
            compare(deepFind(menu, "refreshSpinner"), null)
            compare(deepFind(menu, "refreshSpinnerLoader").item, null)
            tryCompare(header(menu), "text", "JOURNAL (1)")
        }

        Component {
            id: spyComponent
            SignalSpy { signalName: "refreshFinished" }
        }

        function test_shortcutsRefresh_data() {
            return [{tag: "F5", key: Qt.Key_F5, modifiers: Qt.NoModifier},
                    {tag: "Ctrl+R", key: Qt.Key_R, modifiers: Qt.ControlModifier}]
        }
        function test_shortcutsRefresh(data) {
            const menu = openMenu()
            const spy = createTemporaryObject(spyComponent, testCase, {target: menu.pageState})
            keyClick(data.key, data.modifiers)
            if (spy.count === 0) spy.wait(20000)
            compare(spy.signalArguments[0][0], "Done. No new papers")
            compare(TestBridge.preference("lastFetchDate") !== undefined, true)
        }
    
        function recentFetchDate() {
            const d = new Date(Date.now() - 60 * 1000)
            const pad = (n, w) => String(n).padStart(w || 2, "0")
            return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate())
                   + "T" + pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds()) + ".000"
        }

        // While a refresh runs the menu says how far it is, in words a screen reader
        // reads; the words go when it ends.
        function test_progressWhileRefreshing() {
            TestBridge.setPreference("journalsData", '{"JPE Just Accepted":true,"AER Forthcoming":true}')
            const menu = openMenu()
            verify(!deepFind(menu, "refreshProgressBox").visible)
            compare(deepFind(menu, "refreshProgress"), null)
            const seen = []
            menu.pageState.refreshProgressChanged.connect(() => {
                if (menu.pageState.refreshProgressText === "") return
                // Made when the run began: looked up as it reports.
                const line = deepFind(menu, "refreshProgress")
                const bar = deepFind(menu, "refreshProgressBar")
                const spinner = deepFind(menu, "refreshSpinner")
                const box = deepFind(menu, "refreshProgressBox")
                seen.push([line.text, line.Accessible.name, spinner.Accessible.name, bar.Accessible.name,
                           box.visible, box.height > line.height, bar.to, bar.indeterminate])
            })
            const spy = createTemporaryObject(spyComponent, testCase, {target: menu.pageState})
            mouseClick(deepFind(menu, "refreshButton"))
            if (spy.count === 0) spy.wait(20000)
            // The service is down: the first feed fails and ends the run.
            const t = "Refreshing 1 of 2 journals"
            compare(seen, [[t, t, t, t, true, true, 2, false]])
            verify(/^Failed to fetch new data\. Stopped at (JPE Just Accepted|AER Forthcoming): /.test(spy.signalArguments[0][0]),
                   spy.signalArguments[0][0])
            compare(menu.pageState.refreshProgressText, "")
            compare(menu.pageState.refreshTotal, 0)
            verify(!deepFind(menu, "refreshProgressBox").visible)
            compare(deepFind(menu, "refreshProgressBox").height, 0)
            // The line, the bar and the spinner are gone with the run.
            compare(deepFind(menu, "refreshProgress"), null)
            compare(deepFind(menu, "refreshProgressBar"), null)
            compare(deepFind(menu, "refreshSpinner"), null)
        }

        function test_automaticRefresh_data() {
            return [
                // Too soon: skipped without a word.
                {tag: "too soon", lastFetch: true, message: "Refresh interval is too short, please try again later.", shown: false},
                {tag: "due", lastFetch: false, message: "Done. No new papers", shown: true},
            ]
        }
        // The menu's state with a spy that listens from its creation on: the run at
        // start may end before a spy made afterwards would listen.
        Component {
            id: listenedStateComponent
            Item {
                property alias state: listenedState
                property alias spy: listenedSpy
                MenuViewState { id: listenedState }
                SignalSpy { id: listenedSpy; target: listenedState; signalName: "refreshFinished" }
            }
        }

        function test_automaticRefresh(data) {
            TestBridge.insertPapers([{id: "p1"}])
            TestBridge.setPreference("journalsData", '{"JPE Just Accepted":false}')
            if (data.lastFetch) {
                TestBridge.setPreference("journalsData", '{"JPE Just Accepted":true}')
                TestBridge.setPreference("lastFetchDate", recentFetchDate())
            }
            const before = TestBridge.preference("lastFetchDate")
            AppState.setAutoRefresh(true)
            Notifier.showMessage("before")
            const holder = createTemporaryObject(listenedStateComponent, stage)
            if (holder.spy.count === 0) holder.spy.wait(20000)
            compare(holder.spy.count, 1)
            compare(holder.spy.signalArguments[0][0], data.message)
            compare(Notifier.lastMessage, data.shown ? data.message : "before")
            compare(TestBridge.preference("lastFetchDate") !== before, data.shown)
            compare(holder.state.autoRefreshActive, true)
            compare(holder.state.autoRefreshMinutes, 180)
            AppState.setAutoRefresh(false)
            compare(holder.state.autoRefreshActive, false)
        }

        function test_noAutomaticRefreshWhenOff() {
            const menu = openMenu()
            const spy = createTemporaryObject(spyComponent, testCase, {target: menu.pageState})
            wait(300)
            compare(spy.count, 0)
            compare(menu.pageState.isFetching, false)
            compare(menu.pageState.autoRefreshActive, false)
            // Turned on while the menu is shown: the next run is due in three hours.
            AppState.setAutoRefresh(true)
            compare(menu.pageState.autoRefreshActive, true)
            wait(100)
            compare(spy.count, 0)
        }
    }
}
