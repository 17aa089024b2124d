import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The small card that lists the triage keys ("?" shows and hides it).
Popup {
    id: overlay
    objectName: "keyOverlay"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: false
    // The list behind is shaded, so the card stands apart from the entries.
    dim: true
    // Takes the keys while open: any key closes it, and the list keeps its keys for later.
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    readonly property var keys: [
        ["\u2191 \u2193   j  k", "Previous / next paper"],
        ["Enter   o", "Open the paper's link"],
        ["r", "Mark as read, go to the next"],
        ["f", "Add to Favorites"],
        ["c", "Copy title and link"],
        ["Space", "Show or hide the abstract"],
        ["Ctrl+Z", "Undo the last change"],
        ["?", "Show or hide these keys"],
    ]

    background: Rectangle {
        color: "#FFFFFF"
        radius: 10
        border.color: "#9E9E9E"
    }

    contentItem: ColumnLayout {
        spacing: 10
        focus: true
        Keys.onPressed: (event) => {
            overlay.close()
            event.accepted = true
        }
        Label {
            text: "Keyboard"
            font.pixelSize: 17
            font.bold: true
            color: "#212121"
        }
        GridLayout {
            columns: 2
            columnSpacing: 20
            rowSpacing: 6
            Repeater {
                model: overlay.keys.length * 2
                delegate: Label {
                    required property int index
                    readonly property bool isKey: index % 2 === 0
                    text: overlay.keys[Math.floor(index / 2)][index % 2]
                    textFormat: Text.PlainText
                    font.family: isKey ? "monospace" : Qt.application.font.family
                    font.bold: isKey
                    font.pixelSize: 14
                    color: isKey ? "#1A237E" : "#424242"
                }
            }
        }
    }
}
