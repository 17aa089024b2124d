import QtQuick
import QtTest
import Quillmere

// The real main window: route table, initial route, push with completion, back.
TestCase {
    id: tc
    name: "Navigation"
    when: windowShown

    property var window: null

    function initTestCase() {
        const component = Qt.createComponent("qrc:/qt/qml/Quillmere/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        // The first frame waits for none of the shared popups: they are made later.
        const overlays = findChild(window, "paperOverlays")
        verify(overlays)
        compare(overlays.actionSheet, null)
        compare(overlays.confirmDialog, null)
        compare(window.snackbar, null)
        tryCompare(Navigator, "depth", 1)
    }

    function cleanupTestCase() { window.destroy() }

    function cleanup() {
        while (Navigator.depth > 1) Navigator.back()
    }

    function stackView() { return findChild(window, "stack") }

    // Also looks into page headers and control content, which findChild skips.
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

    // Screens opened here start real lookups (the settings ask for the newest NBER
    // number): every outside address must stay on this machine, whatever is stored.
    function test_outsideAddressesStayOnLoopback() {
        TestBridge.setPreference("econPapersUrl", "https://econpapers.example")
        TestBridge.setPreference("nberUrl", "https://nber.example")
        const addresses = TestBridge.outsideAddresses()
        compare(addresses.length, 5)
        for (const address of addresses)
            verify(address.startsWith("http://127.0.0.1:"), address)
        TestBridge.clearPreferences()
    }

    function test_routeTable() {
        const routes = Object.keys(QuillmereApp.routes).sort()
        compare(routes, ["/", "/card", "/database", "/favorite", "/listView", "/ordered", "/random",
                         "/readBin", "/search", "/settings", "/timeline", "/watched"])
        compare(QuillmereApp.initialRoute, "/")
        compare(window.title, "Quillmere")
    }

    function test_initialRouteIsTheMenu() {
        compare(Navigator.currentRoute, "/")
        compare(stackView().currentItem.objectName, "MenuView")
    }

    function test_pushRunsCompletionOnPop() {
        let popped = 0
        verify(Navigator.push("/settings", function() { popped++ }))
        tryCompare(Navigator, "depth", 2)
        compare(Navigator.currentRoute, "/settings")
        tryVerify(function() { return stackView().currentItem.objectName === "SettingsView" })
        compare(popped, 0)
        verify(Navigator.back())
        compare(popped, 1)
        compare(Navigator.currentRoute, "/")
        verify(!Navigator.back()) // the home menu stays
        compare(Navigator.depth, 1)
    }

    // Once the window is up, every other screen's component is loaded ahead, and a
    // push uses it: the screen still opens fresh, at its initial state, each time.
    function test_screensAreLoadedAheadAndStillOpenFresh() {
        const loader = findChild(window, "screenLoader")
        verify(loader)
        tryCompare(loader, "done", true, 10000)
        const routes = QuillmereApp.routes
        for (const route of Object.keys(routes)) {
            if (route === QuillmereApp.initialRoute) continue
            const component = window.screenComponents[routes[route].toString()]
            verify(component, route + " is not loaded ahead")
            compare(component.status, Component.Ready, route)
        }
        TestBridge.clearPapers()
        TestBridge.insertPapers([{ title: "First", fdate: "2024-03-05T09:00:00.000" }])
        verify(Navigator.push("/timeline"))
        tryVerify(function() { return stackView().currentItem.objectName === "TimelineView" })
        const first = stackView().currentItem
        tryCompare(first.viewState, "isLoading", false)
        tryCompare(first.dayList, "count", 1)
        verify(Navigator.back())
        tryCompare(stackView(), "busy", false)
        TestBridge.insertPapers([{ title: "Second", fdate: "2024-03-06T09:00:00.000" }])
        verify(Navigator.push("/timeline"))
        tryVerify(function() { return stackView().currentItem.objectName === "TimelineView" })
        const second = stackView().currentItem
        verify(second !== first)
        tryCompare(second.viewState, "isLoading", false)
        tryCompare(second.dayList, "count", 2)
        verify(Navigator.back())
        tryCompare(stackView(), "busy", false)
        TestBridge.clearPapers()
    }

    // Once the screens are loaded ahead, the action sheet and the confirmation dialog
    // are made too, closed, so that their first opening does not make them.
    function test_sharedPopupsAreMadeOnceIdle() {
        tryCompare(findChild(window, "screenLoader"), "done", true, 10000)
        const overlays = findChild(window, "paperOverlays")
        verify(overlays.actionSheet !== null)
        verify(overlays.confirmDialog !== null)
        compare(overlays.actionSheet.visible, false)
        compare(overlays.confirmDialog.visible, false)
        compare(deepFind(window, "confirmDialog"), overlays.confirmDialog)
        let answers = []
        Confirmation.ask("Confirm Deletion", "Delete All Papers?", "Delete", (yes) => answers.push(yes))
        tryCompare(overlays.confirmDialog, "opened", true)
        mouseClick(deepFind(overlays.confirmDialog, "confirmCancel"))
        tryCompare(overlays.confirmDialog, "visible", false)
        compare(answers, [false])
    }

    // The transient message is made with the first one and shows every later one.
    function test_messagesShowInOneTransientMessage() {
        Notifier.showMessage("First message")
        const snackbar = window.snackbar
        verify(snackbar !== null)
        compare(deepFind(window, "snackbar"), snackbar)
        tryCompare(snackbar, "opened", true)
        compare(snackbar.text, "First message")
        compare(snackbar.actionText, "")
        Notifier.showMessageWithAction("Marked as read", "Undo", 5000)
        compare(window.snackbar, snackbar)
        compare(snackbar.text, "Marked as read")
        compare(deepFind(snackbar, "snackbarAction").visible, true)
        snackbar.close()
        tryCompare(snackbar, "visible", false)
    }

    function test_unknownRouteIsIgnored() {
        ignoreWarning(/Unknown route: \/nowhere/)
        verify(!Navigator.push("/nowhere"))
        compare(Navigator.depth, 1)
    }

    function test_pushScreenObjectShowsTheSameScreen() {
        Navigator.pushScreen(QuillmereApp.routes["/settings"])
        compare(Navigator.currentRoute, "/settings")
        tryVerify(function() { return stackView().currentItem.objectName === "SettingsView" })
        Navigator.back()
    }

    function test_escapeAndAltLeftGoBack() {
        Navigator.push("/readBin")
        tryCompare(Navigator, "depth", 2)
        TestBridge.keyClick(window, Qt.Key_Escape)
        tryCompare(Navigator, "depth", 1)
        Navigator.push("/card")
        tryCompare(Navigator, "depth", 2)
        TestBridge.keyClick(window, Qt.Key_Left, Qt.AltModifier)
        tryCompare(Navigator, "depth", 1)
    }

    // The menu waits for the screen it opened; a screen pushed on top of that one and
    // both popped in the same turn of the event loop (holding Esc does it) must end the
    // wait once, after which the menu reloads its count.
    function test_twoBacksInOneTurnAfterAMenuEntry() {
        TestBridge.clearPapers()
        const menu = stackView().currentItem
        compare(menu.objectName, "MenuView")
        tryCompare(menu.pageState, "unreadCount", 0)
        const entry = deepFind(menu, "menuEntry_Read Bin")
        verify(entry)
        tryCompare(stackView(), "busy", false) // a transition takes no clicks
        mouseClick(entry)
        tryCompare(Navigator, "currentRoute", "/readBin")
        verify(Navigator.push("/settings"))
        tryVerify(function() { return stackView().currentItem.objectName === "SettingsView" })
        TestBridge.insertPapers([{ title: "Arrived while away" }])
        verify(Navigator.back())
        verify(Navigator.back())
        compare(Navigator.depth, 1)
        tryCompare(menu.pageState, "unreadCount", 1)
        // Later turns of the loop: nothing may still be waiting on the popped entries.
        Navigator.push("/card")
        tryCompare(Navigator, "depth", 2)
        Navigator.back()
        wait(50)
        compare(Navigator.depth, 1)
        TestBridge.clearPapers()
    }

    // The back arrow of the title bar closes every screen, whether it was opened by
    // its route or (the settings, from the NBER screens) as a screen object.
    function test_backButtonOnEveryScreen_data() {
        return Object.keys(QuillmereApp.routes).filter(r => r !== "/").sort()
            .map(r => ({ tag: r, route: r, byObject: false }))
            .concat([{ tag: "settings as a screen", route: "/settings", byObject: true }])
    }
    function test_backButtonOnEveryScreen(data) {
        if (data.byObject)
            Navigator.pushScreen(QuillmereApp.routes[data.route])
        else
            verify(Navigator.push(data.route))
        compare(Navigator.depth, 2)
        tryCompare(stackView(), "busy", false)
        const screen = stackView().currentItem
        verify(screen.objectName !== "MenuView")
        const button = deepFind(screen, "backButton")
        verify(button)
        verify(button.visible)
        mouseClick(button)
        compare(Navigator.depth, 1)
        compare(Navigator.currentRoute, "/")
        tryCompare(stackView(), "busy", false)
        compare(stackView().currentItem.objectName, "MenuView")
        verify(!deepFind(stackView().currentItem, "backButton").visible) // none on the home menu
    }

    // The runner fails a test on any QML warning it did not announce; an announced
    // one (ignoreWarning) still passes.
    function test_announcedQmlWarningPasses() {
        ignoreWarning(/an announced warning/)
        console.warn("an announced warning")
    }
}
