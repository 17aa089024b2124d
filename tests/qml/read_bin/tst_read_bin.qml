import QtQuick
import QtTest
import Quillmere

// The read bin on a real database: pages of 30 with the spinner row, "Delete Paper"
// and "Add to Favorites" from the sheet, and the entry sizes.
TestCase {
    id: testCase
    name: "ReadBinView"
    when: windowShown
    visible: true // the screens under test take real mouse input
    width: 600
    height: 800

    Component {
        id: screenComponent
        Item {
            anchors.fill: parent
            property alias page: page
            property alias overlays: overlays
            ReadBinView { id: page; anchors.fill: parent }
            PaperOverlays { id: overlays }
        }
    }
    Component {
        id: favoriteComponent
        Item {
            anchors.fill: parent
            property alias page: page
            FavoriteView { id: page; anchors.fill: parent }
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

    function init() {
        TestBridge.clearPapers()
        TestBridge.clearOpener()
        PaperActions.dismissSheet()
        AppState.setBigFont(false)
    }
    function cleanup() { AppState.setBigFont(false) }

    function readPapers(n) {
        const out = []
        for (let i = 0; i < n; ++i)
            out.push({ id: "r" + i, title: "Read paper " + i, isRead: 1, link: "https://example.org/r" + i })
        return out
    }
    function openScreen(count) {
        const root = createTemporaryObject(screenComponent, testCase)
        verify(root)
        tryCompare(root.page.viewState.readPapers, "count", count)
        tryCompare(root.page.viewState, "isLoading", false)
        waitForRendering(root.page)
        return root
    }
    function longPress(root, row) {
        const list = root.page.paperList
        list.positionViewAtIndex(row, ListView.Contain)
        const e = list.itemAtIndex(row)
        mousePress(e, e.width / 2, e.height / 2)
        tryCompare(PaperActions, "sheetOpen", true, 3000)
        mouseRelease(e, e.width / 2, e.height / 2)
        tryCompare(root.overlays.actionSheet, "opened", true)
    }
    function ids(model) {
        const out = []
        for (let i = 0; i < model.count; ++i) out.push(model.get(i).id)
        return out
    }

    function test_emptyScreen() {
        TestBridge.insertPapers([{ id: "u", isRead: 0 }, { id: "f", isRead: 2, tier: "TF" }])
        const root = openScreen(0)
        compare(root.page.title, "Read Bin")
        verify(deepFind(root.page, "emptyLabel").visible)
        compare(deepFind(root.page, "emptyLabel").text, "No read papers found")
    }

    function test_pagesOfThirty() {
        TestBridge.insertPapers(readPapers(45))
        const root = openScreen(30)
        const state = root.page.viewState
        const list = root.page.paperList
        compare(state.currentPage, 0)
        // To the very end: page 1 is asked for, with the spinner row while it loads.
        list.positionViewAtEnd()
        verify(state.isLoading || state.readPapers.count === 45)
        compare(state.currentPage, 1)
        if (state.isLoading) {
            const spinner = deepFind(list, "spinnerRow")
            verify(spinner.visible)
            verify(spinner.height > 0)
        }
        tryCompare(state.readPapers, "count", 45)
        tryCompare(state, "isLoading", false)
        verify(!deepFind(list, "spinnerRow").visible)
        // Every read paper once, in the store's order.
        const stored = TestBridge.query("SELECT id FROM papers WHERE isRead = 1").map(r => r.id)
        compare(ids(state.readPapers), stored)
        // Once more to the end: page 2 adds nothing.
        list.positionViewAtEnd()
        compare(state.currentPage, 2)
        tryCompare(state, "isLoading", false)
        compare(state.readPapers.count, 45)
    }

    function test_scrollNotAtTheEndAsksForNothing() {
        TestBridge.insertPapers(readPapers(45))
        const root = openScreen(30)
        const list = root.page.paperList
        list.contentY = 100
        wait(50)
        compare(root.page.viewState.currentPage, 0)
        compare(root.page.viewState.readPapers.count, 30)
    }

    function test_deletePaper() {
        TestBridge.insertPapers(readPapers(3))
        const root = openScreen(3)
        const victim = root.page.viewState.readPapers.get(1).id
        longPress(root, 1)
        compare(PaperActions.sheetActions.map(a => a.label),
                ["Copy Title", "Copy Title and Link", "Add to Favorites", "Delete Paper"])
        mouseClick(deepFind(root.overlays.actionSheet, "sheetAction_deletePaper"))
        tryCompare(root.page.viewState.readPapers, "count", 2)
        verify(ids(root.page.viewState.readPapers).indexOf(victim) < 0)
        compare(TestBridge.query("SELECT COUNT(*) AS n FROM papers WHERE id = ?", [victim])[0].n, 0)
        tryCompare(PaperActions, "sheetOpen", false)
        compare(root.page.viewState.currentPage, 0)
    }

    function test_favoriteFromTheReadBin() {
        TestBridge.insertPapers(readPapers(3))
        const root = openScreen(3)
        const chosen = root.page.viewState.readPapers.get(0).id
        longPress(root, 0)
        mouseClick(deepFind(root.overlays.actionSheet, "sheetAction_addToFavorites"))
        tryCompare(root.page.viewState.readPapers, "count", 2)
        verify(ids(root.page.viewState.readPapers).indexOf(chosen) < 0)
        const row = TestBridge.query("SELECT tier, isRead FROM papers WHERE id = ?", [chosen])[0]
        compare(row.tier, "TF")
        compare(row.isRead, 2)
        // Listed on the favourites screen.
        const fav = createTemporaryObject(favoriteComponent, testCase)
        tryCompare(fav.page.viewState.favoritePapers, "count", 1)
        compare(fav.page.viewState.favoritePapers.get(0).id, chosen)
    }

    function test_clickOpensTheLink() {
        TestBridge.insertPapers(readPapers(1))
        const root = openScreen(1)
        mouseClick(root.page.paperList.itemAtIndex(0))
        tryVerify(() => TestBridge.openedUrls().length === 1)
        compare(TestBridge.openedUrls(), ["https://example.org/r0"])
    }

    function test_entrySizes_data() {
        return [
            { tag: "normal", big: false, title: 12, meta: 12, author: 12 },
            { tag: "big font", big: true, title: 18, meta: 18, author: 16 },
        ]
    }
    function test_entrySizes(data) {
        AppState.setBigFont(data.big)
        TestBridge.insertPapers([{ id: "r", isRead: 1, date: "2024" }])
        const root = openScreen(1)
        const e = root.page.paperList.itemAtIndex(0)
        compare(deepFind(e, "entryTitle").font.pixelSize, data.title)
        compare(deepFind(e, "entryJournal").font.pixelSize, data.meta)
        compare(deepFind(e, "entryDate").font.pixelSize, data.meta)
        compare(deepFind(e, "entryAuthor").font.pixelSize, data.author)
        compare(deepFind(e, "entryDate").text, "2024")
    }

    // Until the first page has answered, a loading state, never "No read papers found".
    function test_loadingStateBeforeTheFirstPage_data() {
        return [{tag: "empty store", papers: 0}, {tag: "two read papers", papers: 2}]
    }
    function test_loadingStateBeforeTheFirstPage(data) {
        const papers = []
        for (let i = 0; i < data.papers; ++i) papers.push({id: "r" + i, title: "Read " + i, isRead: 1})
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

    // Pages follow on from the last paper shown: a paper taken out of the loaded
    // list (deleted or made a favourite) does not make the next page skip one.
    function test_removalDoesNotSkipAPaper() {
        const papers = []
        for (let i = 0; i < 45; ++i) papers.push({id: "s" + String(i).padStart(2, "0"), title: "Read " + i, isRead: 1})
        TestBridge.insertPapers(papers)
        const root = openScreen(30)
        const first = root.page.viewState.readPapers.get(0).id
        TestBridge.exec("DELETE FROM papers WHERE id = ?", [first])
        root.page.viewState.removePaper(first)
        const list = root.page.paperList
        list.positionViewAtEnd()
        tryCompare(root.page.viewState.readPapers, "count", 44)
        const shown = []
        for (let i = 0; i < 44; ++i) shown.push(root.page.viewState.readPapers.get(i).id)
        const stored = TestBridge.query("SELECT id FROM papers WHERE isRead = ?", [1]).map(r => r.id)
        compare(shown, stored)
    }

    // An undo while the read bin is open reads the list again from its top: the list
    // starts at the first read paper and holds every one, whichever entry the undone
    // change took out (the first of the first page, or the very last one).
    function test_undoReadsTheListFromItsTop_data() {
        return [
            {tag: "favourite of the first entry", action: "addToFavorites", row: 0, loadAll: false},
            {tag: "delete of the last entry", action: "deletePaper", row: 46, loadAll: true},
        ]
    }
    function test_undoReadsTheListFromItsTop(data) {
        const papers = []
        for (let i = 0; i < 47; ++i) papers.push({id: "u" + String(i).padStart(2, "0"), title: "Read " + i, isRead: 1})
        TestBridge.insertPapers(papers)
        const root = openScreen(30)
        const state = root.page.viewState
        if (data.loadAll) {
            root.page.paperList.positionViewAtEnd()
            tryCompare(state.readPapers, "count", 47)
            tryCompare(state, "isLoading", false)
        }
        const stored = TestBridge.query("SELECT id FROM papers WHERE isRead = ? ORDER BY tier, rowid", [1]).map(r => r.id)
        const loaded = state.readPapers.count
        const target = state.readPapers.get(data.row).id
        compare(target, stored[data.row])

        longPress(root, data.row)
        mouseClick(deepFind(root.overlays.actionSheet, "sheetAction_" + data.action))
        tryCompare(PaperActions, "sheetOpen", false)
        tryVerify(() => ids(state.readPapers).indexOf(target) < 0)
        tryCompare(state, "isLoading", false)

        UndoJournal.undo()
        tryCompare(UndoJournal, "undoing", false)
        tryCompare(state.readPapers, "count", loaded)
        tryCompare(state, "isLoading", false)
        compare(ids(state.readPapers), stored.slice(0, loaded))
        verify(!deepFind(root.page, "emptyLabel").visible)
    }
}
