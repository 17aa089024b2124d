import QtQuick
import Quillmere

// The shared overlays of the window: the paper action sheet and the confirmation
// dialog. Both follow their C++ singletons (PaperActions, Confirmation).
Item {
    id: overlays
    anchors.fill: parent
    property alias actionSheet: sheet
    property alias confirmDialog: dialog
    PaperActionSheet { id: sheet }
    ConfirmDialog { id: dialog }
}
