import QtQuick
import QtQuick.Controls
import QtTest
import Quillmere

// The key overlay in the real main window, with real key events: "?" opens and closes
// it however the keyboard reports it (Key_Question, or Key_Slash with Shift on a US
// layout), and Esc while it is open closes only the overlay, not the screen.
TestCase {
    id: tc
    name: "KeyOverlay"
    when: windowShown

    property var window: null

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
        PaperActions.dismissSheet()
        Confirmation.answer(false)
        const papers = []
        for (let i = 0; i < 3; ++i)
            papers.push({id: "k" + i, title: "Paper " + i, tier: "T5", link: "https://example.org/k" + i,
                         fdate: "2024-03-" + (20 - i) + "T00:00:00.000"})
        TestBridge.insertPapers(papers)
        const component = Qt.createComponent("qrc:/qt/qml/Quillmere/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(Navigator, "depth", 1)
        verify(Navigator.push("/listView"))
        const stack = findChild(window, "stack")
        tryCompare(stack, "busy", false)
        tryCompare(stack.currentItem.pageState.papers, "count", 3)
        window.requestActivate()
        tryCompare(window, "active", true)
    }

    function cleanup() {
        while (Navigator.depth > 1) Navigator.back()
        if (window) window.destroy()
        window = null
        wait(0)
    }

    function overlay() { return deepFind(findChild(window, "stack").currentItem, "paperTriage").keyOverlay }

    function test_questionMarkOpensAndEscClosesOnlyTheOverlay_data() {
        return [
            { tag: "Key_Question", key: Qt.Key_Question, modifiers: Qt.NoModifier },
            { tag: "Key_Question with Shift", key: Qt.Key_Question, modifiers: Qt.ShiftModifier },
            { tag: "Key_Slash with Shift", key: Qt.Key_Slash, modifiers: Qt.ShiftModifier },
        ]
    }
    function test_questionMarkOpensAndEscClosesOnlyTheOverlay(data) {
        // The card is made the first time it is asked for.
        verify(!overlay() || !overlay().visible)
        keyClick(data.key, data.modifiers)
        tryVerify(() => overlay() !== null && overlay().opened)
        const keys = overlay()
        compare(Navigator.depth, 2)

        keyClick(Qt.Key_Escape)
        tryCompare(keys, "visible", false)
        wait(50)
        compare(Navigator.depth, 2)                 // still on the tier list
        compare(Navigator.currentRoute, "/listView")

        // The same key shows it again and hides it again; Esc then leaves the screen.
        keyClick(data.key, data.modifiers)
        tryCompare(keys, "opened", true)
        keyClick(data.key, data.modifiers)
        tryCompare(keys, "visible", false)
        compare(Navigator.depth, 2)
        keyClick(Qt.Key_Escape)
        tryCompare(Navigator, "depth", 1)
    }

    // A plain slash is no question mark: nothing opens.
    function test_slashAloneDoesNothing() {
        keyClick(Qt.Key_Slash)
        wait(50)
        verify(!overlay() || !overlay().visible)
    }

    // The overlay lists the window's keys too: Esc, F5 / Ctrl+R and Ctrl+Q.
    function test_overlayListsTheWindowKeys() {
        keyClick(Qt.Key_Question)
        tryVerify(() => overlay() !== null && overlay().opened)
        const keys = overlay()
        const listed = keys.allKeys.map(k => k[0])
        for (const key of ["Esc", "F5   Ctrl+R", "Ctrl+Q", "r", "f", "Space", "?"])
            verify(listed.indexOf(key) >= 0, key)
        compare(keys.allKeys[listed.indexOf("Ctrl+Q")][1], "Quit")
        compare(keys.allKeys[listed.indexOf("Esc")][1], "Back")
        // What is listed is drawn.
        const cells = []
        for (let i = 0; i < keys.allKeys.length * 2; ++i) {
            const cell = deepFind(keys.contentItem, "keyOverlayCell_" + i)
            verify(cell, "cell " + i)
            cells.push(cell.text)
        }
        verify(cells.indexOf("Ctrl+Q") >= 0)
        verify(cells.indexOf("Quit") >= 0)
        keyClick(Qt.Key_Escape)
        tryCompare(keys, "visible", false)
    }

    // Ctrl+Q closes the window from any screen, also with a sheet or the overlay open.
    function test_ctrlQQuitsFromEveryScreen_data() {
        return [
            {tag: "tier list", route: "/listView", open: ""},
            {tag: "tier list with the key overlay", route: "/listView", open: "overlay"},
            {tag: "tier list with the action sheet", route: "/listView", open: "sheet"},
            {tag: "card deck", route: "/card", open: ""},
            {tag: "database", route: "/database", open: ""},
            {tag: "home menu", route: "/", open: ""},
        ]
    }
    function test_ctrlQQuitsFromEveryScreen(data) {
        const stack = findChild(window, "stack")
        if (data.route === "/") {
            Navigator.back()
        } else if (data.route !== "/listView") {
            Navigator.back()
            verify(Navigator.push(data.route))
        }
        tryCompare(stack, "busy", false)
        if (data.open === "overlay") {
            keyClick(Qt.Key_Question)
            tryVerify(() => overlay() !== null && overlay().opened)
        } else if (data.open === "sheet") {
            keyClick(Qt.Key_Menu)
            tryCompare(PaperActions, "sheetOpen", true)
        }
        verify(window.visible)
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        tryCompare(window, "visible", false)
        PaperActions.dismissSheet()
    }
}
