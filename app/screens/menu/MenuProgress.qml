import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// How far a refresh is: a line in words a screen reader reads, and a bar. The menu
// loads it only while a refresh runs.
Item {
    id: progress
    property string text
    property int current: 0
    property int total: 0
    implicitHeight: column.implicitHeight
    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 4
        Label {
            objectName: "refreshProgress"
            Layout.fillWidth: true
            text: progress.text
            textFormat: Text.PlainText
            color: "#616161"
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ProgressBar {
            objectName: "refreshProgressBar"
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, progress.total)
            value: Math.max(0, progress.current - 1)
            indeterminate: progress.total === 0
            Accessible.name: progress.text
        }
    }
}
