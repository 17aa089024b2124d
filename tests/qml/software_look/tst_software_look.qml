import QtQuick
import QtQuick.Controls
import QtTest
import Quillmere

// The Material style draws raised parts through a layer effect whose shader Qt Quick's
// software renderer leaves blank. These tests run the real window under that renderer
// (the test environment sets QT_QUICK_BACKEND=software), open every screen with its
// drop-downs, menus, dialogs and sheets, and require that nothing visible draws through
// a layer effect and that a switch's handle shows.
TestCase {
    id: tc
    name: "SoftwareLook"
    when: windowShown

    property var window: null

    function initTestCase() {
        const component = Qt.createComponent("qrc:/qt/qml/Quillmere/Main.qml")
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(Navigator, "depth", 1)
        TestBridge.clearPapers()
        TestBridge.insertPapers([
            { title: "Prices and wages", journal: "AER Forthcoming", tier: "T5", abstract: "About prices." },
            { title: "Banks in crises", journal: "JF Forthcoming", tier: "F3", abstract: "About banks." },
            { title: "A read paper", journal: "JPE Just Accepted", tier: "T5", isRead: 1 },
            { title: "A favourite", journal: "JPE Just Accepted", tier: "TF", isRead: 2 },
        ])
    }

    function cleanupTestCase() {
        TestBridge.clearPapers()
        window.destroy()
    }

    function cleanup() {
        if (Confirmation.open) Confirmation.answer(false)
        PaperActions.dismissSheet()
        while (Navigator.depth > 1) Navigator.back()
        tryCompare(stackView(), "busy", false)
    }

    function stackView() { return findChild(window, "stack") }

    // Also looks into page headers, control content and popups, which findChild skips.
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

    function describe(item) {
        const path = []
        for (let it = item; it && path.length < 6; it = it.parent)
            path.push(it.objectName !== "" ? it.objectName : String(it).replace(/\(0x[0-9a-f]+\)/, ""))
        return path.join(" < ")
    }

    // Every visible item of the window, the overlay with its open popups included,
    // that draws through a layer effect.
    function layeredItems() {
        let root = window.contentItem
        while (root.parent) root = root.parent
        const found = []
        const visit = function(item) {
            if (!item || !item.visible) return
            if (item.layer.enabled && item.layer.effect) found.push(describe(item))
            for (let i = 0; i < item.children.length; ++i) visit(item.children[i])
        }
        visit(root)
        return found
    }

    function verifyNoLayerEffects(what) {
        const layered = layeredItems()
        compare(layered.length, 0, what + ": drawn through a layer effect: " + layered.join("; "))
    }

    function openScreen(route) {
        verify(Navigator.push(route))
        tryCompare(stackView(), "busy", false)
        return stackView().currentItem
    }

    function openPopup(popup) {
        verify(popup)
        popup.open()
        tryCompare(popup, "opened", true)
    }

    function test_rendererIsReported() {
        // The environment asks for the software renderer; the property must say what
        // the window really uses.
        compare(stackView().GraphicsInfo.api, GraphicsInfo.Software)
        verify(QuillmereApp.softwareRenderer)
    }

    function test_noLayerEffectOnAnyScreen_data() {
        return Object.keys(QuillmereApp.routes).sort().map(r => ({ tag: r, route: r }))
    }
    function test_noLayerEffectOnAnyScreen(data) {
        if (data.route !== "/")
            openScreen(data.route)
        wait(50) // let loads answer and rows appear
        verifyNoLayerEffects(data.route)
    }

    function test_noLayerEffectInPopups_data() {
        return [
            { tag: "tier drop-down", route: "/listView", popup: "tierBox" },
            { tag: "key overlay", route: "/listView", popup: "keyOverlay" },
            { tag: "export menu, read bin", route: "/readBin", popup: "exportMenu" },
            { tag: "export menu, favourites", route: "/favorite", popup: "exportMenu" },
            { tag: "export menu, search", route: "/search", popup: "exportMenu" },
            { tag: "font choice", route: "/settings", popup: "fontDialog" },
            { tag: "text colour choice", route: "/settings", popup: "textColorDialog" },
        ]
    }
    function keyOverlayOf(screen) {
        const triage = deepFind(screen, "paperTriage")
        triage.toggleKeys()
        return triage.keyOverlay
    }
    function test_noLayerEffectInPopups(data) {
        const screen = openScreen(data.route)
        // The paper screens make their card of keys the first time it is asked for.
        const found = data.popup === "keyOverlay" ? keyOverlayOf(screen) : deepFind(screen, data.popup)
        verify(found, data.popup)
        const popup = typeof found.popup === "object" ? found.popup : found // a ComboBox's
        openPopup(popup)
        verifyNoLayerEffects(data.tag)
        popup.close()
        tryCompare(popup, "visible", false)
    }

    function test_noLayerEffectInSharedOverlays() {
        const screen = openScreen("/listView")

        Confirmation.ask("Confirm Deletion", "Delete All Papers?", "Delete", function() {})
        const dialog = deepFind(window, "confirmDialog")
        verify(dialog)
        tryCompare(dialog, "opened", true)
        verifyNoLayerEffects("confirmation dialog")
        Confirmation.answer(false)
        tryCompare(dialog, "visible", false)

        PaperActions.showPaperActions(screen, { id: "1", title: "T", link: "https://127.0.0.1/x" }, ["copyTitle", "copyTitleAndLink"])
        const sheet = deepFind(window, "paperActionSheet")
        verify(sheet)
        tryCompare(sheet, "opened", true)
        verify(sheet.position > 0)
        verifyNoLayerEffects("action sheet")
        PaperActions.dismissSheet()
        tryCompare(sheet, "visible", false)

        Notifier.showMessageWithAction("Marked as read", "Undo", 5000)
        const snackbar = deepFind(window, "snackbar")
        verify(snackbar)
        tryCompare(snackbar, "opened", true)
        verifyNoLayerEffects("transient message")
        snackbar.close()
    }

    // The handle of a switch must show on the page: the pixel at the top of its edge,
    // where the track does not reach, must not be the page's own colour.
    function test_switchHandleIsDrawn_data() {
        return [ { tag: "unchecked", checked: false }, { tag: "checked", checked: true } ]
    }
    function test_switchHandleIsDrawn(data) {
        const screen = openScreen("/database")
        const row = deepFind(screen, "enableAllSwitch")
        verify(row)
        if (row.checked !== data.checked) {
            row.toggle()
            row.toggled()
        }
        tryCompare(row, "checked", data.checked)
        const handle = row.indicator.handle
        verify(handle.visible)
        verify(handle.width > 0 && handle.height > 0)
        tryCompare(handle, "x", data.checked ? row.indicator.width - handle.width : 0)
        // grabImage copies the item's own x and y out of the whole window: grab the
        // window's content and find the handle in it.
        const image = grabImage(window.contentItem)
        const page = row.indicator.mapToItem(window.contentItem, 1, 1)
        const top = handle.mapToItem(window.contentItem, handle.width / 2, 0) // its outline, or its shadow
        const pagePixel = image.pixel(Math.round(page.x), Math.round(page.y))
        const inside = image.pixel(Math.floor(top.x), Math.floor(top.y))
        const distance = Math.abs(inside.r - pagePixel.r) + Math.abs(inside.g - pagePixel.g) + Math.abs(inside.b - pagePixel.b)
        verify(distance > 0.15, "handle pixel " + inside + " against page " + pagePixel)
        if (row.checked) { // leave the selection as it was
            row.toggle()
            row.toggled()
        }
    }
}
