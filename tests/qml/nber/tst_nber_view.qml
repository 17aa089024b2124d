import QtQuick
import QtTest
import Quillmere

// The sequential NBER screen with a scripted lookup in place of the network.
TestCase {
    id: tc
    name: "NberView"
    when: windowShown
    width: 800
    height: 600

    Component {
        id: screenComponent
        NberView { width: 800; height: 600 }
    }

    property var calls: []
    property var noRecordFor: []
    property var pending: []

    function record(n) {
        return { id: "w" + n, title: "Title " + n, date: "May 2023", authors: "Ana", abstract: "Abstract " + n }
    }
    function lookup(n, reply) {
        calls.push(n)
        return noRecordFor.indexOf(n) >= 0 ? null : record(n)
    }
    function held(n, reply) { calls.push(n); pending.push({ n: n, reply: reply }) }

    function open(fn) {
        const screen = createTemporaryObject(screenComponent, tc.parent, { lookup: fn || lookup })
        verify(screen !== null)
        tryCompare(screen.viewState, "loading", false, 5000)
        return screen
    }
    function ids(screen) {
        const out = []
        for (let i = 0; i < screen.viewState.papers.count; ++i)
            out.push(screen.viewState.papers.get(i).id)
        return out
    }
    function numbers(screen) {
        const out = []
        for (let i = 0; i < screen.viewState.papers.count; ++i)
            out.push(screen.viewState.papers.get(i).number)
        return out
    }

    function init() {
        calls = []
        noRecordFor = []
        pending = []
        TestBridge.clearPreferences()
    }

    function test_opensAroundTheInitialNumber() {
        const screen = open()
        compare(calls, [32886, 32887, 32888, 32889, 32890, 32891, 32892])
        compare(screen.pages.currentIndex, 0)
        compare(findChild(screen.pages.itemAt(0), "headerLine").text, "Paper Number: w32886")
        compare(screen.viewState.currentPaperNumber, 32889)
    }

    function test_storedPositionTwo() {
        TestBridge.setPreference("currentPaperNumber", 2)
        const screen = open()
        compare(calls, [1, 2, 3, 4, 5]) // nothing is asked for -1 and 0
        compare(numbers(screen), [-1, 0, 1, 2, 3, 4, 5])
        compare(ids(screen), ["", "", "w1", "w2", "w3", "w4", "w5"])
        const placeholder = screen.pages.itemAt(0)
        compare(findChild(placeholder, "headerLine").text, "Paper Number: ")
        compare(findChild(placeholder, "authorsLine").text, "Loading")
        compare(findChild(placeholder, "titleLine").text, "")
    }

    function test_storedPositionAtTheTop() {
        TestBridge.setPreference("currentPaperNumber", 99999)
        const screen = open()
        compare(calls, [99996, 99997, 99998, 99999])
        compare(ids(screen).slice(4), ["", "", ""])
        screen.pages.currentIndex = 6 // the last page
        wait(50)
        compare(screen.viewState.papers.count, 7)
        compare(calls.length, 4)
        compare(screen.viewState.currentPaperNumber, 99999)
    }

    function test_aPageWithoutARecordKeepsItsPlaceholder() {
        noRecordFor = [32888]
        const screen = open()
        compare(ids(screen), ["w32886", "w32887", "", "w32889", "w32890", "w32891", "w32892"])
        compare(screen.viewState.papers.get(2).authors, "Loading")
    }

    function test_theRunGrowsAtBothEnds() {
        const screen = open()
        screen.pages.currentIndex = 6
        tryCompare(screen.viewState.papers, "count", 8)
        compare(calls[calls.length - 1], 32893)
        screen.pages.currentIndex = 7
        tryCompare(screen.viewState.papers, "count", 9)
        compare(calls[calls.length - 1], 32894)
        screen.pages.currentIndex = 0
        tryCompare(screen.viewState.papers, "count", 10)
        compare(calls[calls.length - 1], 32885)
        const expected = []
        for (let n = 32885; n <= 32894; ++n) expected.push(n)
        compare(numbers(screen), expected)
        compare(ids(screen)[0], "w32885")
        compare(screen.viewState.currentPaperNumber, 32890)
    }

    function test_aLateRecordLandsOnItsOwnPage() {
        const screen = open()
        screen.viewState.lookup = held
        screen.pages.currentIndex = 6          // appends 32893, answer held
        compare(pending.length, 1)
        screen.pages.currentIndex = 3
        screen.pages.currentIndex = 0          // inserts 32885 in front, answer held
        compare(pending.length, 2)
        pending[0].reply.resolve(record(pending[0].n))
        pending[1].reply.resolve(record(pending[1].n))
        tryVerify(() => ids(screen)[0] === "w32885")
        const list = ids(screen)
        compare(list[0], "w32885")
        compare(list[list.length - 1], "w32893")
    }

    // A finger drag across the pages: press, move in steps a frame apart, release.
    function drag(screen, dx) {
        const pages = screen.pages
        const y = pages.height / 2
        const x0 = (pages.width - dx) / 2
        mousePress(pages, x0, y, Qt.LeftButton, Qt.NoModifier, 50)
        for (let i = 1; i <= 12; ++i) {
            mouseMove(pages, x0 + dx * i / 12, y, 16, Qt.LeftButton)
        }
        mouseRelease(pages, x0 + dx, y)
    }
    function settle(screen) {
        const list = screen.pages.contentItem
        tryVerify(() => !list.moving, 5000)
        wait(600) // long enough for a chain of inserts to show itself
        tryVerify(() => !list.moving, 5000)
    }

    function test_oneDragBackToTheFirstPageAddsOnePage_data() {
        return [
            { tag: "slow drag", dx: 500 },
            { tag: "short flick", dx: 200 },
        ]
    }
    function test_oneDragBackToTheFirstPageAddsOnePage(data) {
        const screen = open()
        drag(screen, -data.dx)
        settle(screen)
        compare(screen.pages.currentIndex, 1)
        compare(screen.viewState.papers.count, 7)
        compare(calls.length, 7)

        drag(screen, data.dx)
        settle(screen)
        compare(calls, [32886, 32887, 32888, 32889, 32890, 32891, 32892, 32885])
        compare(screen.viewState.papers.count, 8)
        // The page the user dragged to stays in view, one position further on.
        compare(screen.pages.currentIndex, 1)
        compare(screen.viewState.papers.get(screen.pages.currentIndex).number, 32886)
        const list = screen.pages.contentItem
        compare(list.indexAt(list.contentX + list.width / 2, list.contentY + list.height / 2), 1)
        compare(screen.viewState.currentPaperNumber, 32888)
    }

    function test_reopeningStartsFromTheStoredPosition() {
        let screen = open()
        screen.pages.currentIndex = 6
        tryCompare(screen.viewState.papers, "count", 8)
        screen.destroy()
        wait(20)
        calls = []
        screen = open()
        compare(calls[0], 32886)
        compare(screen.viewState.currentPaperNumber, 32889)
        compare(TestBridge.preference("currentPaperNumber"), undefined) // never written
    }

    function test_noFontFamilyOnThisScreen() {
        AppState.setFontFamily("Comic Neue")
        const screen = open()
        verify(findChild(screen.pages.itemAt(0), "titleLine").font.family !== FontProvider.family("Comic Neue"))
        AppState.setFontFamily("Roboto")
    }
}
