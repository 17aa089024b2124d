import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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

    // The keys of the screen: [keys, what they do] pairs; the window's own keys follow.
    property var keys: [
        ["\u2191 \u2193   j  k", "Previous / next paper"],
        ["Enter   o", "Open the paper's link"],
        ["r", "Mark as read, go to the next"],
        ["f", "Add to Favorites"],
        ["c", "Copy title and link"],
        ["Space", "Show or hide the abstract"],
        ["Ctrl+Z", "Undo the last change"],
        ["?", "Show or hide these keys"],
    ]
    readonly property var windowKeys: [
        ["Esc", "Back"],
        ["F5   Ctrl+R", "Refresh the journals"],
        ["Ctrl+Q", "Quit"],
    ]
    readonly property var allKeys: keys.concat(windowKeys)

    background: Rectangle {
        color: overlay.Material.dialogColor
        radius: 10
        border.color: overlay.Material.dividerColor
    }

    contentItem: ColumnLayout {
        spacing: 10
        focus: true
        // A screen reader hears the card as one dialog that lists the keys.
        Accessible.role: Accessible.Dialog
        Accessible.name: "Keyboard"
        Accessible.description: overlay.allKeys.map(k => k[0] + ": " + k[1]).join("; ")
        Keys.onPressed: (event) => {
            overlay.close()
            event.accepted = true
        }
        Label {
            text: "Keyboard"
            font.pixelSize: 17
            font.bold: true
            color: overlay.Material.foreground
        }
        GridLayout {
            columns: 2
            columnSpacing: 20
            rowSpacing: 6
            Repeater {
                model: overlay.allKeys.length * 2
                delegate: Label {
                    required property int index
                    readonly property bool isKey: index % 2 === 0
                    objectName: "keyOverlayCell_" + index
                    text: overlay.allKeys[Math.floor(index / 2)][index % 2]
                    textFormat: Text.PlainText
                    font.family: isKey ? "monospace" : Qt.application.font.family
                    font.bold: isKey
                    font.pixelSize: 14
                    color: isKey ? (overlay.Material.theme === Material.Dark ? "#9FA8DA" : "#1A237E")
                                 : overlay.Material.secondaryTextColor
                }
            }
        }
    }
}
