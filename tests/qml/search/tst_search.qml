import QtQuick
import QtTest
import Quillmere

// The search screen on a real database: the query language, "Unread Only", the
// journal order, when a search runs, the entries and their actions.
TestCase {
    id: testCase
    name: "SearchView"
    when: windowShown
    visible: true // the screen under test takes real mouse and key input
    width: 700
    height: 900

    Component {
        id: screenComponent
        Item {
            anchors.fill: parent
            property alias page: page
            property alias overlays: overlays
            SearchView { id: page; anchors.fill: parent }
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

    // g1..g3 are about growth, t1 about trade; s1 is by Smith in the AER feed.
    readonly property var fixture: [
        { id: "g1", title: "Economic Growth and Institutions", author: "Ann Lee", journal: "JPE Just Accepted", isRead: 0 },
        { id: "g2", title: "GROWTH Accounting", author: "Bo Park", journal: "JUE in Press", isRead: 1 },
        { id: "g3", title: "Slow growth", author: "Cy Dunn", journal: "JoE in Press", isRead: 2, tier: "TF" },
        { id: "t1", title: "Trade Wars", author: "Di Ray", journal: "AER Forthcoming", isRead: 0 },
        { id: "s1", title: "Monetary Policy", author: "Jane Smith", journal: "AER Forthcoming", isRead: 0 },
        { id: "x1", title: "Labor Markets", author: "Ed Wu", journal: "QJE Advance", isRead: 1 },
    ]

    function init() {
        TestBridge.clearPapers()
        TestBridge.clearOpener()
        PaperActions.dismissSheet()
    }

    function openScreen(papers) {
        TestBridge.insertPapers(papers || fixture)
        const root = createTemporaryObject(screenComponent, testCase)
        verify(root)
        tryVerify(() => !root.page.viewState.isLoading && root.page.viewState.paperCount === (papers || fixture).length)
        waitForRendering(root.page)
        return root
    }
    function field(root) { return deepFind(root.page, "searchField") }
    // Results are read from the store: wait for the search's first page.
    function waitSearch(root) {
        tryVerify(() => !root.page.viewState.searching, 5000)
    }
    function search(root, text) {
        field(root).text = text
        mouseClick(deepFind(root.page, "searchButton"))
        waitSearch(root)
    }
    function resultIds(root) {
        const m = root.page.viewState.results
        const out = []
        for (let i = 0; i < m.count; ++i) out.push(m.get(i).id)
        return out
    }
    function resultJournals(root) {
        const m = root.page.viewState.results
        const out = []
        for (let i = 0; i < m.count; ++i) out.push(m.get(i).journal)
        return out
    }

    function test_layout() {
        const root = openScreen()
        compare(root.page.title, "Search")
        compare(root.page.titleSize, 16)
        compare(field(root).placeholderText, "titles/authors/journals")
        compare(deepFind(root.page, "searchButton").text, "Search")
        // Drawn as written, not in the style's capitals ("SEARCH").
        compare(deepFind(root.page, "searchButton").font.capitalization, Font.MixedCase)
        const exportButton = deepFind(root.page, "exportButton")
        verify(exportButton)
        compare(exportButton.text, "Export")
        compare(exportButton.font.capitalization, Font.MixedCase)
        verify(deepFind(root.page, "searchButton").enabled)
        compare(deepFind(root.page, "unreadSwitch").checked, false)
        // The load does not search: the result area is empty.
        compare(root.page.viewState.results.count, 0)
        verify(!deepFind(root.page, "spinner").visible)
    }

    function test_queries_data() {
        return [
            { tag: "empty query", query: "", ids: ["t1", "s1", "g1", "g2", "g3", "x1"] },
            { tag: "growth or trade", query: "growth || trade", ids: ["t1", "g1", "g2", "g3"] },
            { tag: "and across fields", query: "smith & aer", ids: ["s1"] },
            { tag: "blanks around", query: "  Growth  ", ids: ["g1", "g2", "g3"] },
            { tag: "trailing or", query: "growth ||", ids: ["t1", "s1", "g1", "g2", "g3", "x1"] },
            { tag: "R&D", query: "R&D", ids: ["t1", "g1", "g3", "x1"] },
            { tag: "double ampersand", query: "smith && aer", ids: ["s1"] },
            { tag: "space inside a term", query: "labor markets", ids: ["x1"] },
            { tag: "no match", query: "auction", ids: [] },
        ]
    }
    function test_queries(data) {
        const root = openScreen()
        search(root, data.query)
        const ids = resultIds(root)
        // The order within one journal is not defined: compare journal by journal.
        compare(ids.slice().sort(), data.ids.slice().sort())
        const journals = resultJournals(root)
        compare(journals, journals.slice().sort())
    }

    // Results come a page at a time: scrolling to the end of the list reads the next
    // pages, in journal order, until every result is listed.
    function test_resultsPageIn() {
        const papers = []
        for (let i = 0; i < 150; ++i)
            papers.push({ id: "p" + (1000 + i), title: "Paged growth " + i, author: "A",
                          journal: i % 2 ? "JPE Just Accepted" : "AER Forthcoming", isRead: 0 })
        const root = openScreen(papers)
        verify(!deepFind(root.page, "indexingNote").visible)
        search(root, "growth")
        const list = root.page.resultList
        verify(list.count < 150)
        tryVerify(() => { list.positionViewAtEnd(); return list.count === 150 }, 10000)
        const journals = resultJournals(root)
        compare(journals.filter(j => j === "AER Forthcoming").length, 75)
        compare(journals, journals.slice().sort())
    }

    function test_journalOrderByCharacterCode() {
        const root = openScreen()
        search(root, "")
        // Capitals before small letters: "JUE in Press" before "JoE in Press".
        compare(resultJournals(root), ["AER Forthcoming", "AER Forthcoming", "JPE Just Accepted",
                                       "JUE in Press", "JoE in Press", "QJE Advance"])
    }

    function test_unreadOnly() {
        const root = openScreen()
        search(root, "growth")
        compare(resultIds(root).sort(), ["g1", "g2", "g3"])
        // Typed but never submitted: the switch searches with it at once.
        field(root).text = "growth || labor"
        mouseClick(deepFind(root.page, "unreadSwitch"))
        compare(root.page.viewState.unreadOnly, true)
        waitSearch(root)
        // The read paper (1) goes, the favourite (2) and the unread one stay.
        compare(resultIds(root).sort(), ["g1", "g3"])
        mouseClick(deepFind(root.page, "unreadSwitch"))
        waitSearch(root)
        compare(resultIds(root).sort(), ["g1", "g2", "g3", "x1"])
    }

    function test_onlyTheButtonAndTheSwitchSearch() {
        const root = openScreen()
        search(root, "trade")
        compare(resultIds(root), ["t1"])
        const f = field(root)
        f.forceActiveFocus()
        f.selectAll()
        keyClick(Qt.Key_Backspace)
        for (const c of "growth")
            keyClick(c)
        compare(root.page.viewState.searchText, "growth")
        compare(resultIds(root), ["t1"])
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        wait(50)
        verify(!root.page.viewState.searching)
        compare(resultIds(root), ["t1"])
        mouseClick(deepFind(root.page, "searchButton"))
        waitSearch(root)
        compare(resultIds(root).sort(), ["g1", "g2", "g3"])
    }

    // The button searches from the keyboard every time: Tab from the field, then
    // Space, Return or Enter, also once results are listed (whose Space shows an
    // abstract when the list has the focus).
    function test_searchButtonAnswersTheKeyboardEveryTime_data() {
        return [
            { tag: "space", key: Qt.Key_Space },
            { tag: "return", key: Qt.Key_Return },
            { tag: "enter", key: Qt.Key_Enter },
        ]
    }
    function test_searchButtonAnswersTheKeyboardEveryTime(data) {
        const root = openScreen()
        const f = field(root)
        const button = deepFind(root.page, "searchButton")
        const triage = deepFind(root.page, "paperTriage")
        verify(triage)
        const queries = [["trade", ["t1"]], ["growth", ["g1", "g2", "g3"]], ["labor", ["x1"]], ["smith", ["s1"]]]
        for (const [query, ids] of queries) {
            f.forceActiveFocus()
            f.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const c of query)
                keyClick(c)
            keyClick(Qt.Key_Tab)
            verify(button.activeFocus)
            keyClick(data.key)
            waitSearch(root)
            compare(resultIds(root).sort(), ids, query)
            verify(button.activeFocus)
            compare(triage.expandedId, "")
        }
    }

    // The export writes what the screen shows: the query and switch of the last
    // search, not the text typed since; before a search there is nothing to export.
    function test_exportFollowsTheShownResults() {
        const root = openScreen()
        const exportButton = deepFind(root.page, "exportButton")
        verify(!exportButton.enabled)
        search(root, "growth")
        verify(exportButton.enabled)
        compare(exportButton.searchText, "growth")
        compare(exportButton.unreadOnly, false)
        field(root).text = "trade"
        compare(exportButton.searchText, "growth")
        mouseClick(deepFind(root.page, "unreadSwitch"))
        waitSearch(root)
        compare(exportButton.searchText, "trade")
        compare(exportButton.unreadOnly, true)
    }

    function test_entryShowsStoredDate() {
        const root = openScreen([{ id: "a", title: "Growth", author: "Jane Smith", journal: "AER Forthcoming",
                                   date: "05 Mar 2024", link: "https://example.org/a" }])
        search(root, "")
        const list = root.page.resultList
        tryCompare(list, "count", 1)
        const entry = list.itemAtIndex(0)
        compare(deepFind(entry, "entryJournal").text, "AER Forthcoming")
        compare(deepFind(entry, "entryDate").text, "05 Mar 2024")
        compare(deepFind(entry, "entryTitle").text, "Growth")
        compare(deepFind(entry, "entryAuthor").text, "Jane Smith")
        compare(deepFind(entry, "entryTitle").font.pixelSize, 16)
        compare(deepFind(entry, "entryJournal").font.pixelSize, 13)
        verify(deepFind(entry, "entryAuthor").visible)
        mouseClick(entry)
        tryVerify(() => TestBridge.openedUrls().length === 1)
        compare(TestBridge.openedUrls(), ["https://example.org/a"])
    }

    function test_favoriteKeepsTheResult() {
        const root = openScreen()
        search(root, "trade")
        const entry = root.page.resultList.itemAtIndex(0)
        mousePress(entry, entry.width / 2, entry.height / 2)
        tryCompare(PaperActions, "sheetOpen", true, 3000)
        mouseRelease(entry, entry.width / 2, entry.height / 2)
        compare(PaperActions.sheetActions.map(a => a.label), ["Copy Title", "Copy Title and Link", "Add to Favorites"])
        const sheet = root.overlays.actionSheet
        tryCompare(sheet, "opened", true)
        mouseClick(deepFind(sheet, "sheetAction_addToFavorites"))
        tryCompare(PaperActions, "sheetOpen", false)
        const row = TestBridge.query("SELECT tier, isRead FROM papers WHERE id = 't1'")[0]
        compare(row.tier, "TF")
        compare(row.isRead, 2)
        // Nothing is refreshed: the result stays.
        wait(100)
        verify(!root.page.viewState.searching)
        compare(resultIds(root), ["t1"])
    }
}
