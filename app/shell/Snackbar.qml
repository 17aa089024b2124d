import QtQuick
import QtQuick.Controls

// One transient message at the bottom of the window.
Popup {
    id: bar
    objectName: "snackbar"
    property alias text: label.text
    x: (parent.width - width) / 2
    y: parent.height - height - 24
    width: Math.min(parent.width - 32, Math.max(label.implicitWidth + 48, 280))
    padding: 14
    closePolicy: Popup.NoAutoClose
    modal: false
    focus: false
    background: Rectangle { color: "#323232"; radius: 4 }
    contentItem: Label {
        id: label
        color: "white"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }
    function show(message, durationMs) {
        label.text = message
        timer.interval = durationMs
        open()
        timer.restart()
    }
    Timer { id: timer; onTriggered: bar.close() }
}
