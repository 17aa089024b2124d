import QtQuick
import QtTest
import Quillmere

// A first load that fails (the papers table is out of reach) ends the loading state:
// the screen shows its empty text, and no spinner keeps turning.
Item {
    id: stage
    width: 700
    height: 800

    Component {
        id: listScreen
        Item { anchors.fill: parent; property alias page: page; ListViewPage { id: page; anchors.fill: parent } }
    }
    Component {
        id: cardScreen
        Item { anchors.fill: parent; property alias page: page; CardView { id: page; anchors.fill: parent } }
    }
    Component {
        id: readBinScreen
        Item { anchors.fill: parent; property alias page: page; ReadBinView { id: page; anchors.fill: parent } }
    }

    TestCase {
        id: testCase
        name: "FailedFirstLoad"
        when: windowShown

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

        function putTableBack() {
            if (TestBridge.query("SELECT name FROM sqlite_master WHERE name = 'papers_away'").length > 0)
                TestBridge.exec("ALTER TABLE papers_away RENAME TO papers")
        }
        function init() {
            putTableBack()
            TestBridge.clearPapers()
            TestBridge.insertPapers([{id: "u1", title: "Unread", tier: "T5"}, {id: "r1", title: "Read", tier: "T5", isRead: 1}])
        }
        function cleanup() { putTableBack() }

        function test_failedFirstLoadShowsTheEmptyText_data() {
            return [
                {tag: "tier list", screen: listScreen, state: "pageState", empty: "emptyText", text: "No papers found"},
                {tag: "card deck", screen: cardScreen, state: "viewState", empty: "emptyLabel", text: "NA"},
                {tag: "read bin", screen: readBinScreen, state: "viewState", empty: "emptyLabel", text: "No read papers found"},
            ]
        }
        function test_failedFirstLoadShowsTheEmptyText(data) {
            TestBridge.exec("ALTER TABLE papers RENAME TO papers_away")
            const root = createTemporaryObject(data.screen, stage)
            verify(root)
            const state = root.page[data.state]
            tryCompare(state, "hasAnswered", true, 5000)
            verify(!state.hasLoaded)
            const spinner = deepFind(root.page, "firstLoadSpinner")
            verify(spinner)
            compare(spinner.visible, false)
            compare(spinner.running, false)
            const empty = deepFind(root.page, data.empty)
            compare(empty.text, data.text)
            compare(empty.visible, true)
            waitForRendering(root.page)
        }

        // The read bin keeps its rule for a failed page: no further page is asked for
        // while the screen is open.
        function test_readBinFailedFirstPageAsksForNoMore() {
            TestBridge.exec("ALTER TABLE papers RENAME TO papers_away")
            const root = createTemporaryObject(readBinScreen, stage)
            tryCompare(root.page.viewState, "hasAnswered", true, 5000)
            verify(root.page.viewState.isLoading)
            putTableBack()
            verify(!root.page.viewState.onScrolled(0, 0))
            compare(root.page.viewState.readPapers.count, 0)
        }
    }
}
