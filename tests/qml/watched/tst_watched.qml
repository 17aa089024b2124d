import QtQuick
import QtTest
import Quillmere

// The watched screen on a real database: the list comes a page at a time as it is
// scrolled, in the order of the whole list; an expanded entry reads its abstract; a
// swipe marks a paper read.
TestCase {
    id: testCase
    name: "WatchedView"
    when: windowShown
    visible: true // the screens under test take real mouse input
    width: 600
    height: 800

    Component {
        id: screenComponent
        Item {
            anchors.fill: parent
            property alias page: page
            WatchedView { id: page; anchors.fill: parent }
            PaperOverlays { id: overlays }
        }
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
        if (obj.contentItem && obj.contentItem !== obj) return deepFind(obj.contentItem, name)
        return null
    }
    function ids(model) {
        const out = []
        for (let i = 0; i < model.count; ++i) out.push(model.get(i).id)
        return out
    }

    // `watched` papers that hold the word "labor" (one date for every three, so ties
    // are broken by journal and row id) and a few that do not.
    function storePapers(watched) {
        const papers = []
        for (let i = 0; i < watched; ++i) {
            const day = String(1 + Math.floor(i / 3) % 28).padStart(2, "0")
            papers.push({ id: "w" + String(i).padStart(3, "0"), title: "Labor supply " + i,
                          journal: i % 2 ? "AER" : "JPE Just Accepted", tier: "T5", isRead: 0,
                          fdate: "2024-02-" + day + "T00:00:00.000", abstract: "Abstract of paper " + i + "." })
        }
        for (let i = 0; i < 10; ++i)
            papers.push({ id: "u" + i, title: "Asset prices " + i, tier: "T5", isRead: 0 })
        TestBridge.insertPapers(papers)
    }
    function expectedIds() {
        return TestBridge.query("SELECT p.id FROM paper_watch w JOIN papers p ON p.id = w.id WHERE p.isRead = 0 " +
                                "ORDER BY p.fdate DESC, p.journal ASC, p.rowid ASC").map(row => row.id)
    }

    function init() {
        TestBridge.clearPapers()
        PaperActions.dismissSheet()
    }
    function cleanup() {
        while (WatchWords.words.length > 0)
            WatchWords.removeWord(0)
    }

    function openScreen(firstCount) {
        const root = createTemporaryObject(screenComponent, testCase)
        verify(root)
        tryCompare(root.page.viewState.papers, "count", firstCount, 5000)
        waitForRendering(root.page)
        return root
    }

    function test_pagesThroughTheWholeListInOrder() {
        storePapers(130)
        WatchWords.addWord("labor")
        tryVerify(() => expectedIds().length === 130, 5000)
        const root = openScreen(50)
        const list = deepFind(root.page, "paperList")
        // Scrolling to the end brings the next page, until the whole list is in.
        for (let guard = 0; guard < 20 && root.page.viewState.papers.count < 130; ++guard) {
            const before = root.page.viewState.papers.count
            list.positionViewAtEnd()
            tryVerify(() => root.page.viewState.papers.count > before, 5000)
        }
        compare(root.page.viewState.papers.count, 130)
        compare(ids(root.page.viewState.papers), expectedIds())
        // Rows are light: the abstract is not read with them.
        compare(root.page.viewState.papers.get(0).abstract, "")
    }

    function test_anExpandedEntryShowsItsAbstract() {
        storePapers(3)
        WatchWords.addWord("labor")
        tryVerify(() => expectedIds().length === 3, 5000)
        const root = openScreen(3)
        const list = deepFind(root.page, "paperList")
        list.forceActiveFocus()
        list.currentIndex = 1
        const id = root.page.viewState.papers.get(1).id
        keyClick(Qt.Key_Space)
        const shownText = "Abstract of paper " + Number(id.slice(1)) + "."
        tryVerify(() => list.itemAtIndex(1).abstractText === shownText, 5000)
        // A screen reader hears it after the authors.
        compare(list.itemAtIndex(1).Accessible.description, "A. Author. " + shownText)
        keyClick(Qt.Key_Space)
        tryCompare(list.itemAtIndex(1), "abstractText", "")
    }

    // The last entry, expanded at the bottom of the view, stays whole in sight: the
    // end of the list moves down with it.
    function test_theLastEntryExpandedStaysInSight() {
        storePapers(20)
        WatchWords.addWord("labor")
        tryVerify(() => expectedIds().length === 20, 5000)
        const root = openScreen(20)
        const list = deepFind(root.page, "paperList")
        list.forceActiveFocus()
        list.currentIndex = 19
        list.positionViewAtEnd()
        const entry = list.itemAtIndex(19)
        tryVerify(() => entry.y + entry.height <= list.contentY + list.height + 1)
        const before = entry.height
        keyClick(Qt.Key_Space)
        tryVerify(() => entry.height > before, 5000)
        tryVerify(() => entry.y + entry.height <= list.contentY + list.height + 1, 2000)
    }

    function test_swipeMarksRead() {
        storePapers(4)
        WatchWords.addWord("labor")
        tryVerify(() => expectedIds().length === 4, 5000)
        const root = openScreen(4)
        const list = deepFind(root.page, "paperList")
        const swiped = root.page.viewState.papers.get(0).id
        const e = list.itemAtIndex(0)
        mouseDrag(e, e.width - 20, e.height / 2, -(e.width - 40), 0)
        tryVerify(() => TestBridge.query("SELECT isRead FROM papers WHERE id = ?", [swiped])[0].isRead === 1, 5000)
        tryCompare(root.page.viewState.papers, "count", 3, 5000)
        verify(ids(root.page.viewState.papers).indexOf(swiped) === -1)
    }
}
