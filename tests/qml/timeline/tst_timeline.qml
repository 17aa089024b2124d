import QtQuick
import QtTest
import Quillmere

// The timeline on a real database: days newest first, ten at a time as the list
// nears its end, the dots, the swipe, the undated group, the sheet and the link.
TestCase {
    id: testCase
    name: "TimelineView"
    when: windowShown
    visible: true // the screen under test takes real mouse input
    width: 500
    height: 600

    Component {
        id: screenComponent
        Item {
            anchors.fill: parent
            property alias page: page
            property alias overlays: overlays
            TimelineView { id: page; anchors.fill: parent }
            PaperOverlays { id: overlays }
        }
    }

    Component { id: spyComponent; SignalSpy {} }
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
        if (obj.contentItem && obj.contentItem !== obj) return deepFind(obj.contentItem, name)
        return null
    }

    function init() {
        UndoJournal.clear()
        TestBridge.clearPapers()
        TestBridge.clearOpener()
        PaperActions.dismissSheet()
    }

    function openScreen() {
        const root = createTemporaryObject(screenComponent, testCase)
        verify(root)
        tryCompare(root.page.viewState, "isLoading", false)
        waitForRendering(root.page)
        return root
    }
    // The headers of the days shown, top to bottom, as drawn.
    function headers(root) {
        const list = root.page.dayList
        const model = root.page.viewState.entries
        const out = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const header = deepFind(list.itemAtIndex(i), "dayHeader")
            if (header.visible)
                out.push(header.text)
        }
        list.positionViewAtBeginning()
        return out
    }
    // The titles of one day's entries, top to bottom, as drawn.
    function entryTitles(root, dayKey) {
        const list = root.page.dayList
        const out = []
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain)
            const row = list.itemAtIndex(i)
            if (row.dayKey === dayKey)
                out.push(deepFind(row, "titleLabel").text)
        }
        list.positionViewAtBeginning()
        return out
    }
    function shownDays(root) { return root.page.viewState.shownDayCount }
    function isReadOf(id) { return TestBridge.query("SELECT isRead FROM papers WHERE id = ?", [id])[0].isRead }
    function swipeLeft(item) { mouseDrag(item, item.width - 20, item.height / 2, -(item.width - 40), 0) }

    function test_daysNewestFirst() {
        TestBridge.insertPapers([
            { id: "a", title: "Morning", fdate: "2024-03-05T09:00:00.000" },
            { id: "b", title: "Evening", fdate: "2024-03-05T18:30:00.000" },
            { id: "c", title: "Next day", fdate: "2024-03-06T08:00:00.000" },
            { id: "d", title: "Older", fdate: "2023-12-31T23:59:59.000" },
        ])
        TestBridge.exec("UPDATE papers SET tier = 'T5' WHERE id = 'b'")
        TestBridge.exec("UPDATE papers SET tier = 'SS' WHERE id = 'a'")
        const root = openScreen()
        compare(root.page.title, "Timeline")
        compare(root.page.titleSize, 16)
        compare(headers(root), ["03-06", "03-05", "12-31"])
        // Within a day the store's order is kept: newest first.
        compare(entryTitles(root, "2024-03-05"), ["Evening", "Morning"])
        compare(entryTitles(root, "2024-03-06"), ["Next day"])
        const header = deepFind(root.page.dayList, "dayHeader")
        compare(header.font.pixelSize, 14)
        verify(header.font.bold)
    }

    // The entries take the reader's font (looked up once for the whole list) and follow
    // a change of it while the screen is open.
    function test_entriesFollowTheReadersFont() {
        TestBridge.insertPapers([
            { id: "a", title: "Morning", fdate: "2024-03-05T09:00:00.000" },
            { id: "b", title: "Evening", fdate: "2024-03-05T18:30:00.000" },
        ])
        AppState.setFontFamily("Lato")
        const root = openScreen()
        const titles = () => [0, 1].map(i => deepFind(root.page.dayList.itemAtIndex(i), "titleLabel").font.family)
        const lato = FontProvider.family("Lato"), merriweather = FontProvider.family("Merriweather")
        verify(lato !== merriweather)
        compare(titles(), [lato, lato])
        AppState.setFontFamily("Merriweather")
        tryCompare(root.page, "fontFace", merriweather)
        compare(titles(), [merriweather, merriweather])
        AppState.setFontFamily("Roboto")
    }

    function test_undatedPapersComeLast() {
        TestBridge.insertPapers([
            { id: "u1", title: "No date 1", fdate: null, date: "March 2024" },
            { id: "d1", title: "Dated", fdate: "2024-03-05T00:00:00.000" },
            { id: "u2", title: "No date 2", fdate: null, date: "2024" },
        ])
        const root = openScreen()
        compare(headers(root), ["03-05", "Undated"])
        compare(entryTitles(root, ""), ["No date 1", "No date 2"])
    }

    function test_tenDaysAtATime() {
        const papers = []
        for (let d = 1; d <= 25; ++d)
            for (let k = 0; k < 4; ++k)
                papers.push({ id: d + "-" + k, title: "Paper " + d + "-" + k,
                              fdate: "2024-01-" + String(d).padStart(2, "0") + "T10:00:00.000" })
        TestBridge.insertPapers(papers)
        const root = openScreen()
        const list = root.page.dayList
        verify(list.contentHeight > list.height + 200)
        compare(root.page.viewState.displayedGroupCount, 10)
        compare(shownDays(root), 10)
        compare(list.count, 40)
        compare(deepFind(list.itemAtIndex(0), "dayHeader").text, "01-25")
        list.positionViewAtEnd()
        tryCompare(root.page.viewState, "shownDayCount", 20)
        compare(root.page.viewState.displayedGroupCount, 20)
        list.positionViewAtEnd()
        tryCompare(root.page.viewState, "shownDayCount", 25)
        compare(root.page.viewState.displayedGroupCount, 30)
        list.positionViewAtEnd()
        wait(50)
        compare(shownDays(root), 25)
        compare(list.count, 100)
        compare(root.page.viewState.displayedGroupCount, 30)
        list.positionViewAtIndex(96, ListView.End)
        compare(deepFind(list.itemAtIndex(96), "dayHeader").text, "01-01")
        verify(deepFind(list.itemAtIndex(96), "dayHeader").visible)
        verify(!deepFind(list.itemAtIndex(97), "dayHeader").visible)
    }

    function test_shortListShowsTheNextDays() {
        // Ten short days fill less than the view: the rest come in without a scroll.
        const papers = []
        for (let d = 1; d <= 12; ++d)
            papers.push({ id: "s" + d, title: "Short " + d, fdate: "2024-02-" + String(d).padStart(2, "0") + "T10:00:00.000" })
        TestBridge.insertPapers(papers)
        const root = openScreen()
        tryCompare(root.page.viewState, "shownDayCount", 12)
    }

    function test_swipeOnlyPaperOfADay() {
        TestBridge.insertPapers([
            { id: "x", title: "Alone", fdate: "2024-03-06T08:00:00.000" },
            { id: "y", title: "Stays", fdate: "2024-03-05T08:00:00.000" },
            { id: "z", title: "Stays too", fdate: "2024-03-05T09:00:00.000" },
        ])
        const root = openScreen()
        compare(headers(root), ["03-06", "03-05"])
        swipeLeft(deepFind(root.page.dayList, "entry_x"))
        tryCompare(root.page.viewState, "shownDayCount", 1)
        compare(headers(root), ["03-05"])
        compare(isReadOf("x"), 1)
        compare(Notifier.lastMessage, "Marked as Read")
        // A paper of a day with others leaves only its entry.
        swipeLeft(deepFind(root.page.dayList, "entry_y"))
        tryVerify(() => entryTitles(root, "2024-03-05").length === 1)
        compare(entryTitles(root, "2024-03-05"), ["Stays too"])
        compare(isReadOf("y"), 1)
        compare(isReadOf("z"), 0)
    }

    function test_swipeRightDoesNothing() {
        TestBridge.insertPapers([{ id: "x", title: "Alone", fdate: "2024-03-06T08:00:00.000" }])
        const root = openScreen()
        const e = deepFind(root.page.dayList, "entry_x")
        mouseDrag(e, 20, e.height / 2, e.width - 40, 0)
        wait(100)
        compare(shownDays(root), 1)
        compare(isReadOf("x"), 0)
    }

    function test_failedSwipeKeepsThePaper() {
        TestBridge.insertPapers([{ id: "x", title: "Alone", fdate: "2024-03-06T08:00:00.000" }])
        const root = openScreen()
        TestBridge.exec("ALTER TABLE papers RENAME TO papers_away")
        swipeLeft(deepFind(root.page.dayList, "entry_x"))
        tryCompare(Notifier, "lastMessage", "Failed to mark paper as read")
        TestBridge.exec("ALTER TABLE papers_away RENAME TO papers")
        compare(shownDays(root), 1)
        compare(entryTitles(root, "2024-03-06"), ["Alone"])
        tryCompare(deepFind(root.page.dayList, "entry_x").swipe, "position", 0)
        compare(isReadOf("x"), 0)
    }

    function test_dotColourFollowsTheJournal() {
        TestBridge.insertPapers([
            { id: "a1", journal: "AER Forthcoming", fdate: "2024-03-06T08:00:00.000" },
            { id: "a2", journal: "AER Forthcoming", fdate: "2024-03-01T08:00:00.000" },
            { id: "q1", journal: "QJE Advance", fdate: "2024-03-01T09:00:00.000" },
        ])
        const root = openScreen()
        const dot = id => deepFind(deepFind(root.page.dayList, "entry_" + id), "journalDot")
        compare(String(dot("a1").color), String(dot("a2").color))
        // Fixed values of the hash: "AER Forthcoming" -> 14 (amber), "QJE Advance" -> 15.
        compare(String(dot("a1").color), "#ffc107")
        compare(String(dot("q1").color), "#03acfa")
        compare(dot("a1").width, 4)
        compare(String(JournalColors.dotColor("QJE Advance")), "#03acfa")
    }

    function test_emptyTimeline() {
        const root = openScreen()
        compare(root.page.dayList.count, 0)
        verify(!deepFind(root.page, "spinner").visible)
    }

    function test_clickOpensTheLink() {
        TestBridge.insertPapers([{ id: "x", title: "Alone", link: "https://example.org/x", fdate: "2024-03-06T08:00:00.000" }])
        const root = openScreen()
        mouseClick(deepFind(root.page.dayList, "entry_x"))
        tryVerify(() => TestBridge.openedUrls().length === 1)
        compare(TestBridge.openedUrls(), ["https://example.org/x"])
    }

    function test_longPressSheetInItsOwnOrder() {
        TestBridge.insertPapers([
            { id: "x", title: "First", fdate: "2024-03-06T08:00:00.000" },
            { id: "y", title: "Second", fdate: "2024-03-05T08:00:00.000" },
        ])
        const root = openScreen()
        const e = deepFind(root.page.dayList, "entry_x")
        mousePress(e, e.width / 2, e.height / 2)
        tryCompare(PaperActions, "sheetOpen", true, 3000)
        mouseRelease(e, e.width / 2, e.height / 2)
        compare(PaperActions.sheetActions.map(a => a.label), ["Add to Favorites", "Copy Title", "Copy Title and Link"])
        compare(PaperActions.paper.id, "x")
        const sheet = root.overlays.actionSheet
        tryCompare(sheet, "opened", true)
        mouseClick(deepFind(sheet, "sheetAction_addToFavorites"))
        // Reloaded without the spinner: the favourite is gone with its day.
        tryCompare(root.page.viewState, "shownDayCount", 1)
        verify(!root.page.viewState.isLoading)
        compare(headers(root), ["03-05"])
        const row = TestBridge.query("SELECT tier, isRead FROM papers WHERE id = 'x'")[0]
        compare(row.tier, "TF")
        compare(row.isRead, 2)
    }

    function test_keyboard() {
        TestBridge.insertPapers([{ id: "x", title: "Alone", link: "https://example.org/x", fdate: "2024-03-06T08:00:00.000" }])
        const root = openScreen()
        const e = deepFind(root.page.dayList, "entry_x")
        e.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(() => TestBridge.openedUrls().length === 1)
        keyClick(Qt.Key_Delete)
        tryCompare(root.page.viewState, "shownDayCount", 0)
        compare(isReadOf("x"), 1)
    }

    // A hundred thousand papers of one day: they are read a page at a time as the list
    // is scrolled, entries are made as they scroll into view, and the day has one
    // header across its pages.
    function test_oneDayOfManyPapersIsVirtualised() {
        TestBridge.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                        + "INSERT INTO papers(id, journal, title, author, date, abstract, isRead, link, tier, fdate) "
                        + "SELECT 'p' || i, 'AER Forthcoming', 'Paper ' || i, 'A', '01 Jan 2024', '', 0, '', 'T5', "
                        + "'2024-01-01T00:00:00.000' FROM n")
        const root = createTemporaryObject(screenComponent, testCase)
        tryCompare(root.page.viewState, "isLoading", false, 60000)
        const list = root.page.dayList
        const firstPage = list.count
        verify(firstPage > 0 && firstPage < 1000, "first page: " + firstPage)
        compare(shownDays(root), 1)
        verify(root.page.viewState.hasMore)
        waitForRendering(root.page)
        let made = 0
        for (let i = 0; i < firstPage; ++i)
            if (list.itemAtIndex(i)) ++made
        verify(made > 0 && made < 100, "entries made: " + made)
        for (let k = 0; k < 3; ++k) {
            const before = list.count
            list.positionViewAtEnd()
            tryVerify(() => list.count > before)
        }
        verify(list.count < 2000, "loaded: " + list.count)
        list.positionViewAtIndex(firstPage, ListView.Contain)
        verify(!deepFind(list.itemAtIndex(firstPage), "dayHeader").visible)
        compare(root.page.viewState.entries.get(firstPage).id, "p" + (firstPage + 1))
        list.positionViewAtBeginning()
        tryVerify(() => list.itemAtIndex(0) !== null)
        verify(deepFind(list.itemAtIndex(0), "dayHeader").visible)
    }

    // Keyboard triage through five papers: r marks the current one read and steps on,
    // f makes it a favourite, Ctrl+Z brings each back in its place; Space shows the
    // abstract, which the rows do not carry until then.
    function test_keyboardTriageThroughFivePapers() {
        const papers = []
        for (let i = 0; i < 5; ++i)
            papers.push({ id: "k" + i, title: "Paper " + i, link: "https://example.org/k" + i,
                          abstract: "Abstract of paper " + i, fdate: "2024-03-" + (20 - i) + "T08:00:00.000" })
        TestBridge.insertPapers(papers)
        const start = JSON.stringify(TestBridge.query("SELECT rowid, * FROM papers ORDER BY rowid"))
        const root = openScreen()
        const list = root.page.dayList
        list.forceActiveFocus()
        const currentId = () => { list.forceLayout(); return root.page.viewState.entries.get(list.currentIndex).id }
        compare(currentId(), "k0")
        verify(deepFind(list.itemAtIndex(0), "currentMark").visible)

        keyClick(Qt.Key_R)                           // k0 read, k1 current
        tryCompare(list, "count", 4)
        compare(isReadOf("k0"), 1)
        compare(currentId(), "k1")
        keyClick(Qt.Key_J)
        compare(currentId(), "k2")
        keyClick(Qt.Key_K)
        keyClick(Qt.Key_J)
        keyClick(Qt.Key_F)                           // k2 a favourite: it leaves the timeline
        tryCompare(list, "count", 3)
        compare(TestBridge.query("SELECT tier, isRead FROM papers WHERE id = 'k2'")[0], {tier: "TF", isRead: 2})

        keyClick(Qt.Key_Space)                       // the abstract of the current paper
        const current = list.itemAtIndex(list.currentIndex)
        const abstractText = deepFind(current, "entryAbstract")
        tryCompare(abstractText, "visible", true)
        compare(abstractText.text, "Abstract of paper " + currentId().substring(1))
        keyClick(Qt.Key_Space)
        tryCompare(abstractText, "visible", false)

        keyClick(Qt.Key_Z, Qt.ControlModifier)       // the favourite back in its place
        tryCompare(list, "count", 4)
        compare(root.page.viewState.entries.get(1).id, "k2")
        keyClick(Qt.Key_Z, Qt.ControlModifier)       // k0 unread again, first
        tryCompare(list, "count", 5)
        compare(root.page.viewState.entries.get(0).id, "k0")
        compare(JSON.stringify(TestBridge.query("SELECT rowid, * FROM papers ORDER BY rowid")), start)
        compare(headers(root), ["03-20", "03-19", "03-18", "03-17", "03-16"])
    }

    // A paper that matches a watch word, in its title or only in its abstract (which
    // the timeline does not read), gets the star, the band and its words in bold.
    function test_watchWordMarks() {
        TestBridge.insertPapers([
            { id: "w1", title: "Trade & growth <b>", fdate: "2024-03-06T08:00:00.000" },
            { id: "w2", title: "Plain title", abstract: "About trade.", fdate: "2024-03-05T08:00:00.000" },
            { id: "w3", title: "Nothing here", fdate: "2024-03-04T08:00:00.000" },
        ])
        const root = openScreen()
        WatchWords.addWord("trade")
        const band = id => deepFind(deepFind(root.page.dayList, "entry_" + id), "watchBand")
        const title = id => deepFind(deepFind(root.page.dayList, "entry_" + id), "titleLabel")
        tryVerify(() => band("w1").visible && band("w2").visible, 5000)
        verify(!band("w3").visible)
        compare(title("w1").textFormat, Text.StyledText)
        compare(title("w1").text, "<b><u>Trade</u></b> &amp; growth &lt;b&gt;")
        // Watched papers carry their own mark, an eye, not Favorite's star.
        const eye = id => deepFind(deepFind(root.page.dayList, "entry_" + id), "watchIcon")
        verify(eye("w1") && eye("w1").visible)
        compare(eye("w1").name, "eye")
        verify(eye("w1").width > 0 && eye("w1").height > 0)
        // A paper that is not watched has no eye at all (it is made only when needed).
        compare(eye("w3"), null)
        verify(deepFind(root.page.dayList, "entry_w1").Accessible.name.startsWith("Watched, Trade & growth <b>"))
        compare(title("w3").textFormat, Text.PlainText)
        compare(title("w3").text, "Nothing here")
        WatchWords.removeWord(0)
        tryVerify(() => !band("w1").visible && !band("w2").visible, 5000)
        tryVerify(() => eye("w1") === null)
        compare(title("w1").text, "Trade & growth <b>")
    }

    // A reload (after "Add to Favorites") keeps the list where the user scrolled it.
    function test_reloadKeepsThePosition() {
        const papers = []
        for (let k = 0; k < 60; ++k)
            papers.push({ id: "k" + k, title: "Paper " + k, fdate: "2024-03-05T10:00:00.000" })
        TestBridge.insertPapers(papers)
        const root = openScreen()
        const list = root.page.dayList
        list.positionViewAtIndex(40, ListView.Beginning)
        const y = list.contentY
        verify(y > 0)
        const spy = createTemporaryObject(spyComponent, testCase, {target: root.page.viewState, signalName: "daysChanged"})
        root.page.viewState.fetchPapers()
        spy.wait(5000)
        waitForRendering(root.page)
        compare(list.contentY, y)
        compare(list.count, 60)
    }
}
