import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Quillmere

// The dark chrome on the real window: with the window's Material theme dark, every
// paper screen's page, title bar text, drop-down and dialogs are drawn dark, while the
// paper cards keep the reader's colours. Set QM_SCREENSHOT_DIR to keep a picture of
// each screen.
TestCase {
    id: tc
    name: "DarkTheme"
    when: windowShown

    property var window: null

    function initTestCase() {
        TestBridge.clearPapers()
        TestBridge.insertPapers([
            {id: "a1", title: "Prices and wages", journal: "AER Forthcoming", tier: "T5", date: "05 Mar 2024",
             fdate: "2024-03-05T00:00:00.000", abstract: "About prices."},
            {id: "a2", title: "Money and credit", journal: "JPE Just Accepted", tier: "T5", date: "04 Mar 2024",
             fdate: "2024-03-04T00:00:00.000"},
            {id: "b1", title: "Banks in crises", journal: "JF Early View", tier: "F3", isRead: 1},
            {id: "c1", title: "A favourite", journal: "JPE Just Accepted", tier: "TF", isRead: 2},
        ])
        const component = Qt.createComponent("qrc:/qt/qml/Quillmere/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(Navigator, "depth", 1)
        // Until the theme setting is switched, the light chrome.
        compare(window.Material.theme, QuillmereApp.darkTheme ? Material.Dark : Material.Light)
        // The reader's setting reaches the window's chrome (the program's own singleton,
        // not a copy QML built without the setting).
        AppState.theme = "dark"
        tryCompare(QuillmereApp, "darkTheme", true)
        compare(window.Material.theme, Material.Dark)
    }
    function cleanupTestCase() {
        AppState.theme = "system"
        if (Confirmation.open) Confirmation.answer(false)
        TestBridge.clearPapers()
        window.destroy()
    }
    function cleanup() {
        if (Confirmation.open) Confirmation.answer(false)
        PaperActions.dismissSheet()
        while (Navigator.depth > 1) Navigator.back()
        tryCompare(findChild(window, "stack"), "busy", false)
    }

    function luminance(c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b }
    function grab(item) { return grabImage(item) }
    function keep(image, name) {
        // Only where the folder exists.
        try { image.save("/tmp/quillmere-dark-shots/dark_" + name + ".png") } catch (e) {}
    }

    function test_screensAreDark_data() {
        return [
            {tag: "menu", route: ""},
            {tag: "tier list", route: "/listView"},
            {tag: "card deck", route: "/card"},
            {tag: "timeline", route: "/timeline"},
            {tag: "favourites", route: "/favorite"},
            {tag: "read bin", route: "/readBin"},
            {tag: "watched", route: "/watched"},
            {tag: "database", route: "/database"},
            {tag: "settings", route: "/settings"},
            {tag: "search", route: "/search"},
        ]
    }
    function test_screensAreDark(data) {
        const stack = findChild(window, "stack")
        if (data.route !== "") verify(Navigator.push(data.route))
        tryCompare(stack, "busy", false)
        wait(300)
        const page = stack.currentItem
        compare(page.Material.theme, Material.Dark)
        waitForRendering(page)
        const image = grab(window.contentItem)
        keep(image, data.tag.replace(/ /g, "_"))
        // The bottom left corner of the page is chrome, not a card: dark.
        const corner = image.pixel(2, window.height - 3)
        verify(luminance(corner) < 0.3, data.tag + ": page corner " + corner)
    }

    // The tier drop-down's text follows the dark chrome (no black on dark grey), and
    // the confirmation dialog is dark.
    function test_tierDropDownAndDialog() {
        verify(Navigator.push("/listView"))
        const stack = findChild(window, "stack")
        tryCompare(stack, "busy", false)
        const page = stack.currentItem
        tryCompare(page.pageState, "hasLoaded", true)
        const text = findChild(page.header, "tierBoxText")
        verify(luminance(text.color) > 0.6, "drop-down text " + text.color)
        const box = findChild(page.header, "tierBox")
        box.popup.open()
        tryCompare(box.popup, "opened", true)
        keep(grab(window.contentItem), "tier_popup")
        box.popup.close()
        tryCompare(box.popup, "visible", false)
        page.pageState.deleteAllCurrentPapers()
        const dialog = findChild(window.contentItem, "confirmDialog") || findChild(window, "confirmDialog")
        tryCompare(Confirmation, "open", true)
        wait(400)
        const image = grab(window.contentItem)
        keep(image, "confirm_dialog")
        const p = dialog ? dialog.background.mapToItem(window.contentItem, 8, dialog.background.height / 2) : null
        if (p) verify(luminance(image.pixel(p.x, p.y)) < 0.4, "dialog background")
        Confirmation.answer(false)
    }

    // The paper cards keep the reader's colours in the dark chrome.
    function test_cardsKeepTheReadersColours() {
        verify(Navigator.push("/listView"))
        const stack = findChild(window, "stack")
        tryCompare(stack, "busy", false)
        const page = stack.currentItem
        tryCompare(page.pageState.papers, "count", 2)
        const entry = findChild(page, "paperList").itemAtIndex(0)
        compare(entry.cardColor, AppState.backgroundColor)
        compare(entry.textColor, AppState.textColor)
    }
}
