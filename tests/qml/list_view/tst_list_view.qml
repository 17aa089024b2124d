import QtQuick
import QtTest
import Quillmere

// The tier list on a real database: counts, order, entry styling, swipe, the two
// bulk actions with their dialogs, click, long press and keyboard.
Item {
    id: stage
    width: 700
    height: 900

    TestCase {
        id: testCase
        name: "ListViewPage"
        when: windowShown

        Component {
            id: screenComponent
            Item {
                anchors.fill: parent
                property alias page: page
                property alias overlays: overlays
                ListViewPage { id: page; anchors.fill: parent }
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
            for (const part of [obj.contentItem, obj.header, obj.footer]) {
                if (!part || part === obj) continue
                const found = deepFind(part, name)
                if (found) return found
            }
            return null
        }

        function init() {
            // A failed test may have left the table renamed.
            if (TestBridge.query("SELECT name FROM sqlite_master WHERE name = 'papers_away'").length > 0)
                TestBridge.exec("ALTER TABLE papers_away RENAME TO papers")
            TestBridge.clearPapers()
            TestBridge.clearOpener()
            TestBridge.setCanOpen(true)
            AppState.setHideMeta(false)
            AppState.setBigFont(false)
            AppState.setIsDatePriority(true)
            PaperActions.dismissSheet()
            Confirmation.answer(false)
        }

        function paper(id, tier, extra) {
            const p = {id: id, title: "Paper " + id, tier: tier, link: "https://example.org/" + id,
                       journal: "JPE Just Accepted", author: "Author " + id}
            for (const k in extra) p[k] = extra[k]
            return p
        }

        // Opens the screen and waits until the list and the counts are in.
        function openScreen(expectedCount) {
            const root = createTemporaryObject(screenComponent, stage)
            verify(root)
            tryCompare(root.page.pageState.papers, "count", expectedCount)
            tryVerify(() => root.page.pageState.tierItems[0].text.startsWith("All ("))
            waitForRendering(root.page)
            return root
        }
        // Read anew each time: tierItems is a list of copies, made again when the counts change.
        function itemText(root, index) { return root.page.pageState.tierItems[index].text }
        function entry(root, row) {
            const list = deepFind(root.page, "paperList")
            list.positionViewAtIndex(row, ListView.Contain)
            return list.itemAtIndex(row)
        }
        function unreadOf(id) { return TestBridge.query("SELECT isRead FROM papers WHERE id = ?", [id])[0].isRead }

        function test_countsExcludeFavouritesFromAll() {
            TestBridge.insertPapers([paper("1", "T5"), paper("2", "T5"), paper("3", "T5"),
                                     paper("4", "TF"), paper("5", "TF"), paper("6", "F3", {isRead: 1})])
            const root = openScreen(5) // "All" lists every unread paper, favourites' tier included
            tryVerify(() => itemText(root, 0) === "All (3)", 5000, "All (3)")
            compare(itemText(root, 1), "Top 5 (3)")
            compare(itemText(root, 3), "Review (0)")
            compare(itemText(root, 4), "Finance (0)")
            const labels = root.page.pageState.tierItems.map(i => i.label)
            compare(labels, ["All", "Top 5", "AEA", "Review", "Finance", "Accounting", "Selected"])
            compare(deepFind(root.page, "tierBox").displayText, "All (3)")
        }

        // The box always reads the tier the list shows, also after the counts change
        // under it (r, a swipe, a refresh); a screen reader hears that text and each
        // option's.
        function test_tierBoxFollowsTheShownTier_data() {
            return [{tag: "key r", how: "key"}, {tag: "swipe", how: "swipe"}, {tag: "papers stored elsewhere", how: "store"}]
        }
        function test_tierBoxFollowsTheShownTier(data) {
            TestBridge.insertPapers([paper("t1", "T5"), paper("t2", "T5"), paper("f1", "F3")])
            const root = openScreen(3)
            const box = deepFind(root.page, "tierBox")
            mouseClick(box)
            tryCompare(box.popup, "opened", true)
            const top5 = deepFind(box.popup.contentItem, "tierItem_T5")
            compare(top5.Accessible.name, "Top 5 (2)")
            compare(top5.text, "Top 5 (2)")
            mouseClick(top5)
            tryCompare(box.popup, "visible", false)
            tryCompare(root.page.pageState.papers, "count", 2)
            tryCompare(box, "displayText", "Top 5 (2)")
            compare(box.Accessible.name, "Tier: Top 5 (2)")
            if (data.how === "key") {
                const list = deepFind(root.page, "paperList")
                // r is a window shortcut: it needs the window to be the active one.
                stage.Window.window.requestActivate()
                tryCompare(stage.Window.window, "active", true)
                list.forceActiveFocus()
                keyClick(Qt.Key_R)
            } else if (data.how === "swipe") {
                const e = entry(root, 0)
                mouseDrag(e, e.width - 20, e.height / 2, -(e.width - 40), 0)
            } else {
                TestBridge.exec("UPDATE papers SET isRead = 1 WHERE id = 't1'")
                root.page.pageState.fetchPapers()
            }
            tryCompare(root.page.pageState.papers, "count", 1)
            tryVerify(() => itemText(root, 0) === "All (2)", 5000, "All (2)")
            compare(root.page.pageState.selectedTier, "T5")
            compare(box.currentIndex, 1)
            compare(box.displayText, "Top 5 (1)")
            compare(box.Accessible.name, "Tier: Top 5 (1)")
            compare(deepFind(box, "tierBoxText").text, "Top 5 (1)")
        }

        function test_emptyTierShowsNoPapers() {
            TestBridge.insertPapers([paper("1", "T5")])
            const root = openScreen(1)
            const box = deepFind(root.page, "tierBox")
            mouseClick(box)
            tryCompare(box.popup, "opened", true)
            const review = deepFind(box.popup.contentItem, "tierItem_R3")
            verify(review)
            mouseClick(review)
            compare(root.page.pageState.selectedTier, "R3")
            tryCompare(root.page.pageState.papers, "count", 0)
            tryCompare(deepFind(root.page, "emptyText"), "visible", true)
            compare(deepFind(root.page, "emptyText").text, "No papers found")
            compare(box.displayText, "Review (0)")
        }

        function test_orderFollowsIsDatePriority_data() {
            return [
                {tag: "by date", byDate: true, order: ["new", "old", "nodate"]},
                {tag: "by journal", byDate: false, order: ["old", "nodate", "new"]},
            ]
        }
        function test_orderFollowsIsDatePriority(data) {
            TestBridge.insertPapers([
                paper("old", "T5", {journal: "AER Forthcoming", date: "01 Jan 2023", fdate: "2023-01-01T00:00:00.000"}),
                paper("new", "T5", {journal: "QJE Advance", date: "01 Feb 2024", fdate: "2024-02-01T00:00:00.000"}),
                paper("nodate", "T5", {journal: "JPE Just Accepted", date: "Spring", fdate: null}),
            ])
            AppState.setIsDatePriority(data.byDate)
            const root = openScreen(3)
            const ids = []
            for (let i = 0; i < 3; ++i) ids.push(root.page.pageState.papers.get(i).id)
            compare(ids, data.order)
        }

        function test_entryStyle_data() {
            return [
                {tag: "normal", big: false, hide: false, sizes: [14, 14, 16, 13]},
                {tag: "big font", big: true, hide: false, sizes: [18, 18, 23, 16]},
                {tag: "hide meta", big: false, hide: true, sizes: [14, 14, 16, 13]},
            ]
        }
        function test_entryStyle(data) {
            TestBridge.insertPapers([paper("1", "T5", {date: "05 Mar 2024", journal: "AER Forthcoming"})])
            AppState.setBigFont(data.big)
            AppState.setHideMeta(data.hide)
            AppState.setFontFamily("Lato")
            const root = openScreen(1)
            const e = entry(root, 0)
            const journal = deepFind(e, "entryJournal"), date = deepFind(e, "entryDate")
            const title = deepFind(e, "entryTitle"), author = deepFind(e, "entryAuthor")
            compare(title.text, "Paper 1")
            compare(title.font.bold, true)
            compare(title.font.family, "Lato")
            compare([journal.font.pixelSize, date.font.pixelSize, title.font.pixelSize, author.font.pixelSize], data.sizes)
            compare(journal.visible, !data.hide)
            compare(date.visible, !data.hide)
            compare(author.visible, !data.hide)
            if (!data.hide) {
                compare(journal.text, "AER Forthcoming")
                compare(date.text, "03-05")
                compare(author.text, "Author 1")
                fuzzyCompare(journal.color.a, 0.8, 0.01)
                fuzzyCompare(date.color.a, 0.6, 0.01)
            }
            AppState.setFontFamily("Roboto")
        }

        // The entries take the reader's font (looked up once for the whole list) and
        // follow a change of it while the screen is open.
        function test_entriesFollowTheReadersFont() {
            TestBridge.insertPapers([paper("1", "T5"), paper("2", "T5")])
            AppState.setFontFamily("Lato")
            const root = openScreen(2)
            const families = () => [0, 1].map(i => deepFind(entry(root, i), "entryTitle").font.family)
            const lato = FontProvider.family("Lato"), merriweather = FontProvider.family("Merriweather")
            verify(lato !== merriweather)
            compare(families(), [lato, lato])
            AppState.setFontFamily("Merriweather")
            tryCompare(root.page, "fontFace", merriweather)
            compare(families(), [merriweather, merriweather])
            AppState.setFontFamily("Roboto")
        }

        function test_formatDate_data() {
            return [
                {tag: "day month year", date: "05 Mar 2024", shown: "03-05"},
                {tag: "one-digit day", date: "5 Mar 2024", shown: "03-05"},
                {tag: "text after the date", date: "15 Dec 2023 (online)", shown: "12-15"},
                {tag: "year only", date: "2024", shown: "2024"},
                {tag: "month and year", date: "March 2024", shown: "March 2024"},
                {tag: "impossible day", date: "31 Feb 2024", shown: "31 Feb 2024"},
                {tag: "unknown month", date: "05 Foo 2024", shown: "05 Foo 2024"},
                {tag: "empty", date: "", shown: ""},
            ]
        }
        function test_formatDate(data) {
            TestBridge.insertPapers([paper("1", "T5", {date: data.date})])
            const root = openScreen(1)
            compare(deepFind(entry(root, 0), "entryDate").text, data.shown)
        }

        function test_swipeMarksReadInTheSelectedTier() {
            TestBridge.insertPapers([paper("r1", "R3"), paper("r2", "R3"), paper("r3", "R3"), paper("t1", "T5")])
            const root = openScreen(4)
            root.page.pageState.selectTier("R3")
            tryCompare(root.page.pageState.papers, "count", 3)
            tryVerify(() => itemText(root, 3) === "Review (3)", 5000, "Review (3)")
            compare(itemText(root, 0), "All (4)")
            const ids = [0, 1, 2].map(i => root.page.pageState.papers.get(i).id)
            const e = entry(root, 1)
            mouseDrag(e, e.width - 20, e.height / 2, -(e.width - 40), 0)
            tryCompare(root.page.pageState.papers, "count", 2)
            compare(unreadOf(ids[1]), 1)
            compare(Notifier.lastMessage, "Marked as Read")
            // The rest of the list is left as it was, and only the counts reload.
            compare([0, 1].map(i => root.page.pageState.papers.get(i).id), [ids[0], ids[2]])
            tryVerify(() => itemText(root, 3) === "Review (2)", 5000, "Review (2)")
            compare(itemText(root, 0), "All (3)")
            compare(itemText(root, 1), "Top 5 (1)")
        }

        function test_swipeLeftToRightDoesNothing() {
            TestBridge.insertPapers([paper("1", "T5")])
            const root = openScreen(1)
            const e = entry(root, 0)
            mouseDrag(e, 20, e.height / 2, e.width - 40, 0)
            wait(100)
            compare(root.page.pageState.papers.count, 1)
            compare(unreadOf("1"), 0)
        }

        function test_failedSwipeKeepsTheEntry() {
            TestBridge.insertPapers([paper("1", "T5"), paper("2", "T5")])
            const root = openScreen(2)
            TestBridge.exec("ALTER TABLE papers RENAME TO papers_away")
            const e = entry(root, 0)
            mouseDrag(e, e.width - 20, e.height / 2, -(e.width - 40), 0)
            tryCompare(Notifier, "lastMessage", "Failed to mark paper as read")
            TestBridge.exec("ALTER TABLE papers_away RENAME TO papers")
            compare(root.page.pageState.papers.count, 2)
            tryCompare(e.swipe, "position", 0) // back in place
            compare(unreadOf("1"), 0)
        }

        function test_markAllDialog_data() {
            return [
                {tag: "cancel", how: "cancel", unread: 3},
                {tag: "outside click", how: "outside", unread: 3},
                {tag: "confirm", how: "confirm", unread: 0},
            ]
        }
        function test_markAllDialog(data) {
            TestBridge.insertPapers([paper("1", "T5"), paper("2", "F3"), paper("3", "TF")])
            const root = openScreen(3)
            mouseClick(deepFind(root.page, "markAllButton"))
            const dialog = root.overlays.confirmDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Confirm Marking All as Read")
            compare(deepFind(dialog, "confirmText").text, "Are you sure you want to mark all current papers as read?")
            compare(deepFind(dialog, "confirmAccept").text, "Confirm")
            if (data.how === "cancel") mouseClick(deepFind(dialog, "confirmCancel"))
            else if (data.how === "confirm") mouseClick(deepFind(dialog, "confirmAccept"))
            else mouseClick(stage, 5, stage.height - 5)
            tryCompare(dialog, "visible", false)
            tryCompare(root.page.pageState.papers, "count", data.unread)
            wait(50)
            compare(TestBridge.query("SELECT COUNT(*) AS n FROM papers WHERE isRead = 0")[0].n, data.unread)
            if (data.unread === 0) tryVerify(() => itemText(root, 0) === "All (0)", 5000, "All (0)")
        }

        function test_deleteWithATierSelectedEmptiesEverything_data() {
            return [
                {tag: "cancel", how: "cancel", left: 4},
                {tag: "outside click", how: "outside", left: 4},
                {tag: "delete", how: "confirm", left: 0},
            ]
        }
        function test_deleteWithATierSelectedEmptiesEverything(data) {
            TestBridge.insertPapers([paper("f", "F3"), paper("t", "T5"), paper("read", "R3", {isRead: 1}),
                                     paper("fav", "TF", {isRead: 2})])
            const root = openScreen(2)
            root.page.pageState.selectTier("F3")
            tryCompare(root.page.pageState.papers, "count", 1)
            mouseClick(deepFind(root.page, "deleteAllButton"))
            const dialog = root.overlays.confirmDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Confirm Deletion")
            compare(deepFind(dialog, "confirmText").text,
                    "Are you sure you want to delete all current papers? This action cannot be undone.")
            compare(deepFind(dialog, "confirmAccept").text, "Delete")
            if (data.how === "cancel") mouseClick(deepFind(dialog, "confirmCancel"))
            else if (data.how === "confirm") mouseClick(deepFind(dialog, "confirmAccept"))
            else mouseClick(stage, 5, stage.height - 5)
            tryCompare(dialog, "visible", false)
            tryVerify(() => TestBridge.query("SELECT COUNT(*) AS n FROM papers")[0].n === data.left)
            if (data.left === 0) {
                tryCompare(root.page.pageState.papers, "count", 0)
                tryVerify(() => itemText(root, 0) === "All (0)", 5000, "All (0)")
                for (let i = 0; i < 7; ++i) verify(itemText(root, i).endsWith("(0)"))
                compare(deepFind(root.page, "emptyText").visible, true)
            } else {
                wait(50)
                compare(root.page.pageState.papers.count, 1)
            }
        }

        function test_clickOpensTheLink() {
            TestBridge.insertPapers([paper("1", "T5", {link: "https://example.org/one"}),
                                     paper("2", "T5", {link: "javascript:alert(1)"})])
            const root = openScreen(2)
            const ids = [root.page.pageState.papers.get(0).id, root.page.pageState.papers.get(1).id]
            mouseClick(entry(root, ids.indexOf("1")))
            compare(TestBridge.openedUrls(), ["https://example.org/one"])
            mouseClick(entry(root, ids.indexOf("2")))
            compare(TestBridge.openedUrls(), ["https://example.org/one"])
            compare(Notifier.lastMessage, "Could not open javascript:alert(1)")
        }

        function test_longPressAddsToFavorites() {
            TestBridge.insertPapers([paper("1", "T5"), paper("2", "T5")])
            const root = openScreen(2)
            const first = root.page.pageState.papers.get(0)
            const e = entry(root, 0)
            mousePress(e, e.width / 2, e.height / 2)
            tryCompare(PaperActions, "sheetOpen", true, 3000)
            mouseRelease(e, e.width / 2, e.height / 2)
            const sheet = root.overlays.actionSheet
            tryCompare(sheet, "opened", true)
            compare(PaperActions.sheetActions.map(a => a.label), ["Copy Title", "Copy Title and Link", "Add to Favorites"])
            compare(PaperActions.paper.id, first.id)
            mouseClick(deepFind(sheet, "sheetAction_addToFavorites"))
            tryCompare(root.page.pageState.papers, "count", 1)
            compare(Notifier.lastMessage, "Added to Favorites")
            tryVerify(() => itemText(root, 0) === "All (1)", 5000, "All (1)")
            const row = TestBridge.query("SELECT tier, isRead FROM papers WHERE id = ?", [first.id])[0]
            compare(row.tier, "TF")
            compare(row.isRead, 2)
        }

        function test_keyboard() {
            TestBridge.insertPapers([paper("1", "T5", {fdate: "2024-03-02T00:00:00.000"}),
                                     paper("2", "T5", {fdate: "2024-03-01T00:00:00.000"})])
            const root = openScreen(2)
            const list = deepFind(root.page, "paperList")
            list.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 1)
            keyClick(Qt.Key_Return)
            compare(TestBridge.openedUrls(), ["https://example.org/2"])
            keyClick(Qt.Key_Menu)
            tryCompare(PaperActions, "sheetOpen", true)
            compare(PaperActions.paper.id, "2")
            keyClick(Qt.Key_Escape)
            tryCompare(PaperActions, "sheetOpen", false)
            list.forceActiveFocus()
            keyClick(Qt.Key_Delete) // dismisses the current entry like a swipe
            tryCompare(root.page.pageState.papers, "count", 1)
            compare(unreadOf("2"), 1)
        }
    
        // Until the list has answered, a loading state, never "No papers found".
        function test_loadingStateBeforeTheList_data() {
            return [{tag: "empty store", papers: 0}, {tag: "two papers", papers: 2}]
        }
        function test_loadingStateBeforeTheList(data) {
            const papers = []
            for (let i = 0; i < data.papers; ++i) papers.push(paper("l" + i, "T5"))
            TestBridge.insertPapers(papers)
            const root = createTemporaryObject(screenComponent, stage)
            // An idle machine may answer an empty store while the screen is still being
            // created: whichever state it is in, the texts must agree with it.
            const answered = root.page.pageState.hasLoaded
            compare(deepFind(root.page, "emptyText").visible, answered && data.papers === 0)
            compare(deepFind(root.page, "firstLoadSpinner").visible, !answered)
            tryCompare(root.page.pageState, "hasLoaded", true)
            compare(deepFind(root.page, "emptyText").visible, data.papers === 0)
            verify(!deepFind(root.page, "firstLoadSpinner").visible)
        }

        // "Add to Favorites" reloads the list: it stays where the user scrolled it.
        function test_reloadKeepsThePosition() {
            const papers = []
            for (let i = 0; i < 60; ++i) papers.push(paper("k" + String(i).padStart(2, "0"), "T5"))
            TestBridge.insertPapers(papers)
            // A screenful first; the rest comes as the list is scrolled to its end.
            const root = openScreen(40)
            const list = deepFind(root.page, "paperList")
            list.positionViewAtEnd()
            tryCompare(root.page.pageState.papers, "count", 60)
            list.positionViewAtIndex(40, ListView.Beginning)
            const y = list.contentY
            verify(y > 0)
            TestBridge.exec("UPDATE papers SET tier = 'TF', isRead = 2 WHERE id = 'k45'")
            const loaded = createTemporaryObject(spyComponent, testCase, {target: root.page.pageState, signalName: "papersLoaded"})
            root.page.pageState.fetchPapers()
            loaded.wait(5000)
            waitForRendering(root.page)
            compare(root.page.pageState.papers.count, 59)
            compare(list.contentY, y)
            compare(root.page.pageState.papers.indexOfId("k45"), -1)
        }
        Component { id: spyComponent; SignalSpy {} }

        // A paper whose abstract alone matches a watch word is marked too, though the
        // list reads its rows without abstracts; the marks go with the word.
        function test_watchWordMarksFromTheStoredMatches() {
            TestBridge.insertPapers([paper("wa", "T5", {title: "Wages and prices", abstract: "On the labor market today."}),
                                     paper("wb", "T5", {title: "Labor market flows"}),
                                     paper("wc", "T5", {title: "Asset prices"})])
            const root = openScreen(3)
            WatchWords.addWord("labor market")
            const band = id => deepFind(entry(root, root.page.pageState.papers.indexOfId(id)), "watchBand")
            tryVerify(() => band("wa").visible && band("wb").visible, 5000)
            verify(!band("wc").visible)
            const watched = entry(root, root.page.pageState.papers.indexOfId("wb"))
            compare(deepFind(watched, "entryTitle").text, "<b><u>Labor market</u></b> flows")
            // Watched papers carry their own mark, an eye, not Favorite's star.
            const eye = deepFind(watched, "watchIcon")
            verify(eye && eye.visible)
            compare(eye.name, "eye")
            verify(eye.width > 0 && eye.height > 0)
            compare(watched.Accessible.name, "Watched, Labor market flows, JPE Just Accepted, " + watched.dateText)
            // A paper that is not watched has no eye at all (it is made only when needed).
            compare(deepFind(entry(root, root.page.pageState.papers.indexOfId("wc")), "watchIcon"), null)
            WatchWords.removeWord(0)
            tryVerify(() => !band("wa").visible && !band("wb").visible, 5000)
            tryVerify(() => deepFind(entry(root, root.page.pageState.papers.indexOfId("wb")), "watchIcon") === null)
        }
}
}
