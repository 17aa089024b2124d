import QtQuick
import QtTest
import Quillmere

// The card deck on a real database: order, drags with wrap-around and the 100-unit
// limit, the cross-fade, "Mark as Read", the date line, the journal gradient, the
// title link and the action sheet.
TestCase {
    id: testCase
    name: "CardView"
    when: windowShown
    visible: true // the screens under test take real mouse input
    width: 900
    height: 800

    Component {
        id: screenComponent
        Item {
            anchors.fill: parent
            property alias page: page
            property alias overlays: overlays
            property alias snackbar: snackbar
            CardView { id: page; anchors.fill: parent }
            PaperOverlays { id: overlays }
            Snackbar { id: snackbar }
            Connections {
                target: Notifier
                function onActionMessageRequested(text, actionText, durationMs) { snackbar.show(text, durationMs, actionText) }
            }
        }
    }
    UndoControls {}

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

    // Papers P1..Pn, newest first in date order.
    function papers(n, extra) {
        const out = []
        for (let i = 1; i <= n; ++i) {
            const p = { id: String(i), title: "P" + i, journal: "JPE Just Accepted",
                        fdate: "2024-03-" + String(20 - i).padStart(2, "0") + "T00:00:00.000",
                        link: "https://example.org/p" + i }
            out.push(Object.assign(p, extra || {}))
        }
        return out
    }

    function init() {
        UndoJournal.clear()
        TestBridge.clearPapers()
        TestBridge.clearOpener()
        AppState.setIsDatePriority(true)
        PaperActions.dismissSheet()
    }
    function cleanup() {
        AppState.setIsDatePriority(true)
    }

    function openScreen(count) {
        const root = createTemporaryObject(screenComponent, testCase)
        verify(root)
        tryCompare(root.page.viewState, "count", count)
        waitForRendering(root.page)
        return root
    }
    function shownTitle(root) { return deepFind(root.page.frontCard, "titleLabel").text }
    // A horizontal drag on the card whose movements add up to exactly dx.
    function drag(root, dx) {
        const area = root.page.gestureArea
        const x = Math.round(area.width / 2), y = Math.round(area.height / 2)
        mousePress(area, x, y)
        mouseMove(area, x + Math.round(dx / 3), y, -1, Qt.LeftButton)
        mouseMove(area, x + Math.round(2 * dx / 3), y, -1, Qt.LeftButton)
        mouseMove(area, x + dx, y, -1, Qt.LeftButton)
        mouseRelease(area, x + dx, y)
    }

    function test_emptyDeckShowsNA() {
        const root = createTemporaryObject(screenComponent, testCase)
        wait(50)
        compare(root.page.viewState.count, 0)
        verify(deepFind(root.page, "emptyLabel").visible)
        compare(deepFind(root.page, "emptyLabel").text, "NA")
        verify(!deepFind(root.page, "markAsReadButton").visible)
    }

    function test_wrapAround_data() {
        return [
            { tag: "three cards, left from the third", count: 3, start: 2, dx: -101, expected: "P1" },
            { tag: "three cards, right from the first", count: 3, start: 0, dx: 101, expected: "P3" },
            { tag: "three cards, left from the first", count: 3, start: 0, dx: -101, expected: "P2" },
            { tag: "one card, left", count: 1, start: 0, dx: -101, expected: "P1" },
            { tag: "one card, right", count: 1, start: 0, dx: 101, expected: "P1" },
        ]
    }
    function test_wrapAround(data) {
        TestBridge.insertPapers(papers(data.count))
        const root = openScreen(data.count)
        compare(shownTitle(root), "P1")
        for (let i = 0; i < data.start; ++i)
            drag(root, -150)
        compare(root.page.viewState.currentIndex, data.start)
        drag(root, data.dx)
        compare(shownTitle(root), data.expected)
        compare(root.page.viewState.dragDistance, 0)
    }

    function test_moveThreshold_data() {
        return [
            { tag: "exactly 100 left", dx: -100, expected: "P2" },
            { tag: "exactly 100 right", dx: 100, expected: "P2" },
            { tag: "101 left", dx: -101, expected: "P3" },
            { tag: "101 right", dx: 101, expected: "P1" },
            { tag: "small drag", dx: 30, expected: "P2" },
        ]
    }
    function test_moveThreshold(data) {
        TestBridge.insertPapers(papers(3))
        const root = openScreen(3)
        drag(root, -200)
        compare(shownTitle(root), "P2")
        drag(root, data.dx)
        compare(shownTitle(root), data.expected)
        compare(root.page.viewState.dragDistance, 0)
    }

    function test_dragAddsUpEveryMovement() {
        TestBridge.insertPapers(papers(3))
        const root = openScreen(3)
        const area = root.page.gestureArea
        const x = 300, y = 100
        mousePress(area, x, y)
        mouseMove(area, x - 80, y, -1, Qt.LeftButton)
        compare(root.page.viewState.dragDistance, -80)
        mouseMove(area, x - 30, y, -1, Qt.LeftButton)   // back right by 50: the sum is -30
        compare(root.page.viewState.dragDistance, -30)
        mouseMove(area, x - 131, y, -1, Qt.LeftButton)  // the sum is -131
        mouseRelease(area, x - 131, y)
        compare(shownTitle(root), "P2")
    }

    function test_crossFade() {
        TestBridge.insertPapers(papers(2))
        const root = openScreen(2)
        const ghost = deepFind(root.page, "ghostCard")
        verify(!ghost.visible)
        drag(root, -120)
        compare(shownTitle(root), "P2")
        // The old card fades out over the new one, which fades in.
        verify(ghost.visible)
        compare(deepFind(ghost, "titleLabel").text, "P1")
        verify(root.page.frontCard.opacity < 1)
        tryCompare(ghost, "visible", false, 1000)
        compare(root.page.frontCard.opacity, 1)
    }

    function test_markAsRead_data() {
        return [
            { tag: "middle of three", moves: 1, shown: "P3", index: 1, left: 2 },
            { tag: "last of three", moves: 2, shown: "P2", index: 1, left: 2 },
            { tag: "only card", count: 1, moves: 0, shown: "", index: -1, left: 0 },
        ]
    }
    function test_markAsRead(data) {
        const count = data.count || 3
        TestBridge.insertPapers(papers(count))
        const root = openScreen(count)
        for (let i = 0; i < data.moves; ++i)
            drag(root, -150)
        mouseClick(deepFind(root.page, "markAsReadButton"))
        compare(root.page.viewState.count, data.left)
        compare(root.page.viewState.currentIndex, data.index)
        if (data.left === 0) {
            verify(deepFind(root.page, "emptyLabel").visible)
        } else {
            compare(shownTitle(root), data.shown)
        }
        // The store is not changed.
        compare(TestBridge.query("SELECT COUNT(*) AS n FROM papers WHERE isRead = 0")[0].n, count)
    }

    function table() {
        return JSON.stringify(TestBridge.query("SELECT rowid, * FROM papers ORDER BY rowid"))
    }

    Component { id: spyComponent; SignalSpy {} }
    function messageSpies() {
        return [createTemporaryObject(spyComponent, testCase, {target: Notifier, signalName: "messageRequested"}),
                createTemporaryObject(spyComponent, testCase, {target: Notifier, signalName: "actionMessageRequested"})]
    }

    // "Mark as Read" (the button or r) changes nothing in the store and shows no
    // message; Ctrl+Z, at once or after moving on, puts the card back in its place and
    // shows it, again without a message; the rows of the store are the same throughout.
    function test_undoMarkAsRead_data() {
        return [
            { tag: "button, Ctrl+Z at once", take: "button", way: "now" },
            { tag: "button, Ctrl+Z after moving", take: "button", way: "later" },
            { tag: "key r, Ctrl+Z after moving", take: "key", way: "later" },
        ]
    }
    function test_undoMarkAsRead(data) {
        TestBridge.insertPapers(papers(3))
        const before = table()
        const root = openScreen(3)
        root.page.forceActiveFocus()
        const spies = messageSpies()
        drag(root, -150)                                     // P2
        if (data.take === "button")
            mouseClick(deepFind(root.page, "markAsReadButton"))
        else
            keyClick(Qt.Key_R)
        compare(shownTitle(root), "P3")
        compare(root.page.viewState.count, 2)
        wait(50)
        compare(spies[0].count + spies[1].count, 0)
        verify(!root.snackbar.opened)
        verify(UndoJournal.canUndo)
        if (data.way === "later") {
            drag(root, 150)                                  // P1: the undo still brings P2 back
            compare(shownTitle(root), "P1")
        }
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        tryCompare(root.page.viewState, "count", 3)
        compare(root.page.viewState.currentIndex, 1)
        tryVerify(() => shownTitle(root) === "P2")
        verify(!UndoJournal.canUndo)
        wait(50)
        compare(spies[0].count + spies[1].count, 0)
        compare(table(), before)
        // The deck is whole again, in its order.
        drag(root, -150)
        compare(shownTitle(root), "P3")
        drag(root, -150)
        compare(shownTitle(root), "P1")
    }

    // The letter keys of the other paper screens work on the deck: f adds the card to
    // the favourites, c copies its title and link, Space shows and hides its abstract,
    // ? lists the keys (the window's keys among them).
    function test_letterKeys() {
        TestBridge.insertPapers(papers(3, {abstract: "An abstract."}))
        const root = openScreen(3)
        root.page.forceActiveFocus()
        compare(shownTitle(root), "P1")
        const abstractLabel = deepFind(root.page.frontCard, "abstractLabel")
        verify(!abstractLabel.visible)
        keyClick(Qt.Key_Space)
        tryCompare(abstractLabel, "text", "An abstract.")
        verify(abstractLabel.visible)
        verify(root.page.frontCard.Accessible.description.endsWith("An abstract."))
        keyClick(Qt.Key_Space)
        verify(!abstractLabel.visible)
        keyClick(Qt.Key_Space)
        tryVerify(() => abstractLabel.visible)
        drag(root, -150)                                    // another card: the abstract goes
        compare(shownTitle(root), "P2")
        verify(!deepFind(root.page.frontCard, "abstractLabel").visible)

        keyClick(Qt.Key_C)
        compare(TestBridge.clipboardText(), "P2\nhttps://example.org/p2")

        keyClick(Qt.Key_Question)
        const keys = root.page.keyOverlay
        tryCompare(keys, "opened", true)
        const listed = keys.allKeys.map(k => k[0])
        for (const key of ["r", "f", "Space", "?", "Esc", "F5   Ctrl+R", "Ctrl+Q"])
            verify(listed.indexOf(key) >= 0, key)
        keyClick(Qt.Key_Question)
        tryCompare(keys, "visible", false)

        keyClick(Qt.Key_F)
        tryCompare(root.page.viewState, "count", 2)
        const row = TestBridge.query("SELECT tier, isRead FROM papers WHERE id = '2'")[0]
        compare(row.tier, "TF")
        compare(row.isRead, 2)
    }

    // Two cards taken out come back one per undo, the later first; the only card
    // taken out ("NA") comes back too.
    function test_undoTwiceAndTheOnlyCard() {
        TestBridge.insertPapers(papers(3))
        const root = openScreen(3)
        root.page.forceActiveFocus()
        mouseClick(deepFind(root.page, "markAsReadButton"))  // P1 out, P2 shown
        mouseClick(deepFind(root.page, "markAsReadButton"))  // P2 out, P3 shown
        mouseClick(deepFind(root.page, "markAsReadButton"))  // P3 out: "NA"
        compare(root.page.viewState.count, 0)
        verify(deepFind(root.page, "emptyLabel").visible)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        tryCompare(root.page.viewState, "count", 1)
        verify(!deepFind(root.page, "emptyLabel").visible)
        tryVerify(() => shownTitle(root) === "P3")
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        tryCompare(root.page.viewState, "count", 2)
        tryVerify(() => shownTitle(root) === "P2")
        compare(root.page.viewState.currentIndex, 0)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        tryCompare(root.page.viewState, "count", 3)
        tryVerify(() => shownTitle(root) === "P1")
        compare(root.page.viewState.currentIndex, 0)
        verify(!UndoJournal.canUndo)
    }

    // Leaving the screen with a card taken out and opening it again: the deck is
    // whole, the rows are as before, and Ctrl+Z has nothing of the closed screen left.
    function test_undoAfterLeavingAndReopening() {
        TestBridge.insertPapers(papers(3))
        const before = table()
        let root = openScreen(3)
        mouseClick(deepFind(root.page, "markAsReadButton"))
        compare(root.page.viewState.count, 2)
        verify(UndoJournal.canUndo)
        root.destroy()
        tryVerify(() => !UndoJournal.canUndo)
        root = openScreen(3)
        compare(shownTitle(root), "P1")
        root.page.forceActiveFocus()
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        wait(50)
        compare(root.page.viewState.count, 3)
        compare(table(), before)
    }

    // "Add to Favorites" from the deck undone: the paper is unread again and back in
    // the deck, with every column as it was.
    function test_undoAddToFavorites() {
        TestBridge.insertPapers(papers(3))
        const before = table()
        const root = openScreen(3)
        drag(root, -150)                                     // P2
        const area = root.page.gestureArea
        mousePress(area, 100, 40)
        tryCompare(PaperActions, "sheetOpen", true, 3000)
        mouseRelease(area, 100, 40)
        const sheet = root.overlays.actionSheet
        tryCompare(sheet, "opened", true)
        mouseClick(deepFind(sheet, "sheetAction_addToFavorites"))
        tryCompare(PaperActions, "sheetOpen", false)
        tryCompare(root.page.viewState, "count", 2)
        tryCompare(sheet, "visible", false)
        root.page.forceActiveFocus()
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        tryCompare(root.page.viewState, "count", 3)
        compare(table(), before)
    }

    function test_favoriteReloadsTheDeck() {
        TestBridge.insertPapers(papers(3))
        const root = openScreen(3)
        mouseClick(deepFind(root.page, "markAsReadButton"))   // P1 leaves the deck
        compare(root.page.viewState.count, 2)
        compare(shownTitle(root), "P2")
        drag(root, -150)
        compare(shownTitle(root), "P3")
        const area = root.page.gestureArea
        mousePress(area, 100, 40)
        tryCompare(PaperActions, "sheetOpen", true, 3000)
        mouseRelease(area, 100, 40)
        compare(PaperActions.sheetActions.map(a => a.label), ["Copy Title", "Copy Title and Link", "Add to Favorites"])
        compare(PaperActions.paper.id, "3")
        const sheet = root.overlays.actionSheet
        tryCompare(sheet, "opened", true)
        mouseClick(deepFind(sheet, "sheetAction_addToFavorites"))
        tryCompare(PaperActions, "sheetOpen", false)
        // Reloaded from the store: P1 is back, P3 is a favourite, the first card shows.
        // (The deck holds two cards before and after the reload: wait for the card.)
        tryVerify(() => shownTitle(root) === "P1")
        compare(root.page.viewState.count, 2)
        compare(root.page.viewState.currentIndex, 0)
        compare(root.page.viewState.currentPaper.id, "1")
        tryCompare(sheet, "visible", false)   // the closing sheet no longer holds the input
        drag(root, -150)
        compare(shownTitle(root), "P2")
        const row = TestBridge.query("SELECT tier, isRead FROM papers WHERE id = '3'")[0]
        compare(row.tier, "TF")
        compare(row.isRead, 2)
    }

    function test_order_data() {
        return [
            { tag: "date order", byDate: true, first: "Newest" },
            { tag: "journal order", byDate: false, first: "AER paper" },
        ]
    }
    function test_order(data) {
        AppState.setIsDatePriority(data.byDate)
        TestBridge.insertPapers([
            { title: "AER paper", journal: "AER Forthcoming", fdate: "2024-01-01T00:00:00.000" },
            { title: "Newest", journal: "JPE Just Accepted", fdate: "2024-06-01T00:00:00.000" },
            { title: "Undated", journal: "QJE Advance", fdate: null },
        ])
        const root = openScreen(3)
        compare(shownTitle(root), data.first)
    }

    function test_dateLine_data() {
        return [
            { tag: "parsed date", fdate: "2024-03-05T00:00:00.000", date: "05 Mar 2024", expected: "03-05" },
            { tag: "evening time", fdate: "2024-12-31T23:30:00.000", date: "31 Dec 2024", expected: "12-31" },
            { tag: "no parsed date", fdate: null, date: "March 2024", expected: "March 2024" },
        ]
    }
    function test_dateLine(data) {
        TestBridge.insertPapers([{ title: "X", fdate: data.fdate, date: data.date }])
        const root = openScreen(1)
        compare(deepFind(root.page.frontCard, "dateLine").text, data.expected)
    }

    function test_gradientFollowsTheJournal() {
        AppState.setIsDatePriority(false)
        TestBridge.insertPapers([
            { title: "A1", journal: "AER Forthcoming", date: "9 Jan 2024" },
            { title: "A2", journal: "AER Forthcoming", date: "1 Jan 2024" },
            { title: "J1", journal: "JPE Just Accepted" },
        ])
        const root = openScreen(3)
        const seen = []
        for (let i = 0; i < 3; ++i) {
            const p = root.page.shownPaper
            seen.push({ title: shownTitle(root), from: p.gradientFrom, to: p.gradientTo })
            drag(root, -150)
        }
        // "AER Forthcoming" hashes to gradient 0, "JPE Just Accepted" to gradient 3,
        // both colours at 90 % opacity, wherever the card sits in the deck.
        compare(seen.map(s => s.title), ["A1", "A2", "J1"])
        compare(String(seen[0].from), String(seen[1].from))
        compare(String(seen[0].to), String(seen[1].to))
        sameColor(seen[0].from, 0xFF, 0xA2, 0x9B)
        sameColor(seen[0].to, 0xD4, 0xFF, 0xFB)
        sameColor(seen[2].from, 0x8D, 0xCC, 0xFF)
        sameColor(seen[2].to, 0xFF, 0xC1, 0x07)
        // The card draws what the state hands it.
        compare(String(root.page.frontCard.paper.gradientFrom), String(seen[0].from))
    }
    function sameColor(c, r, g, b) {
        compare(Math.round(c.r * 255), r)
        compare(Math.round(c.g * 255), g)
        compare(Math.round(c.b * 255), b)
        fuzzyCompare(c.a, 0.9, 0.005)
    }

    function test_titleClickOpensTheLink() {
        TestBridge.insertPapers(papers(2))
        const root = openScreen(2)
        const title = root.page.frontCard.titleArea
        const p = title.mapToItem(root.page.gestureArea, 10, 10)
        mouseClick(root.page.gestureArea, p.x, p.y)
        tryVerify(() => TestBridge.openedUrls().length === 1)
        compare(TestBridge.openedUrls(), ["https://example.org/p1"])
        // Elsewhere on the card a click opens nothing.
        TestBridge.clearOpener()
        const d = deepFind(root.page.frontCard, "dateLine").mapToItem(root.page.gestureArea, 2, 2)
        mouseClick(root.page.gestureArea, d.x, d.y)
        wait(50)
        compare(TestBridge.openedUrls(), [])
    }

    function test_keyboard() {
        TestBridge.insertPapers(papers(3))
        const root = openScreen(3)
        root.page.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(shownTitle(root), "P2")
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Left)
        compare(shownTitle(root), "P3")
        keyClick(Qt.Key_Return)
        tryVerify(() => TestBridge.openedUrls().length === 1)
        compare(TestBridge.openedUrls(), ["https://example.org/p3"])
    }

    // Until the deck has answered, the screen shows a loading state, never "NA".
    function test_loadingStateBeforeTheDeck_data() {
        return [{tag: "empty store", papers: 0}, {tag: "two papers", papers: 2}]
    }
    function test_loadingStateBeforeTheDeck(data) {
        const papers = []
        for (let i = 0; i < data.papers; ++i) papers.push({id: "l" + i, title: "Loading " + i})
        TestBridge.insertPapers(papers)
        const root = createTemporaryObject(screenComponent, testCase)
        // An idle machine may answer an empty store while the screen is still being
        // created: whichever state it is in, the texts must agree with it.
        const answered = root.page.viewState.hasLoaded
        compare(deepFind(root.page, "emptyLabel").visible, answered && data.papers === 0)
        compare(deepFind(root.page, "firstLoadSpinner").visible, !answered)
        tryCompare(root.page.viewState, "hasLoaded", true)
        compare(deepFind(root.page, "emptyLabel").visible, data.papers === 0)
        verify(!deepFind(root.page, "firstLoadSpinner").visible)
    }
}
