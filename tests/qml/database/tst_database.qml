import QtQuick
import QtTest
import Quillmere

// The database screen on a real database and a fake preference store: figures,
// trash actions and their dialog, the journal list and its three stored forms, and
// the hidden maintenance target.
Item {
    id: stage
    width: 600
    height: 900

    TestCase {
        id: testCase
        name: "DataBaseView"
        when: windowShown

        Component {
            id: screenComponent
            Item {
                anchors.fill: parent
                property alias page: page
                property alias overlays: overlays
                DataBaseView { id: page; anchors.fill: parent }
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

        // Stores a list of texts: a JS array would reach the store as a script value,
        // a list that came from C++ keeps its type.
        function storeList(key, names) {
            TestBridge.clearPreferences()
            for (let i = 0; i < names.length; ++i) TestBridge.setPreference("slot" + i, true)
            const list = TestBridge.preferenceKeys()
            for (let i = 0; i < names.length; ++i) list[i] = names[i]
            TestBridge.clearPreferences()
            TestBridge.setPreference(key, list)
            compare(TestBridge.preference(key), names)
        }

        function init() {
            TestBridge.clearPapers()
            TestBridge.clearPreferences()
            Confirmation.answer(false)
        }

        function openScreen() {
            const root = createTemporaryObject(screenComponent, stage)
            verify(root)
            tryCompare(root.page.pageState, "isLoading", false)
            waitForRendering(root.page)
            return root
        }
        function text(root, name) { return deepFind(root.page, name).text }
        function rows(root) {
            const model = root.page.pageState.journals
            const out = []
            for (let i = 0; i < model.count; ++i) out.push(model.feedNameAt(i))
            return out
        }
        function journalsData() { return JSON.parse(TestBridge.preference("journalsData")) }

        function test_firstVisitStoresTheCatalogueUnselected() {
            compare(TestBridge.preference("journals"), undefined)
            const root = openScreen()
            compare(root.page.title, "Database")
            compare(root.page.titleSize, 16)
            compare(root.page.pageState.journals.count, 133)
            compare(text(root, "selectedText"), "# of Selected Journals: 0")
            compare(deepFind(root.page, "selectedText").font.pixelSize, 13)
            compare(deepFind(root.page, "enableAllSwitch").checked, false)
            const names = TestBridge.preference("journals")
            compare(names.length, 133)
            compare(names[0], "JPE Just Accepted")       // catalogue order, not list order
            compare(names[132], "Econ Policy Advance")
            for (const n of names) compare(TestBridge.preference(n), false)
            const stored = journalsData()
            compare(Object.keys(stored), names)
            verify(Object.values(stored).every(v => v === false))
            // No white space between the JSON tokens.
            verify(!/(":\s)|(,\s")|(\{\s)|(\s\})/.test(TestBridge.preference("journalsData")))
        }

        function test_listOrderedByFeedNameWithFullNames() {
            const root = openScreen()
            const feeds = rows(root)
            compare(feeds[0], "AE Latest")
            compare(feeds[132], "WE Early View")
            verify(feeds.indexOf("JUE in Press") < feeds.indexOf("JoE in Press"))
            const apsr = feeds.indexOf("APSR First View")
            compare(feeds[apsr + 1], "Annual Review of Economics")
            compare(feeds[apsr + 2], "Biometrika Advance")
            const list = deepFind(root.page, "journalList")
            compare(list.itemAtIndex(0).text, "Applied Economics")
            compare(list.itemAtIndex(0).font.pixelSize, 13)
            list.positionViewAtEnd()
            waitForRendering(list)
            compare(list.itemAtIndex(132).text, "World Economy")
        }

        function test_unknownStoredFeedIsKept() {
            storeList("journals", ["Old Feed", "AER Forthcoming"])
            TestBridge.setPreference("Old Feed", true)
            TestBridge.setPreference("AER Forthcoming", true)
            const root = openScreen()
            compare(root.page.pageState.journals.count, 134)
            compare(text(root, "selectedText"), "# of Selected Journals: 2")
            const feeds = rows(root)
            const i = feeds.indexOf("Old Feed")
            verify(i >= 0)
            const list = deepFind(root.page, "journalList")
            list.positionViewAtIndex(i, ListView.Center)
            waitForRendering(list)
            compare(list.itemAtIndex(i).text, "Old Feed")
            compare(list.itemAtIndex(i).checked, true)
            const names = TestBridge.preference("journals")
            compare(names.slice(0, 2), ["Old Feed", "AER Forthcoming"])
            compare(names.length, 134)
            compare(journalsData()["Old Feed"], true)
        }

        function test_toggleOneFeed() {
            TestBridge.insertPapers([{journal: "AE Latest"}])
            const root = openScreen()
            const row = deepFind(root.page, "journalRow_AE Latest")
            verify(row)
            mouseClick(row)
            compare(text(root, "selectedText"), "# of Selected Journals: 1")
            tryVerify(() => journalsData()["AE Latest"] === true)
            compare(TestBridge.preference("AE Latest"), true)
            compare(TestBridge.query("SELECT COUNT(*) AS n FROM papers")[0].n, 1)
            mouseClick(row)
            compare(text(root, "selectedText"), "# of Selected Journals: 0")
            tryVerify(() => journalsData()["AE Latest"] === false)
        }

        function test_keyboardTogglesAFeed() {
            const root = openScreen()
            const list = deepFind(root.page, "journalList")
            list.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 1)
            keyClick(Qt.Key_Return)
            compare(text(root, "selectedText"), "# of Selected Journals: 1")
            tryVerify(() => journalsData()["AEJ: Applied Economics Forthcoming"] === true)
            keyClick(Qt.Key_Space)
            compare(text(root, "selectedText"), "# of Selected Journals: 0")
        }

        function test_enableDisableAll_data() {
            return [
                {tag: "none on -> all on", preset: "none", after: true},
                {tag: "all but one -> all on", preset: "allButOne", after: true},
                {tag: "all on -> all off", preset: "all", after: false},
            ]
        }
        function test_enableDisableAll(data) {
            if (data.preset !== "none") {
                const first = openScreen()
                first.page.pageState.toggleAll() // all on
                if (data.preset === "allButOne") first.page.pageState.setJournalSelected("JPE Just Accepted", false)
                tryVerify(() => TestBridge.preference("JPE Just Accepted") === (data.preset === "all"))
                first.destroy()
                wait(0)
            }
            const root = openScreen()
            const sw = deepFind(root.page, "enableAllSwitch")
            compare(sw.checked, data.preset === "all")
            mouseClick(sw)
            compare(sw.checked, data.after)
            compare(text(root, "selectedText"), "# of Selected Journals: " + (data.after ? 133 : 0))
            const list = deepFind(root.page, "journalList")
            compare(list.itemAtIndex(0).checked, data.after)
            tryVerify(() => Object.values(journalsData()).every(v => v === data.after))
            compare(TestBridge.preference("JPE Just Accepted"), data.after)
        }

        function test_trashDialog_data() {
            return [
                {tag: "read: cancel", button: "trashReadButton", how: "cancel", question: "Delete All Read Papers?", left: 17, read: 5},
                {tag: "read: outside", button: "trashReadButton", how: "outside", question: "Delete All Read Papers?", left: 17, read: 5},
                {tag: "read: delete", button: "trashReadButton", how: "confirm", question: "Delete All Read Papers?", left: 12, read: 0},
                {tag: "all: cancel", button: "trashAllButton", how: "cancel", question: "Delete All Papers?", left: 17, read: 5},
                {tag: "all: delete", button: "trashAllButton", how: "confirm", question: "Delete All Papers?", left: 0, read: 0},
            ]
        }
        function test_trashDialog(data) {
            const papers = []
            for (let i = 0; i < 10; ++i) papers.push({journal: i < 5 ? "AER Forthcoming" : "QJE Advance", isRead: 0})
            for (let i = 0; i < 5; ++i) papers.push({journal: "JF Early View", isRead: 1})
            for (let i = 0; i < 2; ++i) papers.push({journal: "RES Advance", isRead: 2, tier: "TF"})
            TestBridge.insertPapers(papers)
            storeList("journals", ["AER Forthcoming"])
            TestBridge.setPreference("AER Forthcoming", true)
            const root = openScreen()
            compare(text(root, "storageText"), "17 Papers from 4 Journals in Storage")
            compare(text(root, "readText"), "# of Papers Marked as Read: 5")
            const button = deepFind(root.page, data.button)
            mouseClick(button)
            const dialog = root.overlays.confirmDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Confirm Deletion")
            compare(deepFind(dialog, "confirmText").text, data.question)
            if (data.how === "cancel") mouseClick(deepFind(dialog, "confirmCancel"))
            else if (data.how === "confirm") mouseClick(deepFind(dialog, "confirmAccept"))
            else mouseClick(stage, 5, 5)
            tryCompare(dialog, "visible", false)
            const journals = data.left === 17 ? 4 : data.left === 12 ? 3 : 0
            tryCompare(deepFind(root.page, "storageText"), "text", data.left + " Papers from " + journals + " Journals in Storage")
            compare(text(root, "readText"), "# of Papers Marked as Read: " + data.read)
            compare(TestBridge.query("SELECT COUNT(*) AS n FROM papers")[0].n, data.left)
            // The selection is untouched.
            compare(text(root, "selectedText"), "# of Selected Journals: 1")
            compare(root.page.pageState.isLoading, false)
        }

        function test_hiddenMaintenanceFiresOnTheThirdClick() {
            TestBridge.insertPapers([{id: "gone", journal: "Closed Feed"}, {id: "kept", journal: "AER Forthcoming"}])
            TestBridge.setPreference("lastFetchDate", "2024-03-15T12:30:00.000")
            const root = openScreen()
            const target = deepFind(root.page, "maintenanceTarget")
            compare(target.width, 16)
            compare(target.height, 16)
            mouseClick(target)
            mouseClick(target)
            compare(root.page.pageState.tapCount, 2)
            wait(100)
            compare(TestBridge.query("SELECT COUNT(*) AS n FROM papers")[0].n, 2)
            compare(TestBridge.preference("lastFetchDate"), "2024-03-15T12:30:00.000")
            mouseClick(target)
            compare(root.page.pageState.tapCount, 0)
            tryVerify(() => TestBridge.query("SELECT COUNT(*) AS n FROM papers")[0].n === 1)
            compare(TestBridge.query("SELECT id FROM papers")[0].id, "kept")
            tryVerify(() => TestBridge.preference("lastFetchDate") === "2024-03-15T11:30:00.000")
            tryCompare(deepFind(root.page, "storageText"), "text", "1 Papers from 1 Journals in Storage")
            // The sixth click fires again.
            mouseClick(target); mouseClick(target)
            compare(root.page.pageState.tapCount, 2)
            mouseClick(target)
            tryVerify(() => TestBridge.preference("lastFetchDate") === "2024-03-15T10:30:00.000")
        }

        // A reload (here the maintenance gesture's; the trash actions end in the same
        // reload) reads the selection before the figures: a switch turned on
        // meanwhile stays on, on screen and in the store.
        function test_switchTurnedDuringAReloadStays() {
            TestBridge.insertPapers([{journal: "AE Latest"}])
            const root = openScreen()
            const loaded = createTemporaryObject(spyComponent, testCase, {target: root.page.pageState, signalName: "loaded"})
            const target = deepFind(root.page, "maintenanceTarget")
            mouseClick(target); mouseClick(target); mouseClick(target)
            const row = deepFind(root.page, "journalRow_AE Latest")
            mouseClick(row)
            compare(row.checked, true)
            loaded.wait(5000)
            wait(50)
            compare(deepFind(root.page, "journalRow_AE Latest").checked, true)
            compare(text(root, "selectedText"), "# of Selected Journals: 1")
            tryVerify(() => journalsData()["AE Latest"] === true)
            compare(TestBridge.preference("AE Latest"), true)
        }

        // A reload keeps the journal list where the user scrolled it.
        function test_reloadKeepsTheListPosition() {
            const root = openScreen()
            const list = deepFind(root.page, "journalList")
            list.positionViewAtIndex(60, ListView.Beginning)
            const y = list.contentY
            verify(y > 0)
            const loaded = createTemporaryObject(spyComponent, testCase, {target: root.page.pageState, signalName: "loaded"})
            const target = deepFind(root.page, "maintenanceTarget")
            mouseClick(target); mouseClick(target); mouseClick(target)
            loaded.wait(5000)
            waitForRendering(root.page)
            compare(list.contentY, y)
        }

        function shownFeeds(root) {
            const model = root.page.pageState.shownJournals
            const out = []
            for (let i = 0; i < model.count; ++i) out.push(model.feedNameAt(i))
            return out
        }

        // Typing in the filter narrows the list to the feeds whose full name or feed
        // name holds the text, case and accents aside, in the list's order.
        function test_filterNarrowsTheList_data() {
            return [
                {tag: "full name, any case", typed: "JOURNAL OF URBAN", feeds: ["JUE in Press", "JUE in Progress"]},
                {tag: "accents ignored", typed: "Éconómica", feeds: ["Economica Early View"]},
                {tag: "feed name, inside words", typed: "jpe",
                 feeds: ["EJPE in Press", "JPE Just Accepted", "JPE Macro Just Accepted", "JPE Micro Just Accepted", "SJPE Early View"]},
                {tag: "inside a word", typed: "metrica", feeds: ["Econometrica Forthcoming"]},
                {tag: "nothing matches", typed: "zzzz", feeds: []},
            ]
        }
        function test_filterNarrowsTheList(data) {
            const root = openScreen()
            const field = deepFind(root.page, "journalFilter")
            verify(field)
            compare(field.Accessible.name, "Filter journals")
            mouseClick(field)
            verify(field.activeFocus)
            // Letters beyond ASCII come as an input method sends them: as text.
            for (const ch of data.typed) {
                if (ch.charCodeAt(0) < 128) keyClick(ch)
                else field.insert(field.cursorPosition, ch)
            }
            compare(field.text, data.typed)
            compare(shownFeeds(root), data.feeds)
            const list = deepFind(root.page, "journalList")
            compare(list.count, data.feeds.length)
            compare(deepFind(root.page, "noJournalMatches").visible, data.feeds.length === 0)
            // The figures and the trash buttons stay where they were.
            verify(deepFind(root.page, "trashReadButton").visible)
            verify(deepFind(root.page, "trashAllButton").visible)
            compare(text(root, "selectedText"), "# of Selected Journals: 0")
            field.clear()
            compare(list.count, 133)
            compare(shownFeeds(root), rows(root))
        }

        // A row found by the filter toggles its own feed, and "Enable/Disable All"
        // still acts on every feed.
        function test_filteredRowTogglesItsFeed() {
            const root = openScreen()
            const field = deepFind(root.page, "journalFilter")
            mouseClick(field)
            for (const ch of "world") keyClick(ch)
            compare(shownFeeds(root), ["WBER Advance", "WD in Progress", "WE Early View"])
            keyClick(Qt.Key_Down) // into the list
            const list = deepFind(root.page, "journalList")
            verify(list.activeFocus)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(text(root, "selectedText"), "# of Selected Journals: 1")
            tryVerify(() => journalsData()["WD in Progress"] === true)
            compare(journalsData()["WBER Advance"], false)
            mouseClick(deepFind(root.page, "enableAllSwitch"))
            compare(text(root, "selectedText"), "# of Selected Journals: 133")
        }

        // Under the software renderer (these tests run on it) a journal row under the
        // pointer, or the focused first row, draws nothing outside itself: the style's
        // ripple, whose clipping that renderer leaves out in a real window (a grey disc
        // over the screen), is not drawn, the row clips, and what it shows stays inside.
        function isRipple(item) { return String(item).startsWith("QQuickMaterialRipple") }
        function visibleDescendants(item, out) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible || child.opacity === 0) continue
                out.push(child)
                visibleDescendants(child, out)
            }
            return out
        }
        function test_rowDrawsNothingOutsideItself_data() {
            return [{tag: "pointer over a row", how: "hover"}, {tag: "first row focused", how: "focus"}]
        }
        function test_rowDrawsNothingOutsideItself(data) {
            verify(QuillmereApp.softwareRenderer)
            const root = openScreen()
            const list = deepFind(root.page, "journalList")
            const row = list.itemAtIndex(data.how === "hover" ? 2 : 0)
            verify(row)
            if (data.how === "hover") {
                // The offscreen platform reports no mouse for hover effects; a desktop does.
                row.hoverEnabled = true
                mouseMove(row, row.width / 3, row.height / 2)
                tryCompare(row, "hovered", true)
            } else {
                list.forceActiveFocus()
                list.currentIndex = 1
                keyClick(Qt.Key_Up)
                compare(list.currentIndex, 0)
                verify(row.highlighted)
            }
            wait(300)
            verify(row.clip)
            const drawn = visibleDescendants(row, [])
            verify(drawn.length > 0)
            compare(drawn.filter(isRipple).length, 0, "a ripple is drawn")
            for (const item of drawn) {
                const box = item.mapToItem(row, 0, 0, item.width, item.height)
                verify(box.x >= -0.5 && box.y >= -0.5 && box.x + box.width <= row.width + 0.5
                       && box.y + box.height <= row.height + 0.5, String(item) + " reaches outside the row")
            }
            // The row still shows where the pointer or the focus is, inside itself.
            const tint = row.background.color
            verify(tint.a > 0, "the row shows its state")
        }

        // A hidden ripple still builds and animates its scene-graph nodes (large
        // pictures, every frame, under the software renderer): the rows make none.
        function descendants(item, out) {
            for (let i = 0; i < item.children.length; ++i) {
                out.push(item.children[i])
                descendants(item.children[i], out)
            }
            return out
        }
        function test_rowsHoldNoRippleUnderTheSoftwareRenderer() {
            verify(QuillmereApp.softwareRenderer)
            const root = openScreen()
            const list = deepFind(root.page, "journalList")
            list.forceActiveFocus()
            verify(list.count > 3)
            for (let i = 0; i < 3; ++i) {
                const row = list.itemAtIndex(i)
                verify(row, "row " + i)
                compare(descendants(row, []).filter(isRipple).length, 0, "row " + i + " holds a ripple")
            }
            const all = deepFind(root.page, "enableAllSwitch")
            compare(descendants(all, []).filter(isRipple).length, 0, "the Enable/Disable All row holds a ripple")
        }

        Component { id: spyComponent; SignalSpy {} }
    }
}
