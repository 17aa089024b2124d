import QtQuick
import QtTest
import Quillmere

// The shared action sheet and confirmation dialog, as the window hosts them.
Item {
    id: stage
    width: 600
    height: 600

    TestCase {
        id: testCase
        name: "PaperSheet"
        when: windowShown

        Component {
            id: overlaysComponent
            PaperOverlays {}
        }
        Component {
            id: changeSpy
            SignalSpy { target: CoreDataStack; signalName: "papersChanged" }
        }

        function deepFind(obj, name) {
            if (!obj) return null
            if (obj.objectName === name) return obj
            const lists = [obj.children, obj.contentChildren, obj.data]
            for (const list of lists) {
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
            TestBridge.clearPapers()
            TestBridge.clearOpener()
            TestBridge.setCanOpen(true)
            PaperActions.dismissSheet()
        }

        function openSheet(overlays, paper, actions) {
            PaperActions.showPaperActions(testCase, paper, actions)
            tryCompare(overlays.actionSheet, "opened", true)
        }

        function test_rowsInTheScreensOrder() {
            const overlays = createTemporaryObject(overlaysComponent, stage)
            openSheet(overlays, {id: "1", title: "T", link: "https://e.org"}, ["addToFavorites", "copyTitle", "copyTitleAndLink"])
            const first = deepFind(overlays.actionSheet, "sheetAction_addToFavorites")
            const second = deepFind(overlays.actionSheet, "sheetAction_copyTitle")
            const third = deepFind(overlays.actionSheet, "sheetAction_copyTitleAndLink")
            verify(first && second && third)
            compare(first.text, "Add to Favorites")
            compare(second.text, "Copy Title")
            compare(third.text, "Copy Title and Link")
            verify(first.mapToItem(null, 0, 0).y < second.mapToItem(null, 0, 0).y)
            verify(second.mapToItem(null, 0, 0).y < third.mapToItem(null, 0, 0).y)
            // The sheet comes up from the bottom of the window.
            compare(Math.round(overlays.actionSheet.y + overlays.actionSheet.height), stage.height)
        }

        function test_copyTitleAndLinkFromTheSheet() {
            const overlays = createTemporaryObject(overlaysComponent, stage)
            openSheet(overlays, {id: "1", title: "Growth and Trade", link: "https://example.org/gt"},
                      ["copyTitle", "copyTitleAndLink", "addToFavorites"])
            mouseClick(deepFind(overlays.actionSheet, "sheetAction_copyTitleAndLink"))
            compare(TestBridge.clipboardText(), "Growth and Trade\nhttps://example.org/gt")
            compare(Notifier.lastMessage, "Copied Title and Link")
            tryCompare(overlays.actionSheet, "visible", false)
            compare(PaperActions.sheetOpen, false)
        }

        function test_keyboardRunsAnAction() {
            const overlays = createTemporaryObject(overlaysComponent, stage)
            openSheet(overlays, {id: "1", title: "Keyboard", link: "https://example.org/k"}, ["copyTitleAndLink", "copyTitle"])
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(TestBridge.clipboardText(), "Keyboard")
            tryCompare(overlays.actionSheet, "visible", false)
        }

        function test_clickOutsideDoesNothing() {
            TestBridge.insertPapers([{id: "77", title: "Outside", tier: "R3"}])
            const overlays = createTemporaryObject(overlaysComponent, stage)
            const changes = createTemporaryObject(changeSpy, testCase)
            openSheet(overlays, {id: "77", title: "Outside", link: "https://e.org"}, ["addToFavorites"])
            mouseClick(stage, stage.width / 2, 20)
            tryCompare(overlays.actionSheet, "visible", false)
            compare(PaperActions.sheetOpen, false)
            wait(50)
            compare(changes.count, 0)
            compare(TestBridge.query("SELECT tier, isRead FROM papers WHERE id = '77'")[0].tier, "R3")
        }

        function test_addToFavoritesIsAnnouncedOnce() {
            TestBridge.insertPapers([{id: "78", title: "Fav", tier: "R3"}])
            const overlays = createTemporaryObject(overlaysComponent, stage)
            const changes = createTemporaryObject(changeSpy, testCase)
            openSheet(overlays, {id: "78", title: "Fav", link: "https://e.org"}, ["addToFavorites"])
            mouseClick(deepFind(overlays.actionSheet, "sheetAction_addToFavorites"))
            tryCompare(PaperActions, "sheetOpen", false)
            // The store announces the change once; every open screen follows it.
            compare(changes.count, 1)
            compare(Notifier.lastMessage, "Added to Favorites")
            const row = TestBridge.query("SELECT tier, isRead FROM papers WHERE id = '78'")[0]
            compare(row.tier, "TF")
            compare(row.isRead, 2)
        }

        function test_confirmDialog_data() {
            return [
                {tag: "cancel", how: "cancel", answer: false},
                {tag: "outside click", how: "outside", answer: false},
                {tag: "escape", how: "escape", answer: false},
                {tag: "confirm", how: "confirm", answer: true},
            ]
        }
        function test_confirmDialog(data) {
            const overlays = createTemporaryObject(overlaysComponent, stage)
            let answers = []
            Confirmation.ask("Confirm Deletion", "Delete All Papers?", "Delete", (yes) => answers.push(yes))
            const dialog = overlays.confirmDialog
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Confirm Deletion")
            compare(deepFind(dialog, "confirmText").text, "Delete All Papers?")
            compare(deepFind(dialog, "confirmCancel").text, "Cancel")
            compare(deepFind(dialog, "confirmAccept").text, "Delete")
            if (data.how === "cancel") mouseClick(deepFind(dialog, "confirmCancel"))
            else if (data.how === "confirm") mouseClick(deepFind(dialog, "confirmAccept"))
            else if (data.how === "escape") keyClick(Qt.Key_Escape)
            else mouseClick(stage, 5, 5)
            tryCompare(dialog, "visible", false)
            compare(answers, [data.answer])
            compare(Confirmation.open, false)
        }

        // The sheet and the dialog are made when first wanted, not with the window;
        // made once, they serve every later question.
        function test_overlaysAreMadeOnFirstUse() {
            const overlays = createTemporaryObject(overlaysComponent, stage)
            compare(overlays.actionSheet, null)
            compare(overlays.confirmDialog, null)

            let answers = []
            Confirmation.ask("Confirm Deletion", "Delete All Papers?", "Delete", (yes) => answers.push(yes))
            const dialog = overlays.confirmDialog
            verify(dialog !== null)
            compare(deepFind(overlays, "confirmDialog"), dialog) // held as if declared there
            compare(overlays.actionSheet, null)
            tryCompare(dialog, "opened", true)
            compare(deepFind(dialog, "confirmText").text, "Delete All Papers?")
            mouseClick(deepFind(dialog, "confirmAccept"))
            tryCompare(dialog, "visible", false)
            compare(answers, [true])

            Confirmation.ask("Confirm Marking All as Read", "Mark them?", "Confirm", (yes) => answers.push(yes))
            compare(overlays.confirmDialog, dialog)
            tryCompare(dialog, "opened", true)
            compare(deepFind(dialog, "confirmText").text, "Mark them?")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(answers, [true, false])

            PaperActions.showPaperActions(testCase, {id: "78", title: "T", link: "https://127.0.0.1/x"},
                                          ["copyTitle", "copyTitleAndLink"])
            const sheet = overlays.actionSheet
            verify(sheet !== null)
            compare(deepFind(overlays, "paperActionSheet"), sheet)
            tryCompare(sheet, "opened", true)
            verify(deepFind(sheet, "sheetAction_copyTitle") !== null)
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            compare(PaperActions.sheetOpen, false)
            PaperActions.showPaperActions(testCase, {id: "78", title: "T", link: "https://127.0.0.1/x"}, ["copyTitle"])
            compare(overlays.actionSheet, sheet)
            tryCompare(sheet, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
        }

        // Overlays made while a question is already open show it at once.
        function test_aQuestionAskedBeforeTheOverlaysIsShown() {
            let answers = []
            Confirmation.ask("Confirm Deletion", "Delete All Papers?", "Delete", (yes) => answers.push(yes))
            const overlays = createTemporaryObject(overlaysComponent, stage)
            const dialog = overlays.confirmDialog
            verify(dialog !== null)
            tryCompare(dialog, "opened", true)
            mouseClick(deepFind(dialog, "confirmCancel"))
            tryCompare(dialog, "visible", false)
            compare(answers, [false])
        }

        // Made ahead, they stay closed until wanted.
        function test_preparedOverlaysStayClosed() {
            const overlays = createTemporaryObject(overlaysComponent, stage)
            overlays.prepare()
            verify(overlays.actionSheet !== null && overlays.confirmDialog !== null)
            wait(50)
            compare(overlays.actionSheet.visible, false)
            compare(overlays.confirmDialog.visible, false)
            compare(Confirmation.open, false)
            compare(PaperActions.sheetOpen, false)
        }
    }
}
