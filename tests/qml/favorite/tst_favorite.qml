import QtQuick
import QtTest
import Quillmere

// The favourites screen on a real database: which papers it lists, the swipe that
// moves a favourite to the read bin, the two-row sheet and the entry sizes.
TestCase {
    id: testCase
    name: "FavoriteView"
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
            FavoriteView { id: page; anchors.fill: parent }
            PaperOverlays { id: overlays }
        }
    }
    Component {
        id: readBinComponent
        Item {
            anchors.fill: parent
            property alias page: page
            ReadBinView { id: page; anchors.fill: parent }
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

    function openScreen(count) {
        const root = createTemporaryObject(screenComponent, testCase)
        verify(root)
        tryCompare(root.page.viewState.favoritePapers, "count", count)
        waitForRendering(root.page)
        return root
    }
    function ids(model) {
        const out = []
        for (let i = 0; i < model.count; ++i) out.push(model.get(i).id)
        return out
    }
    function stateOf(id) { return TestBridge.query("SELECT tier, isRead FROM papers WHERE id = ?", [id])[0] }

    function test_emptyScreen() {
        const root = openScreen(0)
        compare(root.page.title, "Favorites")
        // Said once the first page has answered, not before.
        tryVerify(() => deepFind(root.page, "emptyLabel").visible)
        compare(deepFind(root.page, "emptyLabel").text, "No favorite papers found")
    }

    function test_listsOnlyFavorites() {
        TestBridge.insertPapers([
            { id: "f1", title: "Favourite", tier: "TF", isRead: 2 },
            { id: "r1", title: "Read, tier TF", tier: "TF", isRead: 1 },
            { id: "u1", title: "Unread", tier: "T5", isRead: 0 },
            { id: "w1", title: "State 2 without TF", tier: "T5", isRead: 2 },
        ])
        const root = openScreen(1)
        compare(ids(root.page.viewState.favoritePapers), ["f1"])
        verify(!deepFind(root.page, "emptyLabel").visible)
    }

    function test_swipeMovesToTheReadBin() {
        TestBridge.insertPapers([
            { id: "f1", title: "First", tier: "TF", isRead: 2 },
            { id: "f2", title: "Second", tier: "TF", isRead: 2 },
        ])
        const root = openScreen(2)
        const list = root.page.paperList
        const i = ids(root.page.viewState.favoritePapers).indexOf("f1")
        const e = list.itemAtIndex(i)
        mouseDrag(e, e.width - 20, e.height / 2, -(e.width - 40), 0)
        tryCompare(root.page.viewState.favoritePapers, "count", 1)
        compare(ids(root.page.viewState.favoritePapers), ["f2"])
        tryVerify(() => stateOf("f1").isRead === 1)
        compare(stateOf("f1").tier, "TF")
        // Listed in the read bin when it is opened next.
        const bin = createTemporaryObject(readBinComponent, testCase)
        tryCompare(bin.page.viewState.readPapers, "count", 1)
        compare(bin.page.viewState.readPapers.get(0).id, "f1")
        // Not in any unread list.
        compare(TestBridge.query("SELECT COUNT(*) AS n FROM papers WHERE isRead = 0")[0].n, 0)
    }

    // A swipe far down the list: the reload after it keeps the place in the list.
    function test_swipeKeepsThePosition() {
        const papers = []
        for (let i = 0; i < 60; ++i)
            papers.push({ id: "f" + String(i).padStart(2, "0"), title: "Favourite " + i, tier: "TF", isRead: 2 })
        TestBridge.insertPapers(papers)
        // A page first; the rest when the list is scrolled to its end, in stored order.
        const root = openScreen(50)
        const list = root.page.paperList
        list.positionViewAtEnd()
        tryCompare(root.page.viewState.favoritePapers, "count", 60)
        compare(ids(root.page.viewState.favoritePapers), papers.map(p => p.id))
        list.positionViewAtIndex(40, ListView.Beginning)
        waitForRendering(root.page)
        const y = list.contentY
        verify(y > 0)
        const e = list.itemAtIndex(42)
        verify(e)
        const swiped = root.page.viewState.favoritePapers.get(42).id
        mouseDrag(e, e.width - 20, e.height / 2, -(e.width - 40), 0)
        tryVerify(() => stateOf(swiped).isRead === 1)
        tryCompare(root.page.viewState.favoritePapers, "count", 59)
        wait(200)
        waitForRendering(root.page)
        verify(ids(root.page.viewState.favoritePapers).indexOf(swiped) === -1)
        compare(list.contentY, y)
    }

    function test_swipeRightDoesNothing() {
        TestBridge.insertPapers([{ id: "f1", title: "First", tier: "TF", isRead: 2 }])
        const root = openScreen(1)
        const e = root.page.paperList.itemAtIndex(0)
        mouseDrag(e, 20, e.height / 2, e.width - 40, 0)
        wait(100)
        compare(root.page.viewState.favoritePapers.count, 1)
        compare(stateOf("f1").isRead, 2)
    }

    function test_failedSwipeBringsThePaperBack() {
        TestBridge.insertPapers([{ id: "f1", title: "First", tier: "TF", isRead: 2 }])
        const root = openScreen(1)
        TestBridge.exec("CREATE TRIGGER no_read BEFORE UPDATE ON papers BEGIN SELECT RAISE(ABORT, 'refused'); END")
        const e = root.page.paperList.itemAtIndex(0)
        mouseDrag(e, e.width - 20, e.height / 2, -(e.width - 40), 0)
        tryCompare(Notifier, "lastMessage", "Failed to mark paper as read")
        // The reload shows the truth: still a favourite.
        tryCompare(root.page.viewState.favoritePapers, "count", 1)
        TestBridge.exec("DROP TRIGGER no_read")
        compare(stateOf("f1").isRead, 2)
    }

    function test_sheetHasTwoRows() {
        TestBridge.insertPapers([{ id: "f1", title: "Growth and Trade", link: "https://example.org/g", tier: "TF", isRead: 2 }])
        const root = openScreen(1)
        const e = root.page.paperList.itemAtIndex(0)
        mousePress(e, e.width / 2, e.height / 2)
        tryCompare(PaperActions, "sheetOpen", true, 3000)
        mouseRelease(e, e.width / 2, e.height / 2)
        compare(PaperActions.sheetActions.map(a => a.label), ["Copy Title", "Copy Title and Link"])
        const sheet = root.overlays.actionSheet
        tryCompare(sheet, "opened", true)
        mouseClick(deepFind(sheet, "sheetAction_copyTitleAndLink"))
        tryCompare(PaperActions, "sheetOpen", false)
        compare(TestBridge.clipboardText(), "Growth and Trade\nhttps://example.org/g")
    }

    function test_clickOpensTheLink() {
        TestBridge.insertPapers([{ id: "f1", link: "https://example.org/f1", tier: "TF", isRead: 2 }])
        const root = openScreen(1)
        mouseClick(root.page.paperList.itemAtIndex(0))
        tryVerify(() => TestBridge.openedUrls().length === 1)
        compare(TestBridge.openedUrls(), ["https://example.org/f1"])
    }

    function test_entrySizes_data() {
        return [
            { tag: "normal", big: false, title: 13, other: 12 },
            { tag: "big font", big: true, title: 18, other: 16 },
        ]
    }
    function test_entrySizes(data) {
        AppState.setBigFont(data.big)
        TestBridge.insertPapers([{ id: "f1", journal: "AER Forthcoming", date: "March 2024", tier: "TF", isRead: 2 }])
        const root = openScreen(1)
        const e = root.page.paperList.itemAtIndex(0)
        compare(deepFind(e, "entryTitle").font.pixelSize, data.title)
        compare(deepFind(e, "entryJournal").font.pixelSize, data.other)
        compare(deepFind(e, "entryDate").font.pixelSize, data.other)
        compare(deepFind(e, "entryAuthor").font.pixelSize, data.other)
        compare(deepFind(e, "entryDate").text, "March 2024")
        compare(deepFind(e, "entryJournal").maximumLineCount, 3)
    }
}
