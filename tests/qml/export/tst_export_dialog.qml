import QtQuick
import QtTest
import Quillmere

// Export from a screen's title bar, by keyboard as a user does it: the format menu,
// the save dialog with its name selected, Enter to save, the message naming the file.
TestCase {
    id: testCase
    name: "ExportDialog"
    when: windowShown
    visible: true
    width: 700
    height: 700

    Component {
        id: buttonComponent
        ExportButton { selection: "favorites" }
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
        for (const part of [obj.contentItem, obj.footer, obj.header]) {
            if (!part || part === obj) continue
            const found = deepFind(part, name)
            if (found) return found
        }
        return null
    }

    function init() {
        TestBridge.clearPapers()
        TestBridge.insertPapers([{ id: "f1", title: "A kept paper", tier: "TF", isRead: 2 }])
    }

    // Opens the dialog as the BibTeX entry of the menu does; returns it, pointed at a
    // folder of the test's own. (The menu itself is clicked through in the first test.)
    function openDialog(button, folder) {
        button.ask("bibtex")
        const dialog = deepFind(button, "exportDialog")
        tryCompare(dialog, "opened", true)
        dialog.folder = folder
        return dialog
    }

    function openDialogFromTheMenu(button, folder) {
        mouseClick(button)
        const menuItem = deepFind(button, "exportBibTeX")
        verify(menuItem)
        tryVerify(() => menuItem.visible && menuItem.width > 0)
        mouseClick(menuItem)
        const dialog = deepFind(button, "exportDialog")
        tryCompare(dialog, "opened", true)
        dialog.folder = folder
        return dialog
    }

    function test_enterSavesWhereTheMessageSays() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const dialog = openDialogFromTheMenu(button, TestBridge.temporaryFolder())
        const name = deepFind(dialog, "exportFileName")
        verify(name.activeFocus)
        verify(name.text.startsWith("quillmere-favorites-"))
        verify(name.text.endsWith(".bib"))
        // The name without its suffix is selected: typing replaces it.
        compare(name.selectedText, name.text.slice(0, name.text.length - 4))
        keyClick(Qt.Key_M); keyClick(Qt.Key_I); keyClick(Qt.Key_N); keyClick(Qt.Key_E)
        compare(name.text, "mine.bib")
        keyClick(Qt.Key_Return)
        tryCompare(dialog, "opened", false)
        const path = TestBridge.temporaryFolder() + "/mine.bib"
        tryVerify(() => TestBridge.fileText(path).indexOf("A kept paper") >= 0, 5000)
        tryCompare(Notifier, "lastMessage", "Exported 1 paper to " + path)
    }

    // The name as typed gets the format's suffix; a file already there is named and the
    // button says so; a name that cannot be saved leaves Enter without effect.
    function test_namesThatCannotOrWouldReplace_data() {
        return [
            { tag: "suffix added", typed: "notes", saved: "notes.bib", button: "Save", problem: "" },
            { tag: "existing file", typed: "old.bib", saved: "old.bib", button: "Replace",
              problem: "old.bib is there already: saving replaces it." },
            { tag: "empty", typed: "", saved: "", button: "Save", problem: "Enter a file name" },
            { tag: "separator", typed: "a/b", saved: "", button: "Save", problem: "A file name cannot contain \"/\"" },
        ]
    }
    function test_namesThatCannotOrWouldReplace(data) {
        const folder = TestBridge.temporaryFolder()
        const button = createTemporaryObject(buttonComponent, testCase)
        const first = openDialog(button, folder)
        // "old.bib" is made by a first save.
        deepFind(first, "exportFileName").text = "old"
        keyClick(Qt.Key_Return)
        tryVerify(() => TestBridge.fileText(folder + "/old.bib").length > 0, 5000)
        tryCompare(button, "enabled", true)

        const dialog = openDialog(button, folder)
        const name = deepFind(dialog, "exportFileName")
        name.text = data.typed
        compare(deepFind(dialog, "exportSave").text, data.button)
        compare(deepFind(dialog, "exportProblem").text, data.problem)
        compare(deepFind(dialog, "exportSave").enabled, data.saved !== "")
        keyClick(Qt.Key_Return)
        if (data.saved === "") {
            wait(50)
            verify(dialog.opened)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "opened", false)
        } else {
            tryCompare(dialog, "opened", false)
            tryCompare(Notifier, "lastMessage", "Exported 1 paper to " + folder + "/" + data.saved)
        }
    }

    // The folder list: subfolders only, entered with Return, left with Up; the file is
    // saved in the folder shown.
    function test_foldersByKeyboard() {
        const root = TestBridge.temporaryFolder() + "/tree"
        TestBridge.makeFolder(root + "/Papers/2026")
        TestBridge.makeFolder(root + "/Notes")
        const button = createTemporaryObject(buttonComponent, testCase)
        const dialog = openDialog(button, root)
        const list = deepFind(dialog, "exportFolderList")
        compare(list.count, 2)
        keyClick(Qt.Key_Tab) // the Up button
        keyClick(Qt.Key_Tab) // the folders
        verify(list.activeFocus)
        keyClick(Qt.Key_Down) // "Notes" first, "Papers" second
        keyClick(Qt.Key_Return)
        compare(dialog.folder, root + "/Papers")
        tryCompare(list, "count", 1)
        deepFind(dialog, "exportFolderUp").clicked()
        compare(dialog.folder, root)
        list.forceActiveFocus()
        list.currentIndex = 1
        keyClick(Qt.Key_Return)
        deepFind(dialog, "exportFileName").text = "in-papers"
        mouseClick(deepFind(dialog, "exportSave"))
        tryVerify(() => TestBridge.fileText(root + "/Papers/in-papers.bib").length > 0, 5000)
    }

    // A folder's name is shown as plain text, markup and all.
    function test_folderNamesArePlainText() {
        const root = TestBridge.temporaryFolder() + "/markup"
        TestBridge.makeFolder(root + "/<i>Bold &amp; more")
        const button = createTemporaryObject(buttonComponent, testCase)
        const dialog = openDialog(button, root)
        const list = deepFind(dialog, "exportFolderList")
        tryCompare(list, "count", 1)
        const row = list.itemAtIndex(0)
        verify(row)
        compare(row.contentItem.textFormat, Text.PlainText)
        compare(row.contentItem.text, "<i>Bold &amp; more/")
        keyClick(Qt.Key_Escape)
    }
}
