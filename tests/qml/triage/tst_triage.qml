import QtQuick
import QtQuick.Controls
import QtTest
import Quillmere

// Keyboard triage and undo on the real tier list with a real database: r, j/k, f,
// c, Space, ?, Ctrl+Z; the rows after an undo are exactly the rows before (rowid and
// every column), also after the screen was left and opened again.
Item {
    id: stage
    width: 700
    height: 900

    TestCase {
        id: testCase
        name: "PaperTriage"
        when: windowShown

        Component {
            id: screenComponent
            Item {
                anchors.fill: parent
                property alias page: page
                ListViewPage { id: page; anchors.fill: parent }
                PaperOverlays {}
            }
        }
        UndoControls { id: undoControls }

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

        function init() {
            UndoJournal.clear()
            TestBridge.clearPapers()
            TestBridge.clearOpener()
            PaperActions.dismissSheet()
            Confirmation.answer(false)
            AppState.setIsDatePriority(true)
            // Five unread papers, newest first p0..p4.
            const papers = []
            for (let i = 0; i < 5; ++i)
                papers.push({id: "p" + i, title: "Paper " + i, tier: "T5", link: "https://example.org/p" + i,
                             abstract: "Abstract of paper " + i, fdate: "2024-03-" + (20 - i) + "T00:00:00.000"})
            TestBridge.insertPapers(papers)
        }

        function table() {
            return JSON.stringify(TestBridge.query("SELECT rowid, * FROM papers ORDER BY rowid"))
        }
        function openScreen(count) {
            const root = createTemporaryObject(screenComponent, stage)
            verify(root)
            tryCompare(root.page.pageState.papers, "count", count)
            waitForRendering(root.page)
            const list = deepFind(root.page, "paperList")
            list.forceActiveFocus()
            return root
        }
        function list(root) { return deepFind(root.page, "paperList") }
        function currentId(root) {
            list(root).forceLayout()
            return root.page.pageState.papers.get(list(root).currentIndex).id
        }
        function isRead(id) { return TestBridge.query("SELECT isRead FROM papers WHERE id = ?", [id])[0].isRead }
        function undo() { keyClick(Qt.Key_Z, Qt.ControlModifier) }

        function test_readFavouriteAndUndoThroughFivePapers() {
            const start = table()
            const root = openScreen(5)
            compare(currentId(root), "p0")

            keyClick(Qt.Key_R)                       // p0 read, p1 current
            tryCompare(root.page.pageState.papers, "count", 4)
            compare(isRead("p0"), 1)
            compare(currentId(root), "p1")
            const afterRead = table()

            keyClick(Qt.Key_J)                       // p2 current
            compare(currentId(root), "p2")
            keyClick(Qt.Key_K)
            keyClick(Qt.Key_J)
            compare(currentId(root), "p2")
            keyClick(Qt.Key_F)                       // p2 a favourite: leaves the list
            tryCompare(root.page.pageState.papers, "count", 3)
            compare(TestBridge.query("SELECT tier, isRead FROM papers WHERE id = 'p2'")[0],
                    {tier: "TF", isRead: 2})

            undo()                                   // the favourite again as it was
            tryCompare(root.page.pageState.papers, "count", 4)
            compare(table(), afterRead)
            tryCompare(Notifier, "lastMessage", "Undone: 1 paper restored")
            undo()                                   // p0 unread again, in its place
            tryCompare(root.page.pageState.papers, "count", 5)
            compare(table(), start)
            compare(root.page.pageState.papers.get(0).id, "p0")
            verify(!UndoJournal.canUndo)
        }

        function test_twoFastKeysReadTwoPapers() {
            const root = openScreen(5)
            keyClick(Qt.Key_R)
            keyClick(Qt.Key_R)                       // before the first change is stored
            tryCompare(root.page.pageState.papers, "count", 3)
            compare(isRead("p0"), 1)
            compare(isRead("p1"), 1)
            compare(isRead("p2"), 0)
            compare(currentId(root), "p2")
            undo()
            tryCompare(root.page.pageState.papers, "count", 4)
            compare(isRead("p1"), 0)
            compare(isRead("p0"), 1)
        }

        function test_undoAfterLeavingAndReopening() {
            const start = table()
            let root = openScreen(5)
            keyClick(Qt.Key_R)
            tryCompare(root.page.pageState.papers, "count", 4)
            root.destroy()
            wait(50)
            root = openScreen(4)
            undo()
            tryCompare(root.page.pageState.papers, "count", 5)
            compare(table(), start)
        }

        function test_copySpaceAndKeyOverlay() {
            const root = openScreen(5)
            keyClick(Qt.Key_J)
            keyClick(Qt.Key_C)
            compare(TestBridge.clipboardText(), "Paper 1\nhttps://example.org/p1")
            const entry = list(root).itemAtIndex(1)
            const abstractText = deepFind(entry, "entryAbstract")
            verify(!abstractText.visible)
            keyClick(Qt.Key_Space)
            tryCompare(abstractText, "visible", true)
            compare(abstractText.text, "Abstract of paper 1")
            keyClick(Qt.Key_Space)
            tryCompare(abstractText, "visible", false)
            compare(root.page.pageState.papers.count, 5) // Space did not open or change anything

            const triage = deepFind(root.page, "paperTriage")
            compare(triage.keyOverlay, null) // made the first time it is asked for
            keyClick(Qt.Key_Question)
            tryVerify(() => triage.keyOverlay !== null && triage.keyOverlay.opened)
            const overlay = triage.keyOverlay
            keyClick(Qt.Key_Question)
            tryCompare(overlay, "visible", false)
        }

        function test_oOpensTheLink() {
            const root = openScreen(5)
            keyClick(Qt.Key_J)
            keyClick(Qt.Key_J)
            keyClick(Qt.Key_O)
            tryVerify(() => TestBridge.openedUrls().length === 1)
            compare(TestBridge.openedUrls(), ["https://example.org/p2"])
        }
    }
}
