import QtQuick
import QtQuick.Controls
import QtTest
import Quillmere

// What a screen reader meets on the paper screens, in the real main window: every
// control it can reach (buttons, drop-downs and their options, switches, text fields,
// list entries) carries a name, and switches and entries say their state and content.
TestCase {
    id: tc
    name: "ScreenReaderNames"
    when: windowShown

    property var window: null

    function initTestCase() {
        TestBridge.clearPapers()
        TestBridge.insertPapers([
            {id: "a1", title: "Prices and wages", journal: "AER Forthcoming", tier: "T5", date: "05 Mar 2024",
             fdate: "2024-03-05T00:00:00.000", abstract: "About prices."},
            {id: "b1", title: "Banks in crises", journal: "JF Early View", tier: "F3", isRead: 1},
            {id: "c1", title: "A favourite", journal: "JPE Just Accepted", tier: "TF", isRead: 2},
        ])
        const component = Qt.createComponent("qrc:/qt/qml/Quillmere/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(Navigator, "depth", 1)
    }
    function cleanupTestCase() {
        TestBridge.clearPapers()
        window.destroy()
    }
    function cleanup() {
        while (Navigator.depth > 1) Navigator.back()
        tryCompare(findChild(window, "stack"), "busy", false)
    }

    // A control a screen reader reaches: a button, a drop-down, a text field, a switch.
    function isControl(item) {
        return ("checkable" in item && "autoRepeat" in item)   // AbstractButton and its kin
            || ("displayText" in item && "popup" in item)      // ComboBox
            || ("echoMode" in item && "placeholderText" in item) // TextField
    }
    function shown(item) {
        for (let p = item; p; p = p.parent)
            if (!p.visible) return false
        return true
    }
    function walk(item, out) {
        if (!item) return
        if (isControl(item) && shown(item) && item.width > 0 && item.height > 0) out.push(item)
        for (let i = 0; i < item.children.length; ++i) walk(item.children[i], out)
    }
    function nameless(root) {
        const controls = []
        walk(root, controls)
        verify(controls.length > 0)
        return controls.filter(c => (c.Accessible.name || "").trim() === "").map(c => c.objectName || String(c))
    }

    function test_everyControlHasAName_data() {
        return [
            {tag: "tier list", route: "/listView"},
            {tag: "card deck", route: "/card"},
            {tag: "timeline", route: "/timeline"},
            {tag: "favourites", route: "/favorite"},
            {tag: "read bin", route: "/readBin"},
            {tag: "watched", route: "/watched"},
            {tag: "database", route: "/database"},
        ]
    }
    function test_everyControlHasAName(data) {
        verify(Navigator.push(data.route))
        const stack = findChild(window, "stack")
        tryCompare(stack, "busy", false)
        wait(300) // the first reading
        waitForRendering(stack.currentItem)
        compare(nameless(window.contentItem), [])
    }

    // The drop-down says its selected tier with its count, and each option its own.
    function test_tierDropDownAndItsOptions() {
        verify(Navigator.push("/listView"))
        const stack = findChild(window, "stack")
        tryCompare(stack, "busy", false)
        const page = stack.currentItem
        tryCompare(page.pageState, "hasLoaded", true)
        const box = findChild(page.header, "tierBox")
        tryCompare(box.Accessible, "name", "Tier: All (1)")
        box.popup.open()
        tryCompare(box.popup, "opened", true)
        const names = []
        for (let i = 0; i < box.count; ++i) {
            const option = box.popup.contentItem.itemAtIndex(i)
            verify(option, "option " + i)
            names.push(option.Accessible.name)
        }
        compare(names, ["All (1)", "Top 5 (1)", "AEA (0)", "Review (0)", "Finance (0)", "Accounting (0)", "Selected (0)"])
        box.popup.close()
    }

    // A journal switch says its feed and whether it is on; a list entry its title,
    // journal and date.
    function test_switchesAndEntriesSayTheirState() {
        verify(Navigator.push("/database"))
        const stack = findChild(window, "stack")
        tryCompare(stack, "busy", false)
        const page = stack.currentItem
        tryCompare(page.pageState, "isLoading", false)
        const list = findChild(page, "journalList")
        const row = list.itemAtIndex(0)
        compare(row.Accessible.name, "Applied Economics")
        compare(row.Accessible.checkable, true)
        compare(row.Accessible.checked, false)
        page.pageState.setJournalSelected("AE Latest", true)
        tryCompare(row.Accessible, "checked", true)
        Navigator.back()
        tryCompare(stack, "busy", false)

        verify(Navigator.push("/listView"))
        tryCompare(stack, "busy", false)
        const tier = stack.currentItem
        tryCompare(tier.pageState.papers, "count", 1)
        const entry = findChild(tier, "paperList").itemAtIndex(0)
        compare(entry.Accessible.name, "Prices and wages, AER Forthcoming, 03-05")
    }
}
