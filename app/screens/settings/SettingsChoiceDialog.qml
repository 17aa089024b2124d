import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A modal column of choices; a choice is reported once and closes the dialog.
// Closing it any other way reports nothing. The current choice is not marked.
Dialog {
    id: dialog
    property var choices: []
    // Builds one choice's look: a component with `required property var modelData`.
    property Component choiceDelegate
    // What a screen reader says for a choice.
    property var choiceName: function(choice) { return String(choice) }
    signal chosen(var choice)

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 360, 360)
    height: Math.min(list.contentHeight + implicitHeaderHeight + topPadding + bottomPadding + 8,
                     parent ? parent.height - 48 : 480)
    padding: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    ShadowFallback { target: dialog.background }

    contentItem: ListView {
        id: list
        objectName: "choiceList"
        clip: true
        focus: true
        keyNavigationEnabled: true
        model: dialog.choices
        ScrollBar.vertical: ScrollBar { }
        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "choice" + index
            width: ListView.view.width
            Accessible.name: dialog.choiceName(modelData)
            contentItem: Loader {
                sourceComponent: dialog.choiceDelegate
                onLoaded: item.modelData = Qt.binding(() => row.modelData)
            }
            onClicked: {
                dialog.chosen(modelData)
                dialog.close()
            }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }
}
