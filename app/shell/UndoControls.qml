import QtQuick
import Quillmere

// Undo of the last change to papers: the "Undo" button of the transient message,
// and Ctrl+Z while the message shows and afterwards. A focused text field keeps
// Ctrl+Z for its own text. Reports the outcome as a transient message, except for a
// change a screen kept to itself (the card deck taking a card out), which changed no
// stored paper: that screen shows what it put back.
Item {
    id: controls
    property bool screenOnlyUndo: false
    Connections {
        target: Notifier
        function onActionTriggered(actionText) { if (actionText === "Undo") UndoJournal.undo() }
    }
    Connections {
        target: UndoJournal
        function onLocalUndone(entry) { controls.screenOnlyUndo = true }
        function onUndone(rowCount, ids, label) {
            if (controls.screenOnlyUndo) {
                controls.screenOnlyUndo = false
                return
            }
            Notifier.showMessage(rowCount === 1 ? "Undone: 1 paper restored" : "Undone: " + rowCount + " papers restored")
        }
        function onUndoFailed() { Notifier.showMessage("Could not undo") }
    }
    Shortcut {
        objectName: "undoShortcut"
        sequences: [StandardKey.Undo]
        enabled: UndoJournal.canUndo && !PaperActions.sheetOpen && !Confirmation.open
        onActivated: UndoJournal.undo()
    }
}
