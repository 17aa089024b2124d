import QtQuick
import QtTest
import Quillmere

// The random NBER screen with a scripted lookup in place of the network.
TestCase {
    id: tc
    name: "ContentView"
    when: windowShown
    width: 800
    height: 600

    Component {
        id: screenComponent
        ContentView { width: 800; height: 600 }
    }

    property var calls: []
    property var pending: []

    function record(n) {
        return { id: "w" + n, title: "Title " + n, date: "May 2023", authors: "Ana", abstract: "Abstract " + n }
    }
    // Answers at once.
    function instant(n) { calls.push(n); return record(n) }
    // Answers when the test resolves the held replies.
    function held(n, reply) { calls.push(n); pending.push({ n: n, reply: reply }) }
    function resolveAll() {
        const replies = pending
        pending = []
        for (const p of replies) p.reply.resolve(record(p.n))
    }

    function open(lookup) {
        const screen = createTemporaryObject(screenComponent, tc.parent, { lookup: lookup })
        verify(screen !== null)
        return screen
    }
    function openLoaded() {
        const screen = open(instant)
        tryCompare(screen.viewState, "loading", false, 5000)
        compare(screen.viewState.papers.count, 5)
        return screen
    }

    function init() {
        calls = []
        pending = []
        AppState.setLowerBound(1)
        AppState.setUpperBound(33012)
        TestBridge.clearOpener()
        TestBridge.setCanOpen(true)
    }

    function test_firstLoadFetchesFiveOneAfterAnother() {
        const screen = open(held)
        verify(findChild(screen, "progress").visible)
        for (let i = 1; i <= 5; ++i) {
            tryVerify(() => pending.length === 1, 2000)
            compare(calls.length, i) // never two at once
            resolveAll()
        }
        tryCompare(screen.viewState, "loading", false, 2000)
        compare(screen.viewState.papers.count, 5)
        verify(!findChild(screen, "progress").visible)
        compare(screen.pages.currentIndex, 0)
    }

    function test_drawsStayBelowTheUpperBound_data() {
        return [
            { tag: "1 to 2", lower: 1, upper: 2, allowed: ["0001"] },
            { tag: "30000 to 30010", lower: 30000, upper: 30010,
              allowed: ["30000", "30001", "30002", "30003", "30004", "30005", "30006", "30007", "30008", "30009"] },
        ]
    }
    function test_drawsStayBelowTheUpperBound(data) {
        AppState.setLowerBound(data.lower)
        AppState.setUpperBound(data.upper)
        const screen = openLoaded()
        // Reaching the last page draws again, 40 times.
        for (let i = 0; i < 40; ++i)
            screen.viewState.pageBecameCurrent(screen.viewState.papers.count - 1)
        compare(calls.length, 45)
        for (const n of calls)
            verify(data.allowed.indexOf(n) >= 0, "drew " + n)
    }

    function test_emptyRangeShowsAMessage() {
        AppState.setLowerBound(500)
        AppState.setUpperBound(500)
        const screen = open(instant)
        tryCompare(screen.viewState, "loading", false, 2000)
        const message = findChild(screen, "emptyRangeMessage")
        verify(message.visible)
        verify(message.text.length > 0)
        compare(calls.length, 0)
        // A usable range resumes the first load.
        AppState.setUpperBound(600)
        verify(!message.visible)
        tryCompare(screen.viewState.papers, "count", 5, 5000)
        tryCompare(screen.viewState, "loading", false, 5000)
    }

    function test_closingDuringTheFirstLoad() {
        const screen = open(held)
        tryVerify(() => pending.length === 1, 2000)
        resolveAll()
        tryVerify(() => pending.length === 1, 2000) // the second pass is waiting
        compare(screen.viewState.papers.count, 1)
        screen.viewState.close()
        resolveAll() // answers after the close are dropped
        wait(300)    // far longer than the shortened pauses
        compare(screen.viewState.papers.count, 1)
        compare(calls.length, 2) // no further pass started
        verify(screen.viewState.loading)
    }

    function test_closingByDestructionDropsLateAnswers() {
        const screen = open(held)
        tryVerify(() => pending.length === 1, 2000)
        screen.destroy()
        wait(50)
        resolveAll() // must not touch the destroyed screen
        wait(100)
        compare(calls.length, 1)
    }

    function test_reachingTheLastPageTwiceStartsTwoFetches() {
        const screen = openLoaded()
        calls = []
        screen.viewState.lookup = held
        screen.pages.currentIndex = 4
        compare(calls.length, 1)
        screen.pages.currentIndex = 3
        screen.pages.currentIndex = 4
        compare(calls.length, 2)
        resolveAll()
        tryCompare(screen.viewState.papers, "count", 7)
    }

    function dragPages(screen) {
        mouseDrag(screen.pages, 600, 300, -400, 0, Qt.LeftButton, Qt.NoModifier, 10)
    }

    // Drag ends a given time apart on the screen's clock: a busy machine cannot stretch
    // the gap, and the limit itself is checked (more than 500 ms fetches again).
    property real clockMs: 0
    function test_dragsAreThrottled_data() {
        return [
            { tag: "300 ms apart", gap: 300, fetches: 1 },
            { tag: "exactly 500 ms apart", gap: 500, fetches: 1 },
            { tag: "501 ms apart", gap: 501, fetches: 2 },
            { tag: "600 ms apart", gap: 600, fetches: 2 },
        ]
    }
    function test_dragsAreThrottled(data) {
        const screen = openLoaded()
        clockMs = 10000
        screen.viewState.clock = () => tc.clockMs
        clockMs += 600 // past the throttle that starts at creation
        const before = calls.length
        dragPages(screen)
        tryCompare(screen.pages, "currentIndex", 1)
        compare(calls.length - before, 1)
        clockMs += data.gap
        dragPages(screen)
        tryCompare(screen.pages, "currentIndex", 2)
        compare(calls.length - before, data.fetches)
        tryCompare(screen.viewState.papers, "count", 5 + data.fetches)
        wait(50)
        compare(calls.length - before, data.fetches) // and nothing more comes
    }

    function test_cardShowsTheRecord() {
        const screen = openLoaded()
        const card = screen.pages.itemAt(0)
        compare(findChild(card, "headerLine").text, "NBER w" + calls[0])
        compare(findChild(card, "titleLine").text, "Title " + calls[0])
        compare(findChild(card, "dateLine").text, "May 2023")
        compare(findChild(card, "authorsLine").text, "Ana")
        compare(findChild(card, "headerLine").font.family, FontProvider.family(AppState.fontFamily))
        // A new font size shows on the loaded cards at once.
        AppState.setAbstractFontSize(30)
        compare(findChild(card, "titleLine").font.pixelSize, 36)
        AppState.setAbstractFontSize(16)
    }

    function test_pageTextIsNeverMarkup() {
        const screen = open(function(n) {
            calls.push(n)
            return { id: "w1", title: "<b>bold</b><img src='http://127.0.0.1:1/x.png'>", date: "", authors: "", abstract: "" }
        })
        tryCompare(screen.viewState, "loading", false, 5000)
        const title = findChild(screen.pages.itemAt(0), "titleLine")
        compare(title.textFormat, Text.PlainText)
    }

    function test_openPage_data() {
        return [
            { tag: "opens", id: "w0042", canOpen: true, opened: ["/papers/w0042"], message: "" },
            { tag: "cannot open", id: "w0042", canOpen: false, opened: [], message: "Could not open w0042" },
            { tag: "failure record", id: "Error", canOpen: true, opened: [], message: "Could not open Error" },
            { tag: "odd identifier", id: "w1/../../x", canOpen: true, opened: [], message: "Could not open w1/../../x" },
        ]
    }
    function test_openPage(data) {
        const screen = open(function(n) { calls.push(n); const r = record(n); r.id = data.id; return r })
        tryCompare(screen.viewState, "loading", false, 5000)
        TestBridge.setCanOpen(data.canOpen)
        const button = findChild(screen.pages.itemAt(0), "openButton")
        mouseClick(button)
        // Every outside address of the tests is the closed loopback one.
        compare(TestBridge.openedUrls(), data.opened.map(path => TestBridge.closedUrl() + path))
        if (data.message.length > 0)
            compare(Notifier.lastMessage, data.message)
    }
}
