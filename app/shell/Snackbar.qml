import QtQuick
import QtQuick.Controls
import Quillmere

// One transient message at the bottom of the window, optionally with one action
// button ("Undo") that reports to the notifier.
Popup {
    id: bar
    objectName: "snackbar"
    property alias text: label.text
    property string actionText: ""
    x: (parent.width - width) / 2
    y: parent.height - height - 24
    width: Math.min(parent.width - 32, Math.max(label.implicitWidth + actionButton.implicitWidth + 48, 280))
    padding: 14
    closePolicy: Popup.NoAutoClose
    modal: false
    focus: false
    background: Rectangle { color: "#323232"; radius: 4 }
    contentItem: Row {
        spacing: 12
        // A screen reader announces the message as it appears.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: label.text
        Label {
            id: label
            objectName: "snackbarText"
            width: bar.availableWidth - (actionButton.visible ? actionButton.width + 12 : 0)
            anchors.verticalCenter: parent.verticalCenter
            color: "white"
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 14
        }
        Button {
            id: actionButton
            objectName: "snackbarAction"
            visible: bar.actionText !== ""
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            focusPolicy: Qt.NoFocus
            text: bar.actionText
            Accessible.name: bar.actionText
            padding: 4
            topInset: 0
            bottomInset: 0
            contentItem: Label {
                text: bar.actionText
                textFormat: Text.PlainText
                color: "#8AB4F8"
                font.pixelSize: 14
                font.bold: true
            }
            onClicked: {
                const action = bar.actionText
                bar.close()
                Notifier.triggerAction(action)
            }
        }
    }
    function show(message, durationMs, action) {
        label.text = message
        actionText = action === undefined ? "" : action
        timer.interval = durationMs
        open()
        timer.restart()
    }
    Timer { id: timer; onTriggered: bar.close() }
}
