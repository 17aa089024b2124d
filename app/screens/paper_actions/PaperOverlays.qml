import QtQuick
import Quillmere

// The shared overlays of the window: the paper action sheet and the confirmation
// dialog. Both follow their C++ singletons (PaperActions, Confirmation).
// Neither is loaded nor made with the window (the first frame would wait for them):
// each is made when it is first wanted, or ahead by prepare() once the window is idle.
Item {
    id: overlays
    anchors.fill: parent
    // Null until made; made once, each serves every later use.
    readonly property var actionSheet: made.sheet
    readonly property var confirmDialog: made.dialog

    // Makes both now (each at most once).
    function prepare() {
        made.makeSheet()
        made.makeDialog()
    }

    QtObject {
        id: made
        property var sheet: null
        property var dialog: null
        // Made at once, not asynchronously: the sheet or dialog opens in the same turn
        // that asks for it.
        function make(file) {
            const component = Qt.createComponent(file)
            if (component.status !== Component.Ready) {
                console.warn(component.errorString())
                return null
            }
            // Held by the overlays as if declared in them: the popup takes them as its
            // parent item, and lookups through their data find it.
            const popup = component.createObject(overlays)
            if (popup)
                overlays.data.push(popup)
            return popup
        }
        function makeSheet() { if (!sheet) sheet = make("PaperActionSheet.qml") }
        function makeDialog() { if (!dialog) dialog = make("ConfirmDialog.qml") }
    }

    readonly property bool sheetWanted: PaperActions.sheetOpen
    onSheetWantedChanged: if (sheetWanted) made.makeSheet()
    readonly property bool dialogWanted: Confirmation.open
    onDialogWantedChanged: if (dialogWanted) made.makeDialog()
    // Asked for before these overlays were made.
    Component.onCompleted: {
        if (sheetWanted) made.makeSheet()
        if (dialogWanted) made.makeDialog()
    }
}
