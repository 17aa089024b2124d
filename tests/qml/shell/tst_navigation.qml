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
        tryCompare(Navigator, "depth", 1)
    }

    function cleanupTestCase() { window.destroy() }

    function cleanup() {
        while (Navigator.depth > 1) Navigator.back()
    }

    function stackView() { return findChild(window, "stack") }

    function test_routeTable() {
        const routes = Object.keys(QuillmereApp.routes).sort()
        compare(routes, ["/", "/card", "/database", "/favorite", "/listView", "/ordered", "/random",
                         "/readBin", "/search", "/settings", "/timeline"])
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
}
